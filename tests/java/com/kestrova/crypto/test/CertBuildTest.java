package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kestrova.crypto.KVTokvault;
import java.nio.charset.StandardCharsets;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** Certificates built, signed and read from Java, checked by openssl. */
class CertBuildTest {
    static final byte[] PEM = {1, 0, 0, 0};
    static KVTokvault kv = new KVTokvault();
    static long caKey, caPub, leafKey, leafPub;

    static long privateKey(String name) {
        Tools.openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                      Tools.file(name + ".pem").toString());
        byte[] der = Tools.openssl("pkey", "-in", Tools.file(name + ".pem").toString(), "-outform", "DER");
        long h = kv.XDecodeObjectX(6, der, 0);
        assertEquals(0, kv.ErrorCode);
        return h;
    }

    @BeforeAll
    static void keys() {
        caKey = privateKey("ca");
        caPub = kv.XPrivateKeyGetPublicKeyX(caKey);
        leafKey = privateKey("leaf");
        leafPub = kv.XPrivateKeyGetPublicKeyX(leafKey);
        assertEquals(0, kv.ErrorCode);
    }

    @AfterAll
    static void release() {
        for (long h : new long[] {caKey, caPub, leafKey, leafPub}) kv.XFreeHandleX(h);
    }

    static void ok(int rc) {
        assertEquals(0, rc);
        assertEquals(0, kv.ErrorCode);
    }

    static void writePem(long cert, String name) {
        byte[] pem = kv.XEncodeObjectX(cert, 1, 0x1000, PEM);
        assertEquals(0, kv.ErrorCode);
        Tools.write(name, pem);
    }

    static String text(String name) {
        return new String(Tools.openssl("x509", "-in", Tools.file(name).toString(), "-noout", "-text"),
                          StandardCharsets.UTF_8);
    }

    static long root() {
        long c = kv.XCertficiateCreateX();
        assertNotEquals(0, c);
        ok(kv.XCertSetSerialNumberX(c, "01"));
        ok(kv.XCertSetSubjectX(c, "C=TW\nO=Kestrova\nCN=Java Root"));
        ok(kv.XCertSetIssuerX(c, "C=TW\nO=Kestrova\nCN=Java Root"));
        ok(kv.XCertSetNotBeforeX(c, "260101000000+0000"));
        ok(kv.XCertSetNotAfterX(c, "20360101000000+0000"));
        ok(kv.XCertSetPubliccKeyX(c, caPub));
        ok(kv.XCertSetBasicConstraintsX(c, true, 1, true));
        ok(kv.XCertSetKeyUsageX(c, new byte[] {0x06}, true));
        ok(kv.XCertSetSubjectKeyIdentifierX(c, new byte[] {9, 8, 7}, false));
        ok(kv.XSignObjectX(c, caKey, 4));
        return c;
    }

    @Test
    void rootAndLeafFromJavaVerifyWithOpenssl() {
        long root = root();
        long leaf = kv.XCertficiateCreateX();
        ok(kv.XCertSetSerialNumberX(leaf, "1A2B3C"));
        ok(kv.XCertSetIssuerX(leaf, root));
        ok(kv.XCertSetSubjectX(leaf, "C=TW\nO=Kestrova\nCN=Java Leaf\nE=leaf@kestrova.tw"));
        ok(kv.XCertSetNotBeforeX(leaf, "260201120000+0800"));
        ok(kv.XCertSetNotAfterX(leaf, "300201120000+0000"));
        ok(kv.XCertSetPubliccKeyX(leaf, leafPub));
        ok(kv.XCertSetBasicConstraintsX(leaf, false, 5, true));
        ok(kv.XCertSetKeyUsageX(leaf, new byte[] {(byte) 0xC0, 0}, true));
        ok(kv.XCertSetExtendedKeyUsageX(leaf, new byte[] {0x06}, false));
        ok(kv.XCertSetAuthorityKeyIdentifierX(leaf, new Object[] {new byte[] {9, 8, 7}}, false));
        ok(kv.XCertSetCRLDistributionPointsX(leaf, "URI=http://kestrova.tw/ca.crl", false));
        ok(kv.XCertSetNetscapeCertTypeX(leaf, new byte[] {(byte) 0xA0}, false));
        ok(kv.XCertSetExtensionX(leaf, "subjectAltName", "E=leaf@kestrova.tw\tDNS=leaf.kestrova.tw", false));
        ok(kv.XCertSetExtensionByOIDX(leaf, "1.3.6.1.4.1.99999.7", "0C03616263", false));
        ok(kv.XSignObjectX(leaf, caKey, 4));
        assertEquals(0, kv.XVerifyObjectX(leaf, caPub, 99));
        assertEquals(5036, kv.XVerifyObjectX(leaf, leafPub, 0));
        assertEquals(5036, kv.ErrorCode);

        writePem(root, "root.crt");
        writePem(leaf, "leaf.crt");
        assertEquals(Tools.file("leaf.crt") + ": OK\n",
                     new String(Tools.openssl("verify", "-CAfile", Tools.file("root.crt").toString(),
                                              Tools.file("leaf.crt").toString())));
        String t = text("leaf.crt");
        String[] want = {
            "Version: 3 (0x2)", "Serial Number: 1715004 (0x1a2b3c)",
            "Signature Algorithm: sha256WithRSAEncryption",
            "Issuer: C = TW, O = Kestrova, CN = Java Root",
            "Not Before: Feb  1 04:00:00 2026 GMT", "Not After : Feb  1 12:00:00 2030 GMT",
            "Subject: C = TW, O = Kestrova, CN = Java Leaf, emailAddress = leaf@kestrova.tw",
            "X509v3 Basic Constraints: critical\n                CA:FALSE\n",
            "X509v3 Key Usage: critical\n                Digital Signature, Non Repudiation\n",
            "X509v3 Extended Key Usage: \n                TLS Web Client Authentication, E-mail Protection\n",
            "X509v3 Authority Key Identifier: \n                09:08:07\n",
            "Full Name:\n                  URI:http://kestrova.tw/ca.crl\n",
            "Netscape Cert Type: \n                SSL Client, S/MIME\n",
            "X509v3 Subject Alternative Name: \n                email:leaf@kestrova.tw, DNS:leaf.kestrova.tw\n",
            "1.3.6.1.4.1.99999.7: \n                ..abc\n"};
        for (String w : want) assertTrue(t.contains(w), w + "\n" + t);
        assertEquals(8, extensionCount(t), t);
        String r = text("root.crt");
        assertTrue(r.contains("CA:TRUE, pathlen:1"), r);
        assertTrue(r.contains("Subject Key Identifier: \n                09:08:07\n"), r);

        assertEquals("C=TW\r\nO=Kestrova\r\nCN=Java Root", kv.XCertGetIssuerX(leaf, 0));
        assertEquals("C=TW\r\nO=Kestrova\r\nCN=Java Leaf\r\nEmail=leaf@kestrova.tw", kv.XCertGetSubjectX(leaf, 7));
        assertEquals("20260201040000+0000", kv.XCertGetNotBeforeX(leaf, 0));
        assertEquals("20300201120000+0000", kv.XCertGetNotAfterX(leaf, 1));
        assertArrayEquals(new byte[] {0x1A, 0x2B, 0x3C}, kv.XCertGetSerialNumberX(leaf, 5));
        assertEquals(0xC0, kv.XCertGetKeyUsagesX(leaf));
        long pub = kv.XCertGetPublicKeyX(leaf);
        assertEquals(0, kv.XCheckKeyPairX(leafKey, pub));
        assertEquals(5060, kv.XCheckKeyPairX(caKey, pub));
        assertEquals(5060, kv.ErrorCode);
        kv.XFreeHandleX(pub);
        kv.XFreeHandleX(leaf);
        kv.XFreeHandleX(root);
    }

    // Extension headers are the lines indented by exactly 12 spaces in the
    // extensions section of `openssl x509 -text`.
    static int extensionCount(String t) {
        int from = t.indexOf("X509v3 extensions:\n");
        int to = t.indexOf("Signature Algorithm:", from);
        int n = 0;
        for (String line : t.substring(from, to).split("\n")) {
            if (line.startsWith(" ".repeat(12)) && line.charAt(12) != ' ') n++;
        }
        return n;
    }

    @Test
    void basicConstraintsAndAuthorityKeyIdentifierForms() {
        Object[][] cases = {
            {false, 5, "CA:FALSE"}, {true, -1, "CA:TRUE\n"}, {true, 0, "CA:TRUE, pathlen:0"}};
        for (Object[] c : cases) {
            long cert = root();
            ok(kv.XCertSetBasicConstraintsX(cert, (Boolean) c[0], (Integer) c[1], false));
            ok(kv.XSignObjectX(cert, caKey, 4));
            writePem(cert, "bc.crt");
            String t = text("bc.crt");
            assertTrue(t.contains("X509v3 Basic Constraints: \n                " + c[2]), t);
            kv.XFreeHandleX(cert);
        }
        long cert = root();
        ok(kv.XCertSetAuthorityKeyIdentifierX(
            cert, new Object[] {null, "DirName=CN=Issuer\nO=Kestrova", "00FF", "ignored"}, false));
        ok(kv.XSignObjectX(cert, caKey, 4));
        writePem(cert, "aki.crt");
        String t = text("aki.crt");
        assertTrue(t.contains("X509v3 Authority Key Identifier: \n                DirName:/CN=Issuer/O=Kestrova\n"
                              + "                serial:FF\n"), t);
        ok(kv.XCertSetAuthorityKeyIdentifierX(cert, null, false));
        assertEquals(5005, kv.XCertSetAuthorityKeyIdentifierX(cert, new Object[] {"not bytes"}, false));
        assertEquals(5045, kv.XCertSetAuthorityKeyIdentifierX(cert, new Object[] {null, null, "xyz"}, false));
        kv.XFreeHandleX(cert);
    }

    @Test
    void refusalsReachErrorCode() {
        long cert = kv.XCertficiateCreateX();
        long req = kv.XCertReqCreateX();
        Object[][] cases = {
            {"key usage as text", kv.XCertSetExtensionX(cert, "keyUsage", "digitalSignature", false), 5005},
            {"unknown extension", kv.XCertSetExtensionX(cert, "noSuch", "x", false), 5005},
            {"policies", kv.XCertSetExtensionX(cert, "certificatePolicies", "1.2.3", false), 5004},
            {"bad general name", kv.XCertSetCRLDistributionPointsX(cert, "url=x", false), 5045},
            {"bad serial", kv.XCertSetSerialNumberX(cert, "12G4"), 5045},
            {"long serial", kv.XCertSetSerialNumberX(cert, "1".repeat(2049)), 5003},
            {"bad time", kv.XCertSetNotBeforeX(cert, "260101000000+00"), 5045},
            {"missing time", kv.XCertSetNotAfterX(cert, null), 5005},
            {"bad name", kv.XCertSetSubjectX(cert, "CN=a\n\nO=b"), 5045},
            {"request as certificate", kv.XCertSetSubjectX(req, "CN=a"), 5006},
            {"null handle", kv.XCertSetIssuerX(0, "CN=a"), 5005},
            {"bad oid", kv.XCertSetExtensionByOIDX(cert, "x.y", "00", false), 5005},
            {"bad hex value", kv.XCertSetExtensionByOIDX(cert, "1.2.3", "zz", false), 5001},
            {"sign with public key", kv.XSignObjectX(cert, caPub, 4), 5006},
            {"check a certificate", kv.XCheckKeyPairX(cert, caPub), 5006},
        };
        for (Object[] c : cases) assertEquals(c[2], c[1], (String) c[0]);
        assertEquals(0, kv.XCertGetKeyUsagesX(cert));
        assertEquals(5050, kv.ErrorCode);
        assertEquals(0, kv.XCertGetKeyUsagesX(req));
        assertEquals(5006, kv.ErrorCode);
        assertNull(kv.XCertGetSubjectX(cert, 0));
        assertEquals(5001, kv.ErrorCode);
        assertNull(kv.XCertGetNotBeforeX(0, 0));
        assertEquals(5005, kv.ErrorCode);
        assertEquals(0, kv.XCertGetPublicKeyX(cert));
        assertEquals(5001, kv.ErrorCode);
        kv.XFreeHandleX(cert);
        kv.XFreeHandleX(req);
    }

    @Test
    void decodedCertificateChangedAndResignedReencodes() {
        Tools.openssl("req", "-x509", "-key", Tools.file("ca.pem").toString(), "-subj",
                      "/CN=Before/O=Kestrova", "-days", "10", "-outform", "DER", "-out",
                      Tools.file("before.der").toString());
        long cert = kv.XDecodeObjectX(1, Tools.read("before.der"), 0);
        assertEquals(0, kv.ErrorCode);
        assertEquals("CN=Before\r\nO=Kestrova", kv.XCertGetSubjectX(cert, 0));
        ok(kv.XCertSetSubjectX(cert, "CN=After\nO=Kestrova"));
        ok(kv.XCertSetIssuerX(cert, "CN=After\nO=Kestrova"));
        ok(kv.XSignObjectX(cert, caKey, 5));
        writePem(cert, "after.crt");
        String t = text("after.crt");
        assertTrue(t.contains("Subject: CN = After, O = Kestrova\n"), t);
        assertTrue(t.contains("sha384WithRSAEncryption"), t);
        assertEquals(Tools.file("after.crt") + ": OK\n",
                     new String(Tools.openssl("verify", "-CAfile", Tools.file("after.crt").toString(),
                                              Tools.file("after.crt").toString())));
        kv.XFreeHandleX(cert);
    }
}
