package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kestrova.crypto.KVTokvault;
import com.zm.pki.X509Attribute;
import com.zm.pki.X509AuthorityKeyIdentifier;
import com.zm.pki.X509BasicConstraints;
import com.zm.pki.X509CRLDistributionPoints;
import com.zm.pki.X509GeneralName;
import com.zm.pki.X509Name;
import java.io.ByteArrayInputStream;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;
import java.util.Arrays;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** Extensions made by openssl, read back as value objects and texts. */
class ExtensionValuesTest {
    static final String SECTIONS = String.join("\n",
        "[all]",
        "basicConstraints=critical,CA:TRUE,pathlen:0",
        "keyUsage=digitalSignature,keyEncipherment",
        "extendedKeyUsage=serverAuth,clientAuth,timeStamping",
        "subjectKeyIdentifier=hash",
        "authorityKeyIdentifier=keyid:always,issuer:always",
        "subjectAltName=email:a@example.com,IP:10.0.0.1,DNS:www.example.com",
        "crlDistributionPoints=crldp",
        "certificatePolicies=@pol",
        "authorityInfoAccess=OCSP;URI:http://ocsp.example/",
        "[dir_sect]",
        "C=TW",
        "CN=D\u00fcr Name",
        "[crldp]",
        "fullname=URI:http://crl.example/a.crl,URI:http://crl.example/b.crl",
        "[crldp2]",
        "fullname=URI:http://crl.example/second.crl",
        "[issuer_only]",
        "CRLissuer=dirName:dir_sect",
        "[pol]",
        "policyIdentifier=1.2.3.9",
        "CPS.1=\"http://only.cps/\"",
        "[ca_only]",
        "basicConstraints=CA:TRUE",
        "crlDistributionPoints=issuer_only,crldp2",
        "[end_entity]",
        "basicConstraints=CA:FALSE",
        "crlDistributionPoints=issuer_only",
        "[huge_path]",
        "basicConstraints=CA:TRUE,pathlen:2147483648",
        "[dir_issuer]",
        "subjectKeyIdentifier=hash",
        "authorityKeyIdentifier=keyid,issuer:always",
        "issuerAltName=dirName:dir_sect",
        "");

    static final KVTokvault kv = new KVTokvault();

    @BeforeAll
    static void config() {
        Tools.write("ext.cnf", ("[req]\ndistinguished_name=dn\nprompt=no\nutf8=yes\nstring_mask=utf8only\n"
                                + "[dn]\nCN=Extension Tests\n" + SECTIONS).getBytes(StandardCharsets.UTF_8));
        Tools.openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                      Tools.file("ext.key").toString());
    }

    static byte[] der(String section) {
        Tools.openssl("req", "-x509", "-config", Tools.file("ext.cnf").toString(), "-extensions", section,
                      "-key", Tools.file("ext.key").toString(), "-days", "30", "-outform", "DER", "-out",
                      Tools.file(section + ".der").toString());
        return Tools.read(section + ".der");
    }

    static long cert(byte[] der) {
        long h = kv.XDecodeObjectX(1, der, 0);
        assertEquals(0, kv.ErrorCode);
        return h;
    }

    static X509Certificate jdk(byte[] der) throws Exception {
        return (X509Certificate) CertificateFactory.getInstance("X.509")
            .generateCertificate(new ByteArrayInputStream(der));
    }

    /** The OCTET STRING inside an extension value as the JDK returns it. */
    static byte[] inner(byte[] extnValue) {
        return Arrays.copyOfRange(extnValue, 4, extnValue.length);
    }

    static String attrs(X509Attribute[] a) {
        StringBuilder s = new StringBuilder();
        for (X509Attribute x : a) {
            if (s.length() > 0) s.append(',');
            if (x == null) {
                s.append("null");
            } else if (x.value instanceof X509Name) {
                s.append(x.name).append('{').append(attrs(((X509Name) x.value).attributes)).append('}');
            } else {
                s.append(x.name).append('=').append(x.value);
            }
        }
        return s.toString();
    }

    @Test
    void everyKindAsValueObjectsAndTexts() throws Exception {
        byte[] der = der("all");
        X509Certificate j = jdk(der);
        byte[] ski = inner(j.getExtensionValue("2.5.29.14"));
        long c = cert(der);

        X509BasicConstraints bc = kv.XCertGetBasicConstraintsX(c);
        assertEquals(0, kv.ErrorCode);
        assertTrue(bc.ca && bc.hasPathLen && bc.critical);
        assertEquals(0, bc.pathLen);
        assertArrayEquals(new byte[] {(byte) 0xA0}, kv.XCertGetKeyUsageX(c).value);
        assertArrayEquals(new byte[] {3, 0, 0, 0}, kv.XCertGetExtendedKeyUsageX(c).value);
        assertFalse(kv.XCertGetExtendedKeyUsageX(c).critical);
        assertArrayEquals(ski, kv.XCertGetSubjectKeyIdentifierX(c).value);

        X509AuthorityKeyIdentifier aki = kv.XCertGetAuthorityKeyIdentifierX(c);
        assertEquals(0, kv.ErrorCode);
        assertArrayEquals(ski, aki.keyIdentifier);
        assertEquals("DirName{CN=Extension Tests}", attrs(aki.issuer.attributes));
        assertEquals(new BigInteger(aki.serialNumber, 16), j.getSerialNumber());
        assertEquals(aki.serialNumber.toUpperCase(), aki.serialNumber);

        X509CRLDistributionPoints dp = kv.XCertGetCRLDistributionPointsX(c);
        assertEquals("URI=http://crl.example/a.crl,URI=http://crl.example/b.crl", attrs(dp.names.attributes));

        String[] texts = {null, "http://crl.example/a.crl", "1.2.3.9\nhttp://only.cps/\n\n",
                          "http://ocsp.example/", null, null, "1\n0\n", "160", "a@example.com"};
        for (int which = 1; which <= 8; which++) {
            String t = kv.XCertGetExtensionX(c, which);
            assertEquals(0, kv.ErrorCode, "which " + which);
            if (texts[which] != null) assertEquals(texts[which], t, "which " + which);
        }
        String hex8 = String.format("%016X", new BigInteger(1, Arrays.copyOf(ski, 8)));
        assertEquals(hex8, kv.XCertGetExtensionX(c, 4));
        assertEquals(hex8, kv.XCertGetExtensionX(c, 5));
        assertNull(kv.XCertGetExtensionX(c, 9));
        assertEquals(5005, kv.ErrorCode);
        kv.XFreeHandleX(c);
    }

    @Test
    void shortFormsAndMissingParts() throws Exception {
        long ca = cert(der("ca_only")), ee = cert(der("end_entity")), huge = cert(der("huge_path"));
        X509BasicConstraints b = kv.XCertGetBasicConstraintsX(ca);
        assertTrue(b.ca && !b.hasPathLen && !b.critical);
        b = kv.XCertGetBasicConstraintsX(ee);
        assertFalse(b.ca || b.hasPathLen);
        b = kv.XCertGetBasicConstraintsX(huge);  // a 4-byte path length with its top bit set
        assertTrue(b.ca && !b.hasPathLen);

        // Only a CRL issuer in the first point: the next point's full name; none at all: null.
        assertEquals("URI=http://crl.example/second.crl",
                     attrs(kv.XCertGetCRLDistributionPointsX(ca).names.attributes));
        X509CRLDistributionPoints dp = kv.XCertGetCRLDistributionPointsX(ee);
        assertEquals(0, kv.ErrorCode);
        assertNull(dp.names);
        assertNull(kv.XCertGetExtensionX(ee, 1));
        assertEquals(5045, kv.ErrorCode);

        assertNull(kv.XCertGetKeyUsageX(ee));
        assertEquals(5050, kv.ErrorCode);
        assertNull(kv.XCertGetAuthorityKeyIdentifierX(ee));
        assertEquals(5050, kv.ErrorCode);
        long crl = kv.XCRLCreateX();
        assertNull(kv.XCertGetBasicConstraintsX(crl));
        assertEquals(5006, kv.ErrorCode);
        assertNull(kv.XCRLGetCRLNumberX(ca));
        assertEquals(5006, kv.ErrorCode);
        assertNull(kv.XCertGetSubjectKeyIdentifierX(0));
        assertEquals(5005, kv.ErrorCode);
        assertNull(kv.XCertGetBasicConstraintsX(ca + 1));
        assertEquals(5005, kv.ErrorCode);
        for (long h : new long[] {ca, ee, huge, crl}) kv.XFreeHandleX(h);
    }

    @Test
    void authorityKeyIdentifierForms() throws Exception {
        long c = kv.XCertficiateCreateX();
        byte[] id = {9, 8, 7};
        assertEquals(0, kv.XCertSetAuthorityKeyIdentifierX(c, new Object[] {id}, false));
        X509AuthorityKeyIdentifier a = kv.XCertGetAuthorityKeyIdentifierX(c);
        assertArrayEquals(id, a.keyIdentifier);
        assertNull(a.issuer);
        assertNull(a.serialNumber);
        assertEquals("090807", kv.XCertGetExtensionX(c, 4));  // fewer than eight bytes

        assertEquals(0, kv.XCertSetAuthorityKeyIdentifierX(c, new Object[] {null, "DNS=ca.example", "010A"}, true));
        a = kv.XCertGetAuthorityKeyIdentifierX(c);
        assertNull(a.keyIdentifier);
        assertEquals("DNS=ca.example", attrs(a.issuer.attributes));
        assertEquals("010A", a.serialNumber);
        assertTrue(a.critical);
        assertNull(kv.XCertGetExtensionX(c, 4));
        assertEquals(5045, kv.ErrorCode);

        String big = "AB".repeat(600);
        assertEquals(0, kv.XCertSetAuthorityKeyIdentifierX(c, new Object[] {null, null, big}, false));
        assertEquals(big, kv.XCertGetAuthorityKeyIdentifierX(c).serialNumber);
        kv.XFreeHandleX(c);

        // A directory name in the issuer's names, with a non-ASCII value.
        long d = cert(der("dir_issuer"));
        long self = cert(der("dir_issuer"));
        X509GeneralName n = kv.XCertGetAuthorityKeyIdentifierX(d).issuer;
        assertEquals("DirName{CN=Extension Tests}", attrs(n.attributes));
        assertEquals(0, kv.XCertSetAuthorityKeyIdentifierX(self, new Object[] {null, "DirName=C=TW\nCN=D\u00fcr Name"}, false));
        assertEquals("DirName{C=TW,CN=D\u00fcr Name}", attrs(kv.XCertGetAuthorityKeyIdentifierX(self).issuer.attributes));
        kv.XFreeHandleX(d);
        kv.XFreeHandleX(self);
    }
}
