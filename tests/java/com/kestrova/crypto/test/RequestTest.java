package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kestrova.crypto.KVTokvault;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** Certificate requests made from Java, checked by `openssl req -verify`. */
class RequestTest {
    static final byte[] PEM = {1, 0, 0, 0};
    static KVTokvault kv = new KVTokvault();
    static long key, pub, other;

    @BeforeAll
    static void keys() {
        Tools.openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                      Tools.file("k.pem").toString());
        key = kv.XDecodeObjectX(6, Tools.openssl("pkey", "-in", Tools.file("k.pem").toString(),
                                                 "-outform", "DER"), 0);
        pub = kv.XPrivateKeyGetPublicKeyX(key);
        Tools.openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                      Tools.file("o.pem").toString());
        long o = kv.XDecodeObjectX(6, Tools.openssl("pkey", "-in", Tools.file("o.pem").toString(),
                                                    "-outform", "DER"), 0);
        other = kv.XPrivateKeyGetPublicKeyX(o);
        kv.XFreeHandleX(o);
        assertEquals(0, kv.ErrorCode);
    }

    @AfterAll
    static void release() {
        kv.XFreeHandleX(key);
        kv.XFreeHandleX(pub);
        kv.XFreeHandleX(other);
    }

    /** `openssl req -text` of the request, with -verify when asked. */
    static String openssl(long req, boolean verify) {
        byte[] pem = kv.XEncodeObjectX(req, 2, 0x1000, PEM);
        assertEquals(0, kv.ErrorCode);
        Tools.write("r.csr", pem);
        Tools.Result r = Tools.run(null, "openssl", "req", "-in", Tools.file("r.csr").toString(),
                                   "-noout", "-text", verify ? "-verify" : "-noout");
        assertEquals(0, r.exit, r.err);
        return r.text() + r.err;
    }

    @Test
    void generatedRequestsVerifyWithTheirHash() {
        Object[][] cases = {
            {kv.XCryptGenerateCertRequestX(key, 0, "C=TW\nCN=One", 0), "sha1WithRSAEncryption"},
            {kv.KVXCryptGenerateCertRequestX(key, 0, "C=TW\nCN=One", 0), "sha1WithRSAEncryption"},
            {kv.XCryptGenerateCertRequest2X(key, 0, "C=TW\nCN=One", 0, 4), "sha256WithRSAEncryption"},
            {kv.KVXCryptGenerateCertRequest2X(key, pub, "C=TW\nCN=One", 0, 6), "sha512WithRSAEncryption"},
        };
        for (Object[] c : cases) {
            long req = (Long) c[0];
            assertNotEquals(0, req);
            String t = openssl(req, true);
            assertTrue(t.contains("verify OK"), t);
            assertTrue(t.contains("Signature Algorithm: " + c[1]), t);
            assertTrue(t.contains("Subject: C = TW, CN = One\n"), t);
            assertEquals(0, kv.XVerifyObjectX(req, pub, 0));
            assertEquals(5036, kv.XVerifyObjectX(req, other, 0));
            assertEquals("C=TW\r\nCN=One", kv.XCertReqGetSubjectX(req, 9));
            kv.XFreeHandleX(req);
        }
    }

    @Test
    void unsignedAndFieldByFieldRequests() {
        long unsigned = kv.XCryptGenerateCertRequestX(0, other, "CN=Unsigned", 1);
        assertEquals(0, kv.ErrorCode);
        long got = kv.XCertReqGetPublicKeyX(unsigned);
        assertEquals(0, kv.XCheckKeyPairX(got, other));
        assertEquals(5060, kv.XCheckKeyPairX(got, key));
        kv.XFreeHandleX(got);
        kv.XFreeHandleX(unsigned);

        long req = kv.XCertReqCreateX();
        assertEquals(0, kv.XCertReqSetSubjectX(req, "O=Kestrova\nCN=Fields\nE=f@kestrova.tw"));
        assertEquals(0, kv.XCertReqSetPublicKeyX(req, pub));
        assertEquals(0, kv.XSignObjectX(req, key, 3));
        String t = openssl(req, true);
        assertTrue(t.contains("verify OK"), t);
        assertTrue(t.contains("sha224WithRSAEncryption"), t);
        assertTrue(t.contains("Subject: O = Kestrova, CN = Fields, emailAddress = f@kestrova.tw"), t);
        assertEquals(5045, kv.XCertReqSetSubjectX(req, "Nonsense"));
        assertEquals(5006, kv.XCertReqSetPublicKeyX(req, key));
        assertEquals(0, kv.XCertReqSetSubjectX(req, null));
        assertNull(kv.XCertReqGetSubjectX(req, 0));
        assertEquals(5001, kv.ErrorCode);
        kv.XFreeHandleX(req);

        assertEquals(0, kv.XCryptGenerateCertRequestX(pub, 0, "CN=x", 0));
        assertEquals(5006, kv.ErrorCode);
        assertEquals(0, kv.XCryptGenerateCertRequestX(key, 0, "CN", 0));
        assertEquals(5045, kv.ErrorCode);
        assertEquals(0, kv.XCertReqGetPublicKeyX(0));
        assertEquals(5005, kv.ErrorCode);
    }
}
