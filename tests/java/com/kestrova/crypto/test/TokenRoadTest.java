package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kestrova.crypto.KVTokvault;
import java.util.Base64;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/** The main road: keys and certificates onto the token, signatures made there, checked by openssl. */
class TokenRoadTest {
    static final String PIN = "123456";
    static String serial;
    final KVTokvault kv = new KVTokvault();
    long module, session;
    static final byte[] DATA = "signed on the token from Java\n".getBytes();

    @BeforeAll
    static void token() {
        serial = Tools.initToken("road", "12345678", PIN);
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

    /** openssl cms -verify of Base64 signed data over DATA, detached, against caFile. */
    static void cmsVerify(String b64, String caFile) {
        Tools.write("s.der", Base64.getMimeDecoder().decode(b64));
        Tools.write("m.txt", DATA);
        Tools.openssl("cms", "-verify", "-binary", "-inform", "DER", "-in", "s.der", "-content", "m.txt",
                      "-CAfile", caFile, "-out", "out.txt");
        assertEquals(new String(DATA), new String(Tools.read("out.txt")));
    }

    @Test
    void importedPfxSignsForOpensslCms() {
        Tools.openssl("pkcs12", "-export", "-inkey", Tools.chain().resolve("good.key").toString(), "-in",
                      Tools.chain().resolve("good.pem").toString(), "-passout", "pass:pw", "-out", "p.p12");
        assertEquals(0, kv.Tokvault_WritePFXX(session, Tools.read("p.p12"), "pw", "imported", "ID1", 0));
        String listed = new String(Tools.must("pkcs11-tool", "--module", Tools.softhsmModule(), "--token-label",
                                              "road", "--login", "--pin", PIN, "--list-objects"));
        for (String kind : new String[] {"Private Key Object; RSA", "Public Key Object; RSA", "Certificate Object"})
            assertTrue(listed.contains(kind), kind);
        assertEquals(3, listed.split("label:      imported").length - 1);
        assertEquals(3, listed.split("ID:         494431").length - 1);
        String p7 = kv.KVP11SignX(session, "imported", 0, DATA, 0x4000, 4);
        assertEquals(0, kv.ErrorCode);
        cmsVerify(p7, Tools.chain().resolve("cas.pem").toString());
        // By CKA_ID in hexadecimal, with the signer's chain from a store.
        long store = kv.XLoadStoreX(Tools.chainText("cas.pem"), null);
        p7 = kv.P11SignX(session, "494431", store, DATA, 0x4000 | 0x200 | 0x01000000, 4);
        assertEquals(0, kv.ErrorCode);
        cmsVerify(p7, Tools.chain().resolve("root.pem").toString());
        kv.XFreeHandleX(store);
    }

    @Test
    void generatedPairGetsACertificateAndSigns() {
        long key = kv.XTokvaultGenerateKeyPairX(session, "gen", "A", "gen", "A", 2048, 0);
        assertNotEquals(0, key);
        long byId = kv.XTokvaultGetPrivateKeyX(session, "41", 0x01000000);
        assertNotEquals(0, byId);
        assertEquals(0, kv.XTokvaultGetPrivateKeyX(session, "A", 0x01000000));
        long pub = kv.XPrivateKeyGetPublicKeyX(key);
        long cert = kv.XCertficiateCreateX();
        assertEquals(0, kv.XCertSetSerialNumberX(cert, "0A1B"));
        assertEquals(0, kv.XCertSetSubjectX(cert, "C=TW\nCN=Token Road"));
        assertEquals(0, kv.XCertSetIssuerX(cert, "C=TW\nCN=Token Road"));
        assertEquals(0, kv.XCertSetNotBeforeX(cert, "260101000000+0000"));
        assertEquals(0, kv.XCertSetNotAfterX(cert, "360101000000+0000"));
        assertEquals(0, kv.XCertSetPubliccKeyX(cert, pub));
        assertEquals(0, kv.XSignObjectX(cert, key, 4));  // signed on the token
        kv.XTokvaultWriteCertificateX(session, cert, "gen", "A", 0);
        assertEquals(0, kv.ErrorCode);
        Tools.write("gen.der", kv.XEncodeObjectX(cert, 1, 0));
        Tools.openssl("x509", "-inform", "DER", "-in", "gen.der", "-out", "gen.pem");
        String p7 = kv.KVP11SignX(session, "gen", 0, DATA, 0x4000, 4);
        assertEquals(0, kv.ErrorCode);
        cmsVerify(p7, Tools.file("gen.pem").toString());
        // The envelope made for the certificate opens on the token.
        Tools.write("m.txt", DATA);
        Tools.openssl("smime", "-encrypt", "-aes256", "-binary", "-outform", "DER", "-in", "m.txt", "-out", "e.der",
                      "gen.pem");
        byte[] opened = kv.P11DecryptX(session, "gen", Base64.getEncoder().encodeToString(Tools.read("e.der")), 0);
        assertEquals(new String(DATA), new String(opened));
        for (long h : new long[] {key, byId, pub, cert}) kv.XFreeHandleX(h);
    }
}
