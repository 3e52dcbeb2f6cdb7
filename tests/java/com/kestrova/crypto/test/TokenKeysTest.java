package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import com.kestrova.crypto.KVTokvault;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/** Token certificates and keys as engine handles; the key signs on the token. */
class TokenKeysTest {
    static final String PIN = "123456";
    static String serial;
    final KVTokvault kv = new KVTokvault();
    long module, session;

    static void tool(String... args) {
        String[] cmd = new String[args.length + 8];
        String[] head = {"pkcs11-tool", "--module", Tools.softhsmModule(), "--token-label", "keys",
                         "--login", "--pin", PIN};
        System.arraycopy(head, 0, cmd, 0, 8);
        System.arraycopy(args, 0, cmd, 8, args.length);
        Tools.must(cmd);
    }

    @BeforeAll
    static void token() {
        serial = Tools.initToken("keys", "12345678", PIN);
        Tools.openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                      Tools.file("k.pem").toString());
        Tools.openssl("rsa", "-in", "k.pem", "-outform", "DER", "-out", "k.der");
        Tools.openssl("rsa", "-in", "k.pem", "-pubout", "-out", "pub.pem");
        Tools.openssl("rsa", "-in", "k.pem", "-pubout", "-outform", "DER", "-out", "pub.der");
        Tools.openssl("req", "-x509", "-new", "-key", "k.pem", "-subj", "/CN=token signer", "-days", "3",
                      "-outform", "DER", "-out", "c.der");
        tool("--write-object", "k.der", "--type", "privkey", "--label", "signer", "--id", "0a1f");
        tool("--write-object", "pub.der", "--type", "pubkey", "--label", "signer", "--id", "0a1f");
        tool("--write-object", "c.der", "--type", "cert", "--label", "signer", "--id", "0a1f");
    }

    @BeforeEach
    void open() {
        module = kv.XP11InitX(Tools.softhsmModule());
        Tools.selectToken(kv, module, serial);
        session = kv.XP11OpenSessionX(module);
        assertEquals(0, kv.XP11LoginX(session, PIN));
    }

    @AfterEach
    void close() {
        kv.XP11FinalX(module);
    }

    @Test
    void tokenKeySignsAndTheCertificateReadsBack() {
        long cert = kv.XTokvaultGetCertificateX(session, "signer", 0);
        assertEquals("CN=token signer", kv.XCertGetSubjectX(cert, 0));
        long byId = kv.XGetCertificateX(session, "0A1F", 0x01000000);
        assertEquals(0, kv.ErrorCode);
        for (long key : new long[] {kv.XTokvaultGetPrivateKeyX(session, "signer", 0),
                                    kv.XGetPrivateKeyX(session, "0a1f", 0x01000000)}) {
            assertNotEquals(0, key);
            byte[] data = "to be signed".getBytes();
            byte[] sig = kv.XPureSignX(key, data, 0x10000 | 4);
            assertEquals(0, kv.ErrorCode);
            Tools.write("m", data);
            Tools.write("sig", sig);
            Tools.openssl("dgst", "-sha256", "-verify", "pub.pem", "-signature", "sig", "m");
            assertEquals(0, kv.XCheckKeyPairX(key, kv.XCertGetPublicKeyX(cert)));
            kv.XFreeHandleX(key);
        }
        // The public key encrypts on the token; openssl opens it.
        long pub = kv.XTokvaultGetPublicKeyX(session, "signer", 0);
        Tools.write("ct", kv.XPublicEncryptX(pub, "for openssl".getBytes(), 1));
        assertEquals(0, kv.ErrorCode);
        assertEquals("for openssl",
                     new String(Tools.openssl("pkeyutl", "-decrypt", "-inkey", "k.pem", "-in", "ct")));
        kv.XFreeHandleX(pub);
        assertEquals(0, kv.XTokvaultGetPrivateKeyX(session, "A", 0x01000000));
        assertEquals(5005, kv.ErrorCode);
        assertEquals(0, kv.XGetCertificateX(session, "nobody", 0));
        assertEquals(9100, kv.ErrorCode);
        assertEquals(0, kv.XGetPrivateKeyX(0, "signer", 0));
        assertEquals(5005, kv.ErrorCode);
        kv.XFreeHandleX(cert);
        kv.XFreeHandleX(byId);
    }

    @Test
    void keysGoWithTheirSession() {
        long key = kv.XTokvaultGetPrivateKeyX(session, "signer", 0);
        long cert = kv.XTokvaultGetCertificateX(session, "signer", 0);
        assertEquals(0, kv.XP11CloseSessionX(session));
        // The key borrowed the closed session: it is gone, not used.
        assertNull(kv.XPureSignX(key, "x".getBytes(), 0x10000 | 4));
        assertEquals(5005, kv.ErrorCode);
        assertEquals("CN=token signer", kv.XCertGetSubjectX(cert, 0));
        kv.XFreeHandleX(key);
        kv.XFreeHandleX(cert);
        session = kv.XP11OpenSessionX(module);
        assertEquals(0, kv.XP11LoginX(session, PIN));
        key = kv.XTokvaultGetPrivateKeyX(session, "signer", 0);
        assertEquals(0, kv.XP11FinalX(module));
        assertNull(kv.XPureSignX(key, "x".getBytes(), 0x10000 | 4));
        assertEquals(5005, kv.ErrorCode);
        module = kv.XP11InitX(Tools.softhsmModule());
    }

    @Test
    void pkcs7SigningAndOpeningRunOnTheToken() {
        byte[] data = "a file signed on the token\n".getBytes();
        Tools.write("doc.txt", data);
        Tools.openssl("x509", "-inform", "DER", "-in", "c.der", "-out", "c.pem");
        for (String p7 : new String[] {kv.KVP11SignX(session, "signer", 0, data, 0x4000, 4),
                                       kv.P11SignX(session, "0a1f", 0, data, 0x4000 | 0x01000000, 4)}) {
            assertEquals(0, kv.ErrorCode);
            Tools.write("doc.p7", java.util.Base64.getMimeDecoder().decode(p7));
            Tools.openssl("cms", "-verify", "-binary", "-inform", "DER", "-in", "doc.p7", "-content", "doc.txt",
                          "-CAfile", "c.pem", "-out", "/dev/null");
        }
        Tools.openssl("smime", "-encrypt", "-aes128", "-binary", "-outform", "DER", "-in", "doc.txt", "-out",
                      "env.der", "c.pem");
        String env = java.util.Base64.getEncoder().encodeToString(Tools.read("env.der"));
        assertEquals(new String(data), new String(kv.P11DecryptX(session, "signer", env, 0)));
        assertEquals(new String(data), new String(kv.KVP11DecryptX(session, "0a1f", env.getBytes(), 0x01000000)));
    }

    /** Through the test module, a token that refuses C_Sign and C_Decrypt makes both fail. */
    @Test
    void aRefusingTokenFailsTheSignatureAndTheOpening() {
        kv.XP11FinalX(module);
        Tools.write("p11test.conf", "RV_C_Sign=0x30\nRV_C_Decrypt=0x30\n".getBytes());
        try {
            module = kv.XP11InitX(System.getenv("KV_BUILD_DIR") + "/testlibs/libp11test.so");
            assertEquals(0, kv.ErrorCode);
            Tools.selectToken(kv, module, serial);
            session = kv.XP11OpenSessionX(module);
            assertEquals(0, kv.XP11LoginX(session, PIN));
            assertNull(kv.KVP11SignX(session, "signer", 0, "x".getBytes(), 0x4000, 4));
            assertEquals(5061, kv.ErrorCode);
            Tools.openssl("x509", "-inform", "DER", "-in", "c.der", "-out", "c.pem");
            Tools.write("x.txt", "x".getBytes());
            Tools.openssl("smime", "-encrypt", "-aes128", "-binary", "-outform", "DER", "-in", "x.txt", "-out",
                          "x.der", "c.pem");
            // A new session: the injected refusal left the first one's signing open.
            session = kv.XP11OpenSessionX(module);
            assertNull(kv.P11DecryptX(session, "signer",
                                      java.util.Base64.getEncoder().encodeToString(Tools.read("x.der")), 0));
            assertEquals(5064, kv.ErrorCode);
        } finally {
            Tools.write("p11test.conf", new byte[0]);
        }
    }
}
