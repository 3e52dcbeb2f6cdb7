package com.kestrova.crypto.test;

import static com.kestrova.crypto.test.HostileFixture.BAD_UTF16;
import static com.kestrova.crypto.test.HostileFixture.MIB;
import static com.kestrova.crypto.test.HostileFixture.MIB_TEXT;
import static com.kestrova.crypto.test.HostileFixture.text;
import static com.kestrova.crypto.test.HostileTable.SOME;

import com.kestrova.crypto.KVTokvault;
import java.util.function.LongFunction;
import java.util.function.Predicate;

/** Hostile rows of the certificate-request and certificate methods. */
final class HostileCertRows {
    private HostileCertRows() {}

    /** U+20000 (a surrogate pair in Java), then two BMP ideographs. */
    static final String WIDE_NAME = "C=TW\nCN=\uD840\uDC00\u5927\u6587";
    /** The same name as the getters write it: entries joined by CR LF. */
    static final String WIDE_NAME_OUT = WIDE_NAME.replace("\n", "\r\n");
    static final String MIB_NAME = "CN=" + MIB_TEXT;

    /** Runs op on a new certificate and releases it. */
    static Object onNew(KVTokvault kv, LongFunction<Object> op) {
        long c = kv.XCertficiateCreateX();
        try {
            return op.apply(c);
        } finally {
            kv.XFreeHandleX(c);
        }
    }

    static Object onNewRequest(KVTokvault kv, LongFunction<Object> op) {
        long r = kv.XCertReqCreateX();
        try {
            return op.apply(r);
        } finally {
            kv.XFreeHandleX(r);
        }
    }

    static void requests(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;
        Predicate<Object> handle = f.handle;

        t.on("XCryptGenerateCertRequestX")
            .each("private key", f.handles(), 5005, h -> kv.XCryptGenerateCertRequestX(h, f.pub, "CN=a", 0))
            .eachGives("public key (derived instead)", f.handles(), 0, handle,
                       h -> kv.XCryptGenerateCertRequestX(f.priv, h, "CN=a", 0))
            .fails("keys swapped", 5006, () -> kv.XCryptGenerateCertRequestX(f.pub, f.priv, "CN=a", 0))
            .fails("certificate as public key", 5006, () -> kv.XCryptGenerateCertRequestX(f.priv, f.cert, "CN=a", 0))
            .gives("null subject is an empty name", 0, handle, () -> kv.XCryptGenerateCertRequestX(f.priv, f.pub, null, 0))
            .fails("subject without =", 5045, () -> kv.XCryptGenerateCertRequestX(f.priv, f.pub, "CN", 0))
            .fails("1 MiB subject", 5045, () -> kv.XCryptGenerateCertRequestX(f.priv, f.pub, MIB_NAME, 0))
            .gives("unpaired surrogates", 0, handle, () -> kv.XCryptGenerateCertRequestX(f.priv, f.pub, BAD_UTF16, 0))
            .fails("NUL in the subject", 5045, () -> kv.XCryptGenerateCertRequestX(f.priv, f.pub, "CN=a\u0000b", 0))
            .gives("flags -1 (unsigned)", 0, handle, () -> kv.XCryptGenerateCertRequestX(f.priv, f.pub, "CN=a", -1));

        t.on("KVXCryptGenerateCertRequestX")
            .each("private key", f.handles(), 5005, h -> kv.KVXCryptGenerateCertRequestX(h, f.pub, "CN=a", 0))
            .gives("null subject is an empty name", 0, handle, () -> kv.KVXCryptGenerateCertRequestX(f.priv, f.pub, null, 0))
            .fails("1 MiB subject", 5045, () -> kv.KVXCryptGenerateCertRequestX(f.priv, f.pub, MIB_NAME, 0))
            .fails("unsigned without keys", 5005, () -> kv.KVXCryptGenerateCertRequestX(0, 0, "CN=a", 1));

        t.on("XCryptGenerateCertRequest2X")
            .each("private key", f.handles(), 5005, h -> kv.XCryptGenerateCertRequest2X(h, f.pub, "CN=a", 0, 4))
            .fails("hash 7", 5061, () -> kv.XCryptGenerateCertRequest2X(f.priv, f.pub, "CN=a", 0, 7))
            .fails("hash -1", 5061, () -> kv.XCryptGenerateCertRequest2X(f.priv, f.pub, "CN=a", 0, -1))
            .gives("hash 20 is index 4", 0, handle, () -> kv.XCryptGenerateCertRequest2X(f.priv, f.pub, "CN=a", 0, 20));

        t.on("KVXCryptGenerateCertRequest2X")
            .each("private key", f.handles(), 5005, h -> kv.KVXCryptGenerateCertRequest2X(h, f.pub, "CN=a", 0, 4))
            .gives("hash MIN is index 0", 0, handle, () -> kv.KVXCryptGenerateCertRequest2X(f.priv, f.pub, "CN=a", 0, Integer.MIN_VALUE))
            .fails("hash 15", 5061, () -> kv.KVXCryptGenerateCertRequest2X(f.priv, f.pub, "CN=a", 0, 15))
            .fails("subject with bad characters", 5045, () -> kv.KVXCryptGenerateCertRequest2X(f.priv, f.pub, "XX=1", 0, 4));

        t.on("XCertReqCreateX").gives("no arguments", 0, handle, kv::XCertReqCreateX);

        t.on("XCertReqSetSubjectX")
            .each("request", f.handles(), 5005, h -> kv.XCertReqSetSubjectX(h, "CN=a"))
            .fails("certificate", 5006, () -> kv.XCertReqSetSubjectX(f.cert, "CN=a"))
            .gives("null subject is an empty name", 0, 0, () -> onNewRequest(kv, r -> kv.XCertReqSetSubjectX(r, null)))
            .fails("unpaired surrogates in a key", 5045, () -> onNewRequest(kv, r -> kv.XCertReqSetSubjectX(r, "\uD800=a")))
            .fails("1 MiB subject", 5045, () -> onNewRequest(kv, r -> kv.XCertReqSetSubjectX(r, MIB_NAME)))
            .gives("U+20000 reads back", 0, text(WIDE_NAME_OUT), () -> onNewRequest(kv, r -> {
                kv.XCertReqSetSubjectX(r, WIDE_NAME);
                return kv.XCertReqGetSubjectX(r, 0);
            }));

        t.on("XCertReqSetPublicKeyX")
            .each("request", f.handles(), 5005, h -> kv.XCertReqSetPublicKeyX(h, f.pub))
            .each("key", f.handles(), 5005, h -> onNewRequest(kv, r -> kv.XCertReqSetPublicKeyX(r, h)))
            .fails("certificate as key", 5006, () -> onNewRequest(kv, r -> kv.XCertReqSetPublicKeyX(r, f.cert)))
            .fails("certificate as request", 5006, () -> kv.XCertReqSetPublicKeyX(f.cert, f.pub));

        t.on("XCertReqGetPublicKeyX")
            .each("request", f.handles(), 5005, kv::XCertReqGetPublicKeyX)
            .fails("certificate", 5006, () -> kv.XCertReqGetPublicKeyX(f.cert))
            .fails("request without a key", 5001, () -> onNewRequest(kv, kv::XCertReqGetPublicKeyX))
            .gives("decoded request", 0, handle, () -> kv.XCertReqGetPublicKeyX(f.req));

        t.on("XCertReqGetSubjectX")
            .each("request", f.handles(), 5005, h -> kv.XCertReqGetSubjectX(h, 0))
            .fails("certificate", 5006, () -> kv.XCertReqGetSubjectX(f.cert, 0))
            .gives("format MIN", 0, "CN=request", () -> kv.XCertReqGetSubjectX(f.req, Integer.MIN_VALUE));
    }

    static void certificates(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;
        byte[] bits = {(byte) 0x86};

        t.on("XCertficiateCreateX").gives("no arguments", 0, f.handle, kv::XCertficiateCreateX);

        t.on("XCertSetSerialNumberX")
            .each("certificate", f.handles(), 5005, h -> kv.XCertSetSerialNumberX(h, "01"))
            .fails("request", 5006, () -> kv.XCertSetSerialNumberX(f.req, "01"))
            .fails("null serial", 5005, () -> onNew(kv, c -> kv.XCertSetSerialNumberX(c, null)))
            .fails("not hexadecimal", 5045, () -> onNew(kv, c -> kv.XCertSetSerialNumberX(c, "zz")))
            .fails("unpaired surrogates", 5045, () -> onNew(kv, c -> kv.XCertSetSerialNumberX(c, "\uD800")))
            .gives("2048 digits", 0, 0, () -> onNew(kv, c -> kv.XCertSetSerialNumberX(c, "7F".repeat(1024))))
            .fails("2049 digits", 5003, () -> onNew(kv, c -> kv.XCertSetSerialNumberX(c, "7F".repeat(1024) + "1")))
            .fails("1 MiB serial", 5003, () -> onNew(kv, c -> kv.XCertSetSerialNumberX(c, MIB_TEXT)));

        t.on("XCertSetIssuerX(long,long)")
            .each("certificate", f.handles(), 5005, h -> kv.XCertSetIssuerX(h, f.cert))
            .each("issuer", f.handles(), 5005, h -> onNew(kv, c -> kv.XCertSetIssuerX(c, h)))
            .fails("request as issuer", 5006, () -> onNew(kv, c -> kv.XCertSetIssuerX(c, f.req)))
            .gives("empty certificate as issuer", 0, 0, () -> onNew(kv, c -> onNew(kv, i -> kv.XCertSetIssuerX(c, i))));

        t.on("XCertSetIssuerX(long,String)")
            .each("certificate", f.handles(), 5005, h -> kv.XCertSetIssuerX(h, "CN=a"))
            .fails("null", 5005, () -> onNew(kv, c -> kv.XCertSetIssuerX(c, (String) null)))
            .fails("1 MiB", 5045, () -> onNew(kv, c -> kv.XCertSetIssuerX(c, MIB_NAME)))
            .fails("unknown attribute", 5045, () -> onNew(kv, c -> kv.XCertSetIssuerX(c, "NOPE=a")));

        t.on("XCertSetSubjectX")
            .each("certificate", f.handles(), 5005, h -> kv.XCertSetSubjectX(h, "CN=a"))
            .fails("public key", 5006, () -> kv.XCertSetSubjectX(f.pub, "CN=a"))
            .fails("null", 5005, () -> onNew(kv, c -> kv.XCertSetSubjectX(c, null)))
            .fails("1 MiB", 5045, () -> onNew(kv, c -> kv.XCertSetSubjectX(c, MIB_NAME)))
            .fails("NUL character", 5045, () -> onNew(kv, c -> kv.XCertSetSubjectX(c, "CN=\u0000")))
            .gives("unpaired surrogates", 0, 0, () -> onNew(kv, c -> kv.XCertSetSubjectX(c, BAD_UTF16)))
            .gives("U+20000 reads back", 0, text(WIDE_NAME_OUT), () -> onNew(kv, c -> {
                kv.XCertSetSubjectX(c, WIDE_NAME);
                return kv.XCertGetSubjectX(c, 0);
            }));

        for (String m : new String[] {"XCertSetNotBeforeX", "XCertSetNotAfterX"}) {
            boolean before = m.equals("XCertSetNotBeforeX");
            java.util.function.BiFunction<Long, String, Object> set =
                (c, s) -> before ? kv.XCertSetNotBeforeX(c, s) : kv.XCertSetNotAfterX(c, s);
            t.on(m)
                .each("certificate", f.handles(), 5005, h -> set.apply(h, "20300101000000"))
                .fails("request", 5006, () -> set.apply(f.req, "20300101000000"))
                .fails("null", 5005, () -> onNew(kv, c -> set.apply(c, null)))
                .fails("garbage", 5045, () -> onNew(kv, c -> set.apply(c, "garbage")))
                .fails("month 13", 5045, () -> onNew(kv, c -> set.apply(c, "20301301000000")))
                .fails("1 MiB", 5045, () -> onNew(kv, c -> set.apply(c, MIB_TEXT)))
                .fails("unpaired surrogates", 5045, () -> onNew(kv, c -> set.apply(c, "2030\uD800")));
        }

        t.on("XCertSetPubliccKeyX")
            .each("certificate", f.handles(), 5005, h -> kv.XCertSetPubliccKeyX(h, f.pub))
            .each("key", f.handles(), 5005, h -> onNew(kv, c -> kv.XCertSetPubliccKeyX(c, h)))
            .fails("private key", 5006, () -> onNew(kv, c -> kv.XCertSetPubliccKeyX(c, f.priv)))
            .fails("request as certificate", 5006, () -> kv.XCertSetPubliccKeyX(f.req, f.pub));

        t.on("XCertSetBasicConstraintsX")
            .each("certificate", f.handles(), 5005, h -> kv.XCertSetBasicConstraintsX(h, true, 0, true))
            .fails("request", 5006, () -> kv.XCertSetBasicConstraintsX(f.req, true, 0, true))
            .gives("path length MAX", 0, 0, () -> onNew(kv, c -> kv.XCertSetBasicConstraintsX(c, true, Integer.MAX_VALUE, false)))
            .gives("path length MIN", 0, 0, () -> onNew(kv, c -> kv.XCertSetBasicConstraintsX(c, true, Integer.MIN_VALUE, false)));

        t.on("XCertSetKeyUsageX")
            .each("certificate", f.handles(), 5005, h -> kv.XCertSetKeyUsageX(h, bits, true))
            .gives("null bits", 0, 0, () -> onNew(kv, c -> kv.XCertSetKeyUsageX(c, null, true)))
            .gives("empty bits", 0, 0, () -> onNew(kv, c -> kv.XCertSetKeyUsageX(c, new byte[0], true)))
            .gives("1 MiB of zeros", 0, 0, () -> onNew(kv, c -> kv.XCertSetKeyUsageX(c, MIB, true)))
            .gives("1 MiB of ones", 0, 0xFFFF, () -> onNew(kv, c -> {
                kv.XCertSetKeyUsageX(c, HostileEngineRows.ones(1 << 20), true);
                return kv.XCertGetKeyUsagesX(c);
            }));

        t.on("XCertSetExtendedKeyUsageX")
            .each("certificate", f.handles(), 5005, h -> kv.XCertSetExtendedKeyUsageX(h, bits, false))
            .gives("null mask", 0, 0, () -> onNew(kv, c -> kv.XCertSetExtendedKeyUsageX(c, null, false)))
            .gives("1 MiB of ones", 0, 0, () -> onNew(kv, c -> kv.XCertSetExtendedKeyUsageX(c, HostileEngineRows.ones(1 << 20), false)));

        t.on("XCertSetSubjectKeyIdentifierX")
            .each("certificate", f.handles(), 5005, h -> kv.XCertSetSubjectKeyIdentifierX(h, bits, false))
            .gives("null is empty", 0, 0, () -> onNew(kv, c -> kv.XCertSetSubjectKeyIdentifierX(c, null, false)))
            .gives("1 MiB", 0, 0, () -> onNew(kv, c -> kv.XCertSetSubjectKeyIdentifierX(c, MIB, false)));

        t.on("XCertSetNetscapeCertTypeX")
            .each("certificate", f.handles(), 5005, h -> kv.XCertSetNetscapeCertTypeX(h, bits, false))
            .gives("null", 0, 0, () -> onNew(kv, c -> kv.XCertSetNetscapeCertTypeX(c, null, false)))
            .gives("1 MiB of ones", 0, 0, () -> onNew(kv, c -> kv.XCertSetNetscapeCertTypeX(c, HostileEngineRows.ones(1 << 20), false)));

        Object[] akid = {new byte[] {1, 2}, "DNS=a.example", "01"};
        t.on("XCertSetAuthorityKeyIdentifierX")
            .each("certificate", f.handles(), 5005, h -> kv.XCertSetAuthorityKeyIdentifierX(h, akid, false))
            .gives("null parts", 0, 0, () -> onNew(kv, c -> kv.XCertSetAuthorityKeyIdentifierX(c, null, false)))
            .gives("empty parts", 0, 0, () -> onNew(kv, c -> kv.XCertSetAuthorityKeyIdentifierX(c, new Object[0], false)))
            .fails("parts of the wrong classes", 5005,
                   () -> onNew(kv, c -> kv.XCertSetAuthorityKeyIdentifierX(c, new Object[] {"x", new byte[1], 3}, false)))
            .fails("a String[] array", 5005,
                   () -> onNew(kv, c -> kv.XCertSetAuthorityKeyIdentifierX(c, new String[] {"a", "b"}, false)))
            .gives("1 MiB key identifier, extra parts", 0, 0,
                   () -> onNew(kv, c -> kv.XCertSetAuthorityKeyIdentifierX(c, new Object[] {MIB, null, null, 4, "x"}, false)))
            .fails("bad issuer text", 5045,
                   () -> onNew(kv, c -> kv.XCertSetAuthorityKeyIdentifierX(c, new Object[] {null, "NOPE=" + BAD_UTF16, "01"}, false)))
            .fails("bad serial", 5045,
                   () -> onNew(kv, c -> kv.XCertSetAuthorityKeyIdentifierX(c, new Object[] {null, null, "xyz"}, false)));

        t.on("XCertSetCRLDistributionPointsX")
            .each("certificate", f.handles(), 5005, h -> kv.XCertSetCRLDistributionPointsX(h, "URI=http://a/", false))
            .fails("null", 5005, () -> onNew(kv, c -> kv.XCertSetCRLDistributionPointsX(c, null, false)))
            .fails("no kind", 5045, () -> onNew(kv, c -> kv.XCertSetCRLDistributionPointsX(c, "http://a/", false)))
            .fails("1 MiB", 5045, () -> onNew(kv, c -> kv.XCertSetCRLDistributionPointsX(c, "URI=" + MIB_TEXT, false)))
            .gives("unpaired surrogates in a URI", 0, 0, () -> onNew(kv, c -> kv.XCertSetCRLDistributionPointsX(c, "URI=" + BAD_UTF16, false)))
            .gives("1023 characters", 0, 0, () -> onNew(kv, c -> kv.XCertSetCRLDistributionPointsX(c, "URI=" + "a".repeat(1019), false)))
            .fails("1024 characters", 5045, () -> onNew(kv, c -> kv.XCertSetCRLDistributionPointsX(c, "URI=" + "a".repeat(1020), false)));

        t.on("XCertSetExtensionX")
            .each("certificate", f.handles(), 5005, h -> kv.XCertSetExtensionX(h, "subjectAltName", "DNS=a", false))
            .fails("null name", 5005, () -> onNew(kv, c -> kv.XCertSetExtensionX(c, null, "DNS=a", false)))
            .fails("null value", 5005, () -> onNew(kv, c -> kv.XCertSetExtensionX(c, "subjectAltName", null, false)))
            .fails("unknown name", 5005, () -> onNew(kv, c -> kv.XCertSetExtensionX(c, "noSuchExtension", "x", false)))
            .fails("1 MiB name", 5005, () -> onNew(kv, c -> kv.XCertSetExtensionX(c, MIB_TEXT, "x", false)))
            .fails("name that takes bytes", 5005, () -> onNew(kv, c -> kv.XCertSetExtensionX(c, "keyUsage", "x", false)))
            .fails("1 MiB value", 5045, () -> onNew(kv, c -> kv.XCertSetExtensionX(c, "subjectAltName", MIB_TEXT, false)))
            .gives("U+20000 in a directory name", 0, 0,
                   () -> onNew(kv, c -> kv.XCertSetExtensionX(c, "subjectAltName", "DirName=" + WIDE_NAME, false)))
            .gives("U+20000 in a UPN", 0, 0,
                   () -> onNew(kv, c -> kv.XCertSetExtensionX(c, "subjectAltName", "msUPN=\uD840\uDC00@a\tDNS=a", false)));

        t.on("XCertSetExtensionByOIDX")
            .each("certificate", f.handles(), 5005, h -> kv.XCertSetExtensionByOIDX(h, "1.2.3.4", "0102", false))
            .fails("null identifier", 5005, () -> onNew(kv, c -> kv.XCertSetExtensionByOIDX(c, null, "0102", false)))
            .fails("null value", 5005, () -> onNew(kv, c -> kv.XCertSetExtensionByOIDX(c, "1.2.3.4", null, false)))
            .fails("bad identifier", 5005, () -> onNew(kv, c -> kv.XCertSetExtensionByOIDX(c, "1.2.x", "0102", false)))
            .fails("1 MiB identifier", 5005, () -> onNew(kv, c -> kv.XCertSetExtensionByOIDX(c, MIB_TEXT, "0102", false)))
            .fails("odd hexadecimal", 5001, () -> onNew(kv, c -> kv.XCertSetExtensionByOIDX(c, "1.2.3.4", "010", false)))
            .gives("1 MiB value", 0, 0, () -> onNew(kv, c -> kv.XCertSetExtensionByOIDX(c, "1.2.3.4", MIB_TEXT, false)));

        t.on("XCertGetSerialNumberX")
            .each("certificate", f.handles(), 5005, h -> kv.XCertGetSerialNumberX(h, 0))
            .fails("request", 5006, () -> kv.XCertGetSerialNumberX(f.req, 0))
            .gives("int MIN", 0, SOME, () -> kv.XCertGetSerialNumberX(f.cert, Integer.MIN_VALUE));

        t.on("XCertGetSubjectX")
            .each("certificate", f.handles(), 5005, h -> kv.XCertGetSubjectX(h, 0))
            .fails("request", 5006, () -> kv.XCertGetSubjectX(f.req, 0))
            .gives("format -1", 0, "CN=hostile", () -> kv.XCertGetSubjectX(f.cert, -1));

        t.on("XCertGetIssuerX")
            .each("certificate", f.handles(), 5005, h -> kv.XCertGetIssuerX(h, 0))
            .fails("private key", 5006, () -> kv.XCertGetIssuerX(f.priv, 0))
            .gives("format MAX", 0, "CN=hostile", () -> kv.XCertGetIssuerX(f.cert, Integer.MAX_VALUE));

        t.on("XCertGetNotBeforeX")
            .each("certificate", f.handles(), 5005, h -> kv.XCertGetNotBeforeX(h, 0))
            .fails("request", 5006, () -> kv.XCertGetNotBeforeX(f.req, 0))
            .gives("format MIN", 0, (Predicate<Object>) r -> ((String) r).length() == 19,
                   () -> kv.XCertGetNotBeforeX(f.cert, Integer.MIN_VALUE));

        t.on("XCertGetNotAfterX")
            .each("certificate", f.handles(), 5005, h -> kv.XCertGetNotAfterX(h, 0))
            .fails("public key", 5006, () -> kv.XCertGetNotAfterX(f.pub, 0));

        t.on("XCertGetPublicKeyX")
            .each("certificate", f.handles(), 5005, kv::XCertGetPublicKeyX)
            .fails("request", 5006, () -> kv.XCertGetPublicKeyX(f.req))
            .fails("certificate without a key", 5001, () -> onNew(kv, kv::XCertGetPublicKeyX));

        t.on("XCertGetKeyUsagesX")
            .each("certificate", f.handles(), 5005, kv::XCertGetKeyUsagesX)
            .fails("request", 5006, () -> kv.XCertGetKeyUsagesX(f.req))
            .fails("no key usage", 5050, () -> kv.XCertGetKeyUsagesX(f.cert));

        t.on("XSignObjectX")
            .each("object", f.handles(), 5005, h -> kv.XSignObjectX(h, f.priv, 4))
            .each("key", f.handles(), 5005, h -> onNew(kv, c -> kv.XSignObjectX(c, h, 4)))
            .fails("public key as signer", 5006, () -> onNew(kv, c -> kv.XSignObjectX(c, f.pub, 4)))
            .fails("a key as object", 5006, () -> kv.XSignObjectX(f.pub, f.priv, 4))
            .fails("hash 7", 5061, () -> onNew(kv, c -> kv.XSignObjectX(c, f.priv, 7)))
            .fails("hash -1", 5061, () -> onNew(kv, c -> kv.XSignObjectX(c, f.priv, -1)));

        t.on("XVerifyObjectX")
            .each("object", f.handles(), 5005, h -> kv.XVerifyObjectX(h, f.pub, 0))
            .each("key", f.handles(), 5005, h -> kv.XVerifyObjectX(f.cert, h, 0))
            .fails("private key", 5006, () -> kv.XVerifyObjectX(f.cert, f.priv, 0))
            .fails("a key as object", 5006, () -> kv.XVerifyObjectX(f.priv, f.pub, 0))
            .fails("unsigned certificate", 5036, () -> onNew(kv, c -> kv.XVerifyObjectX(c, f.pub, 0)))
            .gives("self-signed, int MIN", 0, 0, () -> kv.XVerifyObjectX(f.cert, f.pub, Integer.MIN_VALUE));

        byte[] n = kv.XRSAKeyGetModulusX(f.pub);
        t.on("XCheckKeyPairX")
            .each("key", f.handles(), 5005, h -> kv.XCheckKeyPairX(h, f.pub))
            .each("other key", f.handles(), 5005, h -> kv.XCheckKeyPairX(f.priv, h))
            .fails("certificate", 5006, () -> kv.XCheckKeyPairX(f.cert, f.pub))
            .fails("another exponent", 5060, () -> {
                long other = kv.XCreateRSAPublicKeyX(n, new byte[] {3}, 0);
                try {
                    return kv.XCheckKeyPairX(f.priv, other);
                } finally {
                    kv.XFreeHandleX(other);
                }
            })
            .gives("the pair", 0, 0, () -> kv.XCheckKeyPairX(f.priv, f.pub));
    }
}
