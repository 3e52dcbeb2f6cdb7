package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;

import com.kestrova.crypto.KVTokvault;
import java.nio.charset.StandardCharsets;
import java.util.Base64;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** PKCS#7 signing, composition and enveloped data from Java, against openssl. */
class Pkcs7SignTest {
    static final KVTokvault kv = new KVTokvault();
    static String certPem, keyPem, encKeyPem;
    static long cert, key, store;
    static final byte[] DATA = new byte[1024];

    @BeforeAll
    static void setUp() {
        for (int i = 0; i < DATA.length; i++) DATA[i] = (byte) (i * 37 + 11);
        System.arraycopy("one\r\ntwo\n".getBytes(StandardCharsets.US_ASCII), 0, DATA, 0, 9);
        Tools.write("data", DATA);
        Tools.write("empty", new byte[0]);
        certPem = Tools.chainText("good.pem");
        String keyFile = Tools.chain().resolve("good.key").toString();
        keyPem = new String(Tools.openssl("rsa", "-in", keyFile, "-traditional"), StandardCharsets.US_ASCII);
        encKeyPem = new String(Tools.openssl("rsa", "-in", keyFile, "-aes128", "-passout", "pass:secret"),
                               StandardCharsets.US_ASCII);
        cert = kv.XDecodeObjectX(1, certPem.getBytes(StandardCharsets.US_ASCII), 0x2000);
        assertEquals(0, kv.ErrorCode);
        key = kv.XDecodeObjectX(6, keyPem.getBytes(StandardCharsets.US_ASCII), 0x2000);
        assertEquals(0, kv.ErrorCode);
        store = kv.XLoadStoreX(Tools.chainText("cas.pem"), null);
        assertEquals(0, kv.ErrorCode);
    }

    @AfterAll
    static void release() {
        kv.XFreeHandleX(cert);
        kv.XFreeHandleX(key);
        kv.XFreeHandleX(store);
    }

    static String chainFile(String name) {
        return Tools.chain().resolve(name).toString();
    }

    static byte[] unbase64(String text) {
        return Base64.getMimeDecoder().decode(text);
    }

    /** openssl cms -verify against the chain; returns the content it hands back. */
    static byte[] opensslVerify(byte[] der, boolean detached) {
        Tools.write("sig", der);
        Tools.Result r = detached
            ? Tools.run(null, "openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in",
                        Tools.file("sig").toString(), "-content", Tools.file("data").toString(),
                        "-CAfile", chainFile("cas.pem"), "-purpose", "any")
            : Tools.run(null, "openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in",
                        Tools.file("sig").toString(), "-CAfile", chainFile("cas.pem"), "-purpose", "any");
        assertEquals(0, r.exit, r.err);
        return r.out;
    }

    @Test
    void textSignaturesCarryTheChainAndVerify() {
        String detached = kv.PKCS7SignX(certPem, encKeyPem, "secret", store, DATA, 0x4200, 0x80, 4);
        assertEquals(0, kv.ErrorCode);
        byte[] der = unbase64(detached);
        opensslVerify(der, true);
        String listed = new String(Tools.openssl("pkcs7", "-inform", "DER", "-in", Tools.file("sig").toString(),
                                                 "-print_certs"), StandardCharsets.US_ASCII);
        assertEquals("subject=CN = Leaf good|subject=CN = Chain Intermediate|subject=CN = Chain Root",
                     String.join("|", listed.lines().filter(l -> l.startsWith("subject=")).toList()));
        Tools.Result smime = Tools.run(null, "openssl", "smime", "-verify", "-binary", "-noverify", "-inform",
                                       "DER", "-in", Tools.file("sig").toString(), "-content",
                                       Tools.file("data").toString(), "-out", "/dev/null");
        assertEquals(0, smime.exit, smime.err);

        String attached = kv.PKCS7SignX(certPem, keyPem, null, 0, DATA, 0, 0, 6);
        assertEquals(0, kv.ErrorCode);
        assertArrayEquals(DATA, opensslVerify(unbase64(attached), false));

        assertNull(kv.PKCS7SignX(certPem, "not read", null, 0, DATA, 0, 0x04, 4));
        assertEquals(5017, kv.ErrorCode);
        assertNull(kv.PKCS7SignX(certPem, keyPem, null, 0, DATA, 0x200, 0, 4));
        assertEquals(5005, kv.ErrorCode);
        assertNull(kv.PKCS7SignX(certPem, keyPem, null, 0, null, 0, 0, 4));
        assertEquals(5005, kv.ErrorCode);
        assertNull(kv.PKCS7SignX(certPem, keyPem, null, 0, DATA, 0, 0, 7));
        assertEquals(5061, kv.ErrorCode);
    }

    @Test
    void handleSignaturesEqualTheTextFormAndCompose() {
        long p7 = kv.XPKCS7SignX(cert, key, 0x7777, DATA, 0x4000, 4);
        assertEquals(0, kv.ErrorCode);
        byte[] der = kv.XEncodeObjectX(p7, 4, 0);
        assertArrayEquals(unbase64(kv.PKCS7SignX(certPem, keyPem, null, 0, DATA, 0x4000, 0, 4)), der);
        opensslVerify(der, true);

        // The signer info as bare Base64 and the certificate make the same again.
        long si = kv.XPKCS7GetSignerInfoX(p7, 0);
        assertEquals(0, kv.ErrorCode);
        String siText = new String(kv.XEncodeObjectX(si, 5, 0x1000), StandardCharsets.US_ASCII);
        String composed = kv.ComposeSignature(certPem, siText, 99);
        assertEquals(0, kv.ErrorCode);
        opensslVerify(unbase64(composed), true);
        assertNull(kv.ComposeSignature(certPem, null, 0));
        assertEquals(5005, kv.ErrorCode);
        kv.XFreeHandleX(si);
        kv.XFreeHandleX(p7);

        long empty = kv.XPKCS7SignX(cert, key, 0, new byte[0], 0x4000, 4);
        assertEquals(0, kv.ErrorCode);
        Tools.write("sig", kv.XEncodeObjectX(empty, 4, 0));
        Tools.Result r = Tools.run(null, "openssl", "cms", "-verify", "-binary", "-noverify", "-inform", "DER",
                                   "-in", Tools.file("sig").toString(), "-content", Tools.file("empty").toString());
        assertEquals(0, r.exit, r.err);
        kv.XFreeHandleX(empty);

        assertEquals(0, kv.XPKCS7SignX(cert, key, 0, null, 0, 4));
        assertEquals(5005, kv.ErrorCode);
        assertEquals(0, kv.XPKCS7SignX(key, key, 0, DATA, 0, 4));
        assertEquals(5006, kv.ErrorCode);
        assertEquals(0, kv.XPKCS7SignX(cert, 0x1234, 0, DATA, 0, 4));
        assertEquals(5005, kv.ErrorCode);
    }

    byte[] decrypt(String envelope) {
        byte[] content = kv.PKCS7Decrypt(certPem, keyPem, null, envelope, 0, 0x20);
        assertEquals(0, kv.ErrorCode);
        return content;
    }

    @Test
    void envelopesOpenHereAndWithOpenssl() {
        String env = kv.PKCS7Encrypt(certPem, DATA, 2, 0x20);
        assertEquals(0, kv.ErrorCode);
        Tools.write("env", unbase64(env));
        assertArrayEquals(DATA, Tools.openssl("smime", "-decrypt", "-binary", "-inform", "DER", "-in",
                                              Tools.file("env").toString(), "-recip", chainFile("good.pem"),
                                              "-inkey", chainFile("good.key")));
        assertArrayEquals(DATA, decrypt(env));

        Tools.openssl("smime", "-encrypt", "-binary", "-aes128", "-outform", "DER", "-in",
                      Tools.file("data").toString(), "-out", Tools.file("theirs").toString(), chainFile("good.pem"));
        byte[] theirs = Tools.read("theirs");
        assertArrayEquals(DATA, kv.XPKCS7DecryptX(cert, key, theirs, 5));
        assertEquals(0, kv.ErrorCode);
        assertArrayEquals(DATA, decrypt(Base64.getEncoder().encodeToString(theirs)));

        // RC4 envelopes made here open again.
        byte[] rc4 = kv.XPKCS7EncryptX(cert, DATA, 4);
        assertEquals(0, kv.ErrorCode);
        assertArrayEquals(DATA, kv.XPKCS7DecryptX(cert, key, rc4, 0));

        assertNull(kv.XPKCS7EncryptX(cert, DATA, 3));
        assertEquals(5005, kv.ErrorCode);
        assertNull(kv.XPKCS7DecryptX(cert, key, null, 0));
        assertEquals(5005, kv.ErrorCode);
        assertNull(kv.XPKCS7DecryptX(cert, key, DATA, 0));
        assertEquals(5042, kv.ErrorCode);
        assertNull(kv.PKCS7Decrypt(certPem, keyPem, null, "-----BEGIN PKCS7-----\n" + env + "-----END PKCS7-----\n",
                                   0, 0));
        assertEquals(5008, kv.ErrorCode);
        assertNull(kv.PKCS7Encrypt(Tools.chainText("inter.pem"), DATA, 2, 0x20));
        assertEquals(5017, kv.ErrorCode);
    }

    @Test
    void stringContentIsItsModifiedUtf8() {
        String ascii = "plain ASCII text\r\n";
        assertArrayEquals(decrypt(kv.PKCS7Encrypt(certPem, ascii.getBytes(StandardCharsets.US_ASCII), 0, 0)),
                          decrypt(kv.PKCS7Encrypt(certPem, ascii, 0, 0)));
        byte[] modified = {'a', (byte) 0xC0, (byte) 0x80, (byte) 0xC3, (byte) 0xA9, (byte) 0xED, (byte) 0xA0,
                           (byte) 0xBD, (byte) 0xED, (byte) 0xB8, (byte) 0x80};
        assertArrayEquals(modified, decrypt(kv.PKCS7Encrypt(certPem, "a\u0000\u00e9\ud83d\ude00", 2, 0)));

        // A null String is no content; a null array is a missing argument.
        String none = kv.PKCS7Encrypt(certPem, (String) null, 2, 0);
        assertEquals(0, kv.ErrorCode);
        assertArrayEquals(new byte[0], decrypt(none));
        assertArrayEquals(new byte[0], decrypt(kv.PKCS7Encrypt(certPem, new byte[0], 4, 0)));
        assertNull(kv.PKCS7Encrypt(certPem, (byte[]) null, 2, 0));
        assertEquals(5005, kv.ErrorCode);
        assertNotEquals(none, kv.PKCS7Encrypt(certPem, (String) null, 2, 0));  // fresh key and IV
        assertNotNull(kv.XPKCS7EncryptX(cert, new byte[0], 0));
        assertNull(kv.XPKCS7EncryptX(cert, null, 0));
        assertEquals(5005, kv.ErrorCode);
    }
}
