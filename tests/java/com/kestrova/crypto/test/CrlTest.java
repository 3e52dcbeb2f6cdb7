package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kestrova.crypto.KVTokvault;
import com.zm.pki.X509AuthorityKeyIdentifier;
import com.zm.pki.X509Revoked;
import java.io.ByteArrayInputStream;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.security.cert.CRLReason;
import java.security.cert.CertificateFactory;
import java.security.cert.X509CRL;
import java.security.cert.X509CRLEntry;
import java.security.cert.X509Certificate;
import java.text.SimpleDateFormat;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.TimeZone;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;

/** CRLs built and read from Java, checked by openssl and by the JDK. */
class CrlTest {
    static final byte[] PEM = {1, 0, 0, 0};
    final KVTokvault kv = new KVTokvault();

    long decode(int type, String name) {
        long h = kv.XDecodeObjectX(type, Tools.chainText(name).getBytes(StandardCharsets.US_ASCII), 0x2000);
        assertEquals(0, kv.ErrorCode, name);
        return h;
    }

    static void ok(int rc) {
        assertEquals(0, rc);
    }

    static X509Certificate jdkCert(String name) throws Exception {
        return (X509Certificate) CertificateFactory.getInstance("X.509").generateCertificate(
            new ByteArrayInputStream(Tools.chainText(name).getBytes(StandardCharsets.US_ASCII)));
    }

    static byte[] ski(X509Certificate c) {
        byte[] v = c.getExtensionValue("2.5.29.14");
        return Arrays.copyOfRange(v, 4, v.length);
    }

    @Test
    void crlBuiltFromJavaMeetsOpensslAndTheJdk() throws Exception {
        long crl = kv.XCRLCreateX();
        long inter = decode(1, "inter.pem"), revoked = decode(1, "keycomp.pem");
        byte[] keyDer = Tools.openssl("pkey", "-in", Tools.chain().resolve("inter.key").toString(), "-outform", "DER");
        long key = kv.XDecodeObjectX(6, keyDer, 0);
        assertEquals(0, kv.ErrorCode);
        X509Certificate jinter = jdkCert("inter.pem");

        ok(kv.XCRLSetIssuerX(crl, inter));
        ok(kv.XCRLSetLastUpdateX(crl, "20240102000000+0000"));
        ok(kv.XCRLSetNextUpdateX(crl, "360102000000+0000"));
        ok(kv.XCRLSetAuthorityKeyIdentifierX(crl, new Object[] {ski(jinter)}, false));
        ok(kv.XCRLSetCRLNumberX(crl, new byte[] {0, 0x10, 0x01}, false));
        ok(kv.XCRLAddRevokedX(crl, "7777", "20250101000000+0000", 0));
        ok(kv.XCRLAddRevokedX(crl, revoked, "250601120000+0000", 5021));
        ok(kv.XCRLAddRevokedX(crl, "00FF", "250601120000+0000", 6));
        ok(kv.XCRLSortRevoked(crl, 0));
        assertEquals(3, kv.XCRLRevokedCountX(crl));
        ok(kv.XSignObjectX(crl, key, 4));
        assertEquals("CN=Chain Intermediate", kv.XCRLGetIssuerX(crl, 0));
        assertEquals("20360102000000+0000", kv.XCRLGetNextUpdateX(crl, 7));

        Tools.write("ours.crl", kv.XEncodeObjectX(crl, 3, 0x1000, PEM));
        String ours = Tools.file("ours.crl").toString(), cas = Tools.chain().resolve("cas.pem").toString();
        Tools.Result r = Tools.run(null, "openssl", "crl", "-in", ours, "-CAfile", cas, "-noout");
        assertTrue((r.text() + r.err).contains("verify OK"), r.err);
        r = Tools.run(null, "openssl", "verify", "-crl_check", "-CAfile", cas, "-CRLfile", ours,
                      Tools.chain().resolve("keycomp.pem").toString());
        assertNotEquals(0, r.exit);
        assertTrue((r.text() + r.err).contains("certificate revoked"), r.text() + r.err);
        r = Tools.run(null, "openssl", "verify", "-crl_check", "-CAfile", cas, "-CRLfile", ours,
                      Tools.chain().resolve("good.pem").toString());
        assertEquals(0, r.exit, r.text() + r.err);

        // The JDK reads the same DER: signature, entries, reasons, number.
        byte[] der = kv.XEncodeObjectX(crl, 3, 0);
        X509CRL j = (X509CRL) CertificateFactory.getInstance("X.509").generateCRL(new ByteArrayInputStream(der));
        j.verify(jinter.getPublicKey());
        X509CRLEntry e = j.getRevokedCertificate(jdkCert("keycomp.pem"));
        assertEquals(CRLReason.KEY_COMPROMISE, e.getRevocationReason());
        assertEquals(CRLReason.CERTIFICATE_HOLD, j.getRevokedCertificate(BigInteger.valueOf(255)).getRevocationReason());
        assertNull(j.getRevokedCertificate(BigInteger.valueOf(0x7777)).getRevocationReason());
        assertArrayEquals(new byte[] {4, 4, 2, 2, 0x10, 0x01}, j.getExtensionValue("2.5.29.20"));

        X509Revoked byText = kv.XCRLRevokedX(crl, "00FF");
        assertEquals(0, kv.ErrorCode);
        assertArrayEquals(new byte[] {(byte) 0xFF}, byText.serialNumber);
        assertEquals(5026, byText.reason);
        assertEquals("20250601120000+0000", byText.revocationDate);
        X509Revoked byCert = kv.XCRLRevokedX(crl, revoked);
        assertEquals(5021, byCert.reason);
        assertArrayEquals(kv.XCertGetSerialNumberX(revoked, 0), byCert.serialNumber);
        assertNull(kv.XCRLRevokedX(crl, "7778"));
        assertEquals(0, kv.ErrorCode);
        long good = decode(1, "good.pem");
        assertNull(kv.XCRLRevokedX(crl, good));
        assertEquals(0, kv.ErrorCode);
        kv.XFreeHandleX(good);
        assertArrayEquals(new byte[] {0x10, 0x01}, kv.XCRLGetCRLNumberX(crl).value);
        assertArrayEquals(ski(jinter), kv.XCRLGetAuthorityKeyIdentifierX(crl).keyIdentifier);
        for (long h : new long[] {crl, inter, revoked, key}) kv.XFreeHandleX(h);
    }

    /** "Jan  1 09:57:40 2027 GMT" as the library's time text. */
    static String timeText(String shown) throws Exception {
        SimpleDateFormat in = new SimpleDateFormat("MMM d HH:mm:ss yyyy zzz", Locale.ROOT);
        SimpleDateFormat out = new SimpleDateFormat("yyyyMMddHHmmss'+0000'", Locale.ROOT);
        out.setTimeZone(TimeZone.getTimeZone("UTC"));
        return out.format(in.parse(shown.replaceAll(" +", " ")));
    }

    static int reasonCode(String shown) {
        if (shown == null) return 5020;
        switch (shown) {
            case "Key Compromise": return 5021;
            case "CA Compromise": return 5022;
            case "Remove From CRL": return 5028;
            default: return -1;
        }
    }

    @Test
    void opensslCaCrlReadsBackEntryByEntry() throws Exception {
        long crl = decode(3, "inter.crl");
        String text = new String(Tools.openssl("crl", "-in", Tools.chain().resolve("inter.crl").toString(),
                                               "-noout", "-text"), StandardCharsets.UTF_8);
        Matcher m = Pattern.compile("Serial Number: ([0-9A-F]+)\\n\\s+Revocation Date: ([^\\n]+)\\n"
                                    + "(\\s+CRL entry extensions:\\n\\s+X509v3 CRL Reason Code: \\n\\s+([^\\n]+)\\n)?")
                        .matcher(text);
        List<String[]> shown = new ArrayList<>();
        while (m.find()) shown.add(new String[] {m.group(1), m.group(2), m.group(4)});
        assertEquals(4, shown.size());
        assertEquals(4, kv.XCRLRevokedCountX(crl));
        for (int i = 0; i < shown.size(); i++) {
            X509Revoked e = kv.XCRLGetRevokedInfoX(crl, i);
            assertEquals(0, kv.ErrorCode);
            assertEquals(new BigInteger(shown.get(i)[0], 16), new BigInteger(1, e.serialNumber));
            assertEquals(timeText(shown.get(i)[1]), e.revocationDate);
            assertEquals(reasonCode(shown.get(i)[2]), e.reason);
        }
        assertNull(kv.XCRLGetRevokedInfoX(crl, 4));
        assertEquals(5001, kv.ErrorCode);
        assertNull(kv.XCRLGetRevokedInfoX(crl, -1));
        assertEquals(5001, kv.ErrorCode);

        Matcher u = Pattern.compile("Last Update: ([^\\n]+)\\n\\s+Next Update: ([^\\n]+)").matcher(text);
        assertTrue(u.find());
        assertEquals(timeText(u.group(1)), kv.XCRLGetLastUpdateX(crl, 0));
        assertEquals(timeText(u.group(2)), kv.XCRLGetNextUpdateX(crl, 0));
        assertEquals("CN=Chain Intermediate", kv.XCRLGetIssuerX(crl, 0));
        X509AuthorityKeyIdentifier a = kv.XCRLGetAuthorityKeyIdentifierX(crl);
        assertArrayEquals(ski(jdkCert("inter.pem")), a.keyIdentifier);
        assertArrayEquals(new byte[] {0x10, 0x01}, kv.XCRLGetCRLNumberX(crl).value);

        long keycomp = decode(1, "keycomp.pem");
        for (int pass = 0; pass < 2; pass++) {  // scanned, then searched by halves
            assertEquals(5021, kv.XCRLRevokedX(crl, keycomp).reason);
            assertEquals(5028, kv.XCRLRevokedX(crl, shown.get(2)[0]).reason);
            ok(kv.XCRLSortRevoked(crl, 0));
        }
        kv.XFreeHandleX(keycomp);
        kv.XFreeHandleX(crl);
    }

    @Test
    void emptyCrlAndArguments() {
        long crl = kv.XCRLCreateX();
        assertEquals(0, kv.XCRLRevokedCountX(crl));
        assertEquals(0, kv.ErrorCode);
        assertNull(kv.XCRLRevokedX(crl, "01"));
        assertEquals(0, kv.ErrorCode);
        assertNull(kv.XCRLGetNextUpdateX(crl, 0));
        assertEquals(5001, kv.ErrorCode);
        assertNull(kv.XCRLGetIssuerX(crl, 0));
        assertEquals(5005, kv.XCRLAddRevokedX(crl, "01", "250101000000+0000", 7));
        assertEquals(5005, kv.XCRLAddRevokedX(crl, "01", "250101000000+0000", 5027));
        assertEquals(5045, kv.XCRLAddRevokedX(crl, "01", "2501010000+0000", 0));
        assertEquals(5003, kv.XCRLAddRevokedX(crl, "1".repeat(2049), "250101000000+0000", 0));
        assertEquals(5005, kv.XCRLAddRevokedX(crl, (String) null, "250101000000+0000", 0));
        assertEquals(0, kv.XCRLRevokedCountX(0));
        assertEquals(5005, kv.ErrorCode);
        assertEquals(5005, kv.XCRLSortRevoked(crl + 8, 0));
        ok(kv.XCRLSetIssuerX(crl, "C=TW\nCN=J\u00fcrgen \uD83D\uDD11"));
        assertEquals("C=TW\r\nCN=J\u00fcrgen \uD83D\uDD11", kv.XCRLGetIssuerX(crl, 0));

        // Elements of another class count as absent.
        ok(kv.XCRLSetAuthorityKeyIdentifierX(crl, new Object[] {"x", new byte[1], 3}, false));
        assertNull(kv.XCRLGetAuthorityKeyIdentifierX(crl));
        assertEquals(5001, kv.ErrorCode);  // an identifier without any part
        ok(kv.XCRLSetAuthorityKeyIdentifierX(crl, new Object[] {new byte[] {1, 2}, 5, "0A"}, true));
        X509AuthorityKeyIdentifier a = kv.XCRLGetAuthorityKeyIdentifierX(crl);
        assertArrayEquals(new byte[] {1, 2}, a.keyIdentifier);
        assertNull(a.issuer);
        assertEquals("0A", a.serialNumber);
        assertTrue(a.critical);
        ok(kv.XCRLSetAuthorityKeyIdentifierX(crl, new String[] {"a", "DNS=b.example"}, false));
        assertNotNull(kv.XCRLGetAuthorityKeyIdentifierX(crl).issuer);
        kv.XFreeHandleX(crl);
    }
}
