package com.kestrova.crypto.test;

import static com.kestrova.crypto.test.HostileCertRows.WIDE_NAME;
import static com.kestrova.crypto.test.HostileCertRows.WIDE_NAME_OUT;
import static com.kestrova.crypto.test.HostileCertRows.onNew;
import static com.kestrova.crypto.test.HostileFixture.BAD_UTF16;
import static com.kestrova.crypto.test.HostileFixture.MIB;
import static com.kestrova.crypto.test.HostileFixture.MIB_TEXT;
import static com.kestrova.crypto.test.HostileFixture.text;
import static com.kestrova.crypto.test.HostileTable.SOME;

import com.kestrova.crypto.KVTokvault;
import com.zm.pki.X509BasicConstraints;
import com.zm.pki.X509Revoked;
import java.util.function.LongFunction;
import java.util.function.Predicate;

/** Hostile rows of the extension value objects and texts and of the CRL methods. */
final class HostileCrlRows {
    private HostileCrlRows() {}

    static final String DATE = "250101000000+0000";

    /** Runs op on a new CRL with an issuer, both times and the entries 0A and 0B, and releases it. */
    static Object onNewCrl(KVTokvault kv, LongFunction<Object> op) {
        long c = kv.XCRLCreateX();
        try {
            kv.XCRLSetIssuerX(c, "CN=hostile");
            kv.XCRLSetLastUpdateX(c, DATE);
            kv.XCRLSetNextUpdateX(c, "20350101000000+0000");
            kv.XCRLAddRevokedX(c, "0A", DATE, 0);
            kv.XCRLAddRevokedX(c, "0B", DATE, 5021);
            kv.ErrorCode = HostileTable.UNTOUCHED;
            return op.apply(c);
        } finally {
            kv.XFreeHandleX(c);
        }
    }

    /** Runs op on a new empty CRL and releases it. */
    static Object onEmptyCrl(KVTokvault kv, LongFunction<Object> op) {
        long c = kv.XCRLCreateX();
        try {
            return op.apply(c);
        } finally {
            kv.XFreeHandleX(c);
        }
    }

    static void values(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;
        t.on("XCertGetBasicConstraintsX")
            .each("certificate", f.handles(), 5005, kv::XCertGetBasicConstraintsX)
            .fails("request", 5006, () -> kv.XCertGetBasicConstraintsX(f.req))
            .fails("no extensions", 5050, () -> onNew(kv, kv::XCertGetBasicConstraintsX))
            .gives("CA without a path length", 0,
                   (Predicate<Object>) r -> ((X509BasicConstraints) r).ca && !((X509BasicConstraints) r).hasPathLen,
                   () -> kv.XCertGetBasicConstraintsX(f.cert));
        t.on("XCertGetKeyUsageX")
            .each("certificate", f.handles(), 5005, kv::XCertGetKeyUsageX)
            .fails("CRL", 5006, () -> onEmptyCrl(kv, kv::XCertGetKeyUsageX))
            .fails("no key usage", 5050, () -> kv.XCertGetKeyUsageX(f.cert));
        t.on("XCertGetExtendedKeyUsageX")
            .each("certificate", f.handles(), 5005, kv::XCertGetExtendedKeyUsageX)
            .fails("no extended key usage", 5050, () -> kv.XCertGetExtendedKeyUsageX(f.cert));
        t.on("XCertGetSubjectKeyIdentifierX")
            .each("certificate", f.handles(), 5005, kv::XCertGetSubjectKeyIdentifierX)
            .fails("public key", 5006, () -> kv.XCertGetSubjectKeyIdentifierX(f.pub))
            .gives("the fixture's", 0, SOME, () -> kv.XCertGetSubjectKeyIdentifierX(f.cert));
        t.on("XCertGetAuthorityKeyIdentifierX")
            .each("certificate", f.handles(), 5005, kv::XCertGetAuthorityKeyIdentifierX)
            .gives("the fixture's", 0, SOME, () -> kv.XCertGetAuthorityKeyIdentifierX(f.cert))
            .fails("empty identifier", 5001, () -> onNew(kv, c -> {
                kv.XCertSetAuthorityKeyIdentifierX(c, null, false);
                return kv.XCertGetAuthorityKeyIdentifierX(c);
            }));
        t.on("XCertGetCRLDistributionPointsX")
            .each("certificate", f.handles(), 5005, kv::XCertGetCRLDistributionPointsX)
            .fails("none", 5050, () -> kv.XCertGetCRLDistributionPointsX(f.cert))
            .gives("1023 characters", 0, SOME, () -> onNew(kv, c -> {
                kv.XCertSetCRLDistributionPointsX(c, "URI=" + "a".repeat(1019), false);
                return kv.XCertGetCRLDistributionPointsX(c);
            }));
        t.on("XCertGetExtensionX")
            .each("certificate", f.handles(), 5005, h -> kv.XCertGetExtensionX(h, 6))
            .fails("which 0", 5005, () -> kv.XCertGetExtensionX(f.cert, 0))
            .fails("which 9", 5005, () -> kv.XCertGetExtensionX(f.cert, 9))
            .fails("which MIN", 5005, () -> kv.XCertGetExtensionX(f.cert, Integer.MIN_VALUE))
            .fails("which MAX", 5005, () -> kv.XCertGetExtensionX(f.cert, Integer.MAX_VALUE))
            .fails("no key usage", 5050, () -> kv.XCertGetExtensionX(f.cert, 7))
            .fails("CRL, key usage", 5006, () -> onEmptyCrl(kv, c -> kv.XCertGetExtensionX(c, 7)))
            .fails("CRL", 5006, () -> onEmptyCrl(kv, c -> kv.XCertGetExtensionX(c, 1)))
            .gives("basic constraints", 0, "1\n0\n", () -> kv.XCertGetExtensionX(f.cert, 6))
            .gives("1 MiB key identifier: eight bytes", 0, "0000000000000000", () -> onNew(kv, c -> {
                kv.XCertSetSubjectKeyIdentifierX(c, MIB, false);
                return kv.XCertGetExtensionX(c, 5);
            }));
    }

    static void crls(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;
        t.on("XCRLCreateX").gives("new", 0, f.handle, kv::XCRLCreateX);

        t.on("XCRLGetIssuerX")
            .each("CRL", f.handles(), 5005, h -> kv.XCRLGetIssuerX(h, 0))
            .fails("certificate", 5006, () -> kv.XCRLGetIssuerX(f.cert, 0))
            .fails("empty issuer", 5001, () -> onEmptyCrl(kv, c -> kv.XCRLGetIssuerX(c, 0)))
            .gives("format MIN", 0, "CN=hostile", () -> onNewCrl(kv, c -> kv.XCRLGetIssuerX(c, Integer.MIN_VALUE)));
        t.on("XCRLGetLastUpdateX")
            .each("CRL", f.handles(), 5005, h -> kv.XCRLGetLastUpdateX(h, 0))
            .fails("request", 5006, () -> kv.XCRLGetLastUpdateX(f.req, 0))
            .fails("unset", 5001, () -> onEmptyCrl(kv, c -> kv.XCRLGetLastUpdateX(c, 0)))
            .gives("format MAX", 0, "20250101000000+0000", () -> onNewCrl(kv, c -> kv.XCRLGetLastUpdateX(c, Integer.MAX_VALUE)));
        t.on("XCRLGetNextUpdateX")
            .each("CRL", f.handles(), 5005, h -> kv.XCRLGetNextUpdateX(h, 0))
            .fails("certificate", 5006, () -> kv.XCRLGetNextUpdateX(f.cert, 0))
            .fails("absent", 5001, () -> onEmptyCrl(kv, c -> kv.XCRLGetNextUpdateX(c, 0)))
            .gives("set", 0, "20350101000000+0000", () -> onNewCrl(kv, c -> kv.XCRLGetNextUpdateX(c, -1)));

        for (String m : new String[] {"XCRLSetLastUpdateX", "XCRLSetNextUpdateX"}) {
            boolean last = m.equals("XCRLSetLastUpdateX");
            LongFunctionOf set = (c, s) -> last ? kv.XCRLSetLastUpdateX(c, s) : kv.XCRLSetNextUpdateX(c, s);
            t.on(m)
                .each("CRL", f.handles(), 5005, h -> set.apply(h, DATE))
                .fails("certificate", 5006, () -> set.apply(f.cert, DATE))
                .fails("null", 5005, () -> onEmptyCrl(kv, c -> set.apply(c, null)))
                .fails("15 characters", 5045, () -> onEmptyCrl(kv, c -> set.apply(c, "2501010000+0000")))
                .fails("unpaired surrogates", 5045, () -> onEmptyCrl(kv, c -> set.apply(c, "2501010000\uD800+0000")))
                .fails("1 MiB", 5045, () -> onEmptyCrl(kv, c -> set.apply(c, MIB_TEXT)))
                .gives("19 characters", 0, 0, () -> onEmptyCrl(kv, c -> set.apply(c, "20250101000000+0800")));
        }

        t.on("XCRLSetIssuerX(long,String)")
            .each("CRL", f.handles(), 5005, h -> kv.XCRLSetIssuerX(h, "CN=a"))
            .fails("certificate", 5006, () -> kv.XCRLSetIssuerX(f.cert, "CN=a"))
            .fails("null", 5005, () -> onEmptyCrl(kv, c -> kv.XCRLSetIssuerX(c, (String) null)))
            .fails("1 MiB", 5045, () -> onEmptyCrl(kv, c -> kv.XCRLSetIssuerX(c, "CN=" + MIB_TEXT)))
            .fails("NUL in the name", 5045, () -> onEmptyCrl(kv, c -> kv.XCRLSetIssuerX(c, "CN=a\u0000b")))
            .gives("U+20000 reads back", 0, text(WIDE_NAME_OUT), () -> onEmptyCrl(kv, c -> {
                kv.XCRLSetIssuerX(c, WIDE_NAME);
                return kv.XCRLGetIssuerX(c, 0);
            }));
        t.on("XCRLSetIssuerX(long,long)")
            .each("CRL", f.handles(), 5005, h -> kv.XCRLSetIssuerX(h, f.cert))
            .each("certificate", f.handles(), 5005, h -> onEmptyCrl(kv, c -> kv.XCRLSetIssuerX(c, h)))
            .fails("request as certificate", 5006, () -> onEmptyCrl(kv, c -> kv.XCRLSetIssuerX(c, f.req)))
            .gives("the fixture", 0, 0, () -> onEmptyCrl(kv, c -> kv.XCRLSetIssuerX(c, f.cert)));

        Object[] akid = {new byte[] {1, 2}, "DNS=a.example", "01"};
        t.on("XCRLSetAuthorityKeyIdentifierX")
            .each("CRL", f.handles(), 5005, h -> kv.XCRLSetAuthorityKeyIdentifierX(h, akid, false))
            .fails("certificate", 5006, () -> kv.XCRLSetAuthorityKeyIdentifierX(f.cert, akid, false))
            .gives("null parts", 0, 0, () -> onEmptyCrl(kv, c -> kv.XCRLSetAuthorityKeyIdentifierX(c, null, false)))
            .gives("parts of the wrong classes count as absent", 0, 0,
                   () -> onEmptyCrl(kv, c -> kv.XCRLSetAuthorityKeyIdentifierX(c, new Object[] {"x", new byte[1], 3}, false)))
            .gives("a String[] array", 0, 0,
                   () -> onEmptyCrl(kv, c -> kv.XCRLSetAuthorityKeyIdentifierX(c, new String[] {"a", "DNS=b"}, false)))
            .gives("1 MiB key identifier, extra parts", 0, 0,
                   () -> onEmptyCrl(kv, c -> kv.XCRLSetAuthorityKeyIdentifierX(c, new Object[] {MIB, null, null, 4}, false)))
            .fails("bad issuer text", 5045,
                   () -> onEmptyCrl(kv, c -> kv.XCRLSetAuthorityKeyIdentifierX(c, new Object[] {null, "NOPE=" + BAD_UTF16}, false)))
            .fails("bad serial", 5045,
                   () -> onEmptyCrl(kv, c -> kv.XCRLSetAuthorityKeyIdentifierX(c, new Object[] {null, null, "xyz"}, false)));
        t.on("XCRLSetCRLNumberX")
            .each("CRL", f.handles(), 5005, h -> kv.XCRLSetCRLNumberX(h, new byte[] {1}, false))
            .fails("certificate", 5006, () -> kv.XCRLSetCRLNumberX(f.cert, new byte[] {1}, false))
            .gives("null is zero", 0, 0, () -> onEmptyCrl(kv, c -> kv.XCRLSetCRLNumberX(c, null, false)))
            .gives("1 MiB of zeros is zero", 0, new byte[] {0}, () -> onEmptyCrl(kv, c -> {
                kv.XCRLSetCRLNumberX(c, MIB, false);
                return kv.XCRLGetCRLNumberX(c).value;
            }))
            .gives("1 MiB of ones", 0, 0, () -> onEmptyCrl(kv, c -> kv.XCRLSetCRLNumberX(c, HostileEngineRows.ones(1 << 20), true)));
        t.on("XCRLSortRevoked")
            .each("CRL", f.handles(), 5005, h -> kv.XCRLSortRevoked(h, 0))
            .fails("certificate", 5006, () -> kv.XCRLSortRevoked(f.cert, 0))
            .gives("empty", 0, 0, () -> onEmptyCrl(kv, c -> kv.XCRLSortRevoked(c, 0)))
            .gives("int MIN", 0, 0, () -> onNewCrl(kv, c -> kv.XCRLSortRevoked(c, Integer.MIN_VALUE)));

        t.on("XCRLAddRevokedX(long,String,String,int)")
            .each("CRL", f.handles(), 5005, h -> kv.XCRLAddRevokedX(h, "01", DATE, 0))
            .fails("certificate", 5006, () -> kv.XCRLAddRevokedX(f.cert, "01", DATE, 0))
            .fails("null serial", 5005, () -> onEmptyCrl(kv, c -> kv.XCRLAddRevokedX(c, (String) null, DATE, 0)))
            .fails("null date", 5005, () -> onEmptyCrl(kv, c -> kv.XCRLAddRevokedX(c, "01", null, 0)))
            .fails("reason 7", 5005, () -> onEmptyCrl(kv, c -> kv.XCRLAddRevokedX(c, "01", DATE, 7)))
            .fails("reason 5027", 5005, () -> onEmptyCrl(kv, c -> kv.XCRLAddRevokedX(c, "01", DATE, 5027)))
            .fails("reason MIN", 5005, () -> onEmptyCrl(kv, c -> kv.XCRLAddRevokedX(c, "01", DATE, Integer.MIN_VALUE)))
            .fails("reason MAX", 5005, () -> onEmptyCrl(kv, c -> kv.XCRLAddRevokedX(c, "01", DATE, Integer.MAX_VALUE)))
            .fails("not hexadecimal", 5045, () -> onEmptyCrl(kv, c -> kv.XCRLAddRevokedX(c, "0x1", DATE, 0)))
            .fails("unpaired surrogates", 5045, () -> onEmptyCrl(kv, c -> kv.XCRLAddRevokedX(c, "\uD800", DATE, 0)))
            .fails("2049 digits", 5003, () -> onEmptyCrl(kv, c -> kv.XCRLAddRevokedX(c, "7F".repeat(1024) + "1", DATE, 0)))
            .fails("1 MiB serial", 5003, () -> onEmptyCrl(kv, c -> kv.XCRLAddRevokedX(c, MIB_TEXT, DATE, 0)))
            .fails("1 MiB date", 5045, () -> onEmptyCrl(kv, c -> kv.XCRLAddRevokedX(c, "01", MIB_TEXT, 0)))
            .gives("2048 digits, code 5028", 0, 0,
                   () -> onEmptyCrl(kv, c -> kv.XCRLAddRevokedX(c, "7F".repeat(1024), DATE, 5028)));
        t.on("XCRLAddRevokedX(long,long,String,int)")
            .each("CRL", f.handles(), 5005, h -> kv.XCRLAddRevokedX(h, f.cert, DATE, 0))
            .each("certificate", f.handles(), 5005, h -> onEmptyCrl(kv, c -> kv.XCRLAddRevokedX(c, h, DATE, 0)))
            .fails("request as certificate", 5006, () -> onEmptyCrl(kv, c -> kv.XCRLAddRevokedX(c, f.req, DATE, 0)))
            .fails("null date", 5005, () -> onEmptyCrl(kv, c -> kv.XCRLAddRevokedX(c, f.cert, null, 0)))
            .fails("reason -1", 5005, () -> onEmptyCrl(kv, c -> kv.XCRLAddRevokedX(c, f.cert, DATE, -1)))
            .gives("the fixture", 0, 0, () -> onEmptyCrl(kv, c -> kv.XCRLAddRevokedX(c, f.cert, DATE, 1)));
        t.on("XCRLRevokedCountX")
            .each("CRL", f.handles(), 5005, kv::XCRLRevokedCountX)
            .fails("certificate", 5006, () -> kv.XCRLRevokedCountX(f.cert))
            .gives("empty", 0, 0, () -> onEmptyCrl(kv, kv::XCRLRevokedCountX))
            .gives("two", 0, 2, () -> onNewCrl(kv, kv::XCRLRevokedCountX));

        t.on("XCRLGetCRLNumberX")
            .each("CRL", f.handles(), 5005, kv::XCRLGetCRLNumberX)
            .fails("certificate", 5006, () -> kv.XCRLGetCRLNumberX(f.cert))
            .fails("none", 5050, () -> onNewCrl(kv, kv::XCRLGetCRLNumberX));
        t.on("XCRLGetAuthorityKeyIdentifierX")
            .each("CRL", f.handles(), 5005, kv::XCRLGetAuthorityKeyIdentifierX)
            .fails("certificate", 5006, () -> kv.XCRLGetAuthorityKeyIdentifierX(f.cert))
            .fails("none", 5050, () -> onNewCrl(kv, kv::XCRLGetAuthorityKeyIdentifierX))
            .gives("all parts", 0, SOME, () -> onNewCrl(kv, c -> {
                kv.XCRLSetAuthorityKeyIdentifierX(c, akid, false);
                return kv.XCRLGetAuthorityKeyIdentifierX(c);
            }));
        t.on("XCRLGetRevokedInfoX")
            .each("CRL", f.handles(), 5005, h -> kv.XCRLGetRevokedInfoX(h, 0))
            .fails("certificate", 5006, () -> kv.XCRLGetRevokedInfoX(f.cert, 0))
            .fails("index -1", 5001, () -> onNewCrl(kv, c -> kv.XCRLGetRevokedInfoX(c, -1)))
            .fails("index MIN", 5001, () -> onNewCrl(kv, c -> kv.XCRLGetRevokedInfoX(c, Integer.MIN_VALUE)))
            .fails("index MAX", 5001, () -> onNewCrl(kv, c -> kv.XCRLGetRevokedInfoX(c, Integer.MAX_VALUE)))
            .fails("index = count", 5001, () -> onNewCrl(kv, c -> kv.XCRLGetRevokedInfoX(c, 2)))
            .fails("empty CRL", 5001, () -> onEmptyCrl(kv, c -> kv.XCRLGetRevokedInfoX(c, 0)))
            .gives("the second entry", 0, (Predicate<Object>) r -> ((X509Revoked) r).reason == 5021,
                   () -> onNewCrl(kv, c -> kv.XCRLGetRevokedInfoX(c, 1)));
        t.on("XCRLRevokedX(long,String)")
            .each("CRL", f.handles(), 5005, h -> kv.XCRLRevokedX(h, "0A"))
            .fails("certificate", 5006, () -> kv.XCRLRevokedX(f.cert, "0A"))
            .fails("null serial", 5005, () -> onNewCrl(kv, c -> kv.XCRLRevokedX(c, (String) null)))
            .fails("not hexadecimal", 5045, () -> onNewCrl(kv, c -> kv.XCRLRevokedX(c, "0G")))
            .fails("unpaired surrogates", 5045, () -> onNewCrl(kv, c -> kv.XCRLRevokedX(c, "0\uDC00")))
            .fails("1 MiB serial", 5003, () -> onNewCrl(kv, c -> kv.XCRLRevokedX(c, MIB_TEXT)))
            .gives("not listed", 0, null, () -> onNewCrl(kv, c -> kv.XCRLRevokedX(c, "0C")))
            .gives("leading zeros, sorted", 0, (Predicate<Object>) r -> ((X509Revoked) r).serialNumber.length == 1,
                   () -> onNewCrl(kv, c -> {
                       kv.XCRLSortRevoked(c, 0);
                       return kv.XCRLRevokedX(c, "0000000B");
                   }));
        t.on("XCRLRevokedX(long,long)")
            .each("CRL", f.handles(), 5005, h -> kv.XCRLRevokedX(h, f.cert))
            .each("certificate", f.handles(), 5005, h -> onNewCrl(kv, c -> kv.XCRLRevokedX(c, h)))
            .fails("request as certificate", 5006, () -> onNewCrl(kv, c -> kv.XCRLRevokedX(c, f.req)))
            .gives("not listed", 0, null, () -> onNewCrl(kv, c -> kv.XCRLRevokedX(c, f.cert)));
    }

    interface LongFunctionOf {
        int apply(long handle, String text);
    }
}
