package com.kestrova.crypto.test;

import static com.kestrova.crypto.test.HostileFixture.BAD_UTF16;
import static com.kestrova.crypto.test.HostileFixture.MIB;
import static com.kestrova.crypto.test.HostileFixture.MIB_TEXT;
import static com.kestrova.crypto.test.HostileFixture.MSG;

import com.kestrova.crypto.KVTokvault;
import java.util.Base64;
import java.util.function.LongFunction;

/** Hostile rows of the PKCS#7 container, verification and certificate-store methods. */
final class HostileStoreRows {
    private HostileStoreRows() {}

    /** Runs op on a new engine handle h and releases h. */
    static Object onFresh(KVTokvault kv, long h, LongFunction<Object> op) {
        try {
            return op.apply(h);
        } finally {
            kv.XFreeHandleX(h);
        }
    }

    static void pkcs7(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;

        t.on("XPKCS7CreateX").gives("no arguments", 0, f.handle, kv::XPKCS7CreateX);

        t.on("XPKCS7AddCertificateX")
            .each("pkcs7", f.handles(), 5005, h -> kv.XPKCS7AddCertificateX(h, f.cert))
            .each("certificate", f.handles(), 5005, h -> onFresh(kv, kv.XPKCS7CreateX(), p -> kv.XPKCS7AddCertificateX(p, h)))
            .fails("key as certificate", 5006, () -> onFresh(kv, kv.XPKCS7CreateX(), p -> kv.XPKCS7AddCertificateX(p, f.pub)))
            .fails("certificate as pkcs7", 5006, () -> kv.XPKCS7AddCertificateX(f.cert, f.cert))
            .fails("signer info as pkcs7", 5006, () -> kv.XPKCS7AddCertificateX(f.signerInfo, f.cert));

        t.on("XPKCS7GetCertCountX")
            .each("pkcs7", f.handles(), 5005, kv::XPKCS7GetCertCountX)
            .fails("certificate", 5006, () -> kv.XPKCS7GetCertCountX(f.cert))
            .gives("signed data", 0, 1, () -> kv.XPKCS7GetCertCountX(f.p7));

        t.on("XPKCS7GetCertX")
            .each("pkcs7", f.handles(), 5005, h -> kv.XPKCS7GetCertX(h, 0))
            .fails("request", 5006, () -> kv.XPKCS7GetCertX(f.req, 0))
            .fails("index -1", 5005, () -> kv.XPKCS7GetCertX(f.p7, -1))
            .fails("index = count", 5005, () -> kv.XPKCS7GetCertX(f.p7, 1))
            .fails("index MIN", 5005, () -> kv.XPKCS7GetCertX(f.p7, Integer.MIN_VALUE))
            .fails("empty pkcs7", 5005, () -> onFresh(kv, kv.XPKCS7CreateX(), p -> kv.XPKCS7GetCertX(p, 0)))
            .gives("index 0", 0, f.handle, () -> kv.XPKCS7GetCertX(f.p7, 0));

        t.on("XPKCS7GetUserCertificateX")
            .each("pkcs7", f.handles(), 5005, kv::XPKCS7GetUserCertificateX)
            .fails("private key", 5006, () -> kv.XPKCS7GetUserCertificateX(f.priv))
            .fails("empty pkcs7", 5042, () -> onFresh(kv, kv.XPKCS7CreateX(), kv::XPKCS7GetUserCertificateX))
            .gives("signed data", 0, f.handle, () -> kv.XPKCS7GetUserCertificateX(f.p7));

        t.on("XPKCS7GetSignerInfoCountX")
            .each("pkcs7", f.handles(), 5005, kv::XPKCS7GetSignerInfoCountX)
            .fails("signer info", 5006, () -> kv.XPKCS7GetSignerInfoCountX(f.signerInfo))
            .gives("empty pkcs7", 0, 0, () -> onFresh(kv, kv.XPKCS7CreateX(), kv::XPKCS7GetSignerInfoCountX))
            .gives("signed data", 0, 1, () -> kv.XPKCS7GetSignerInfoCountX(f.p7));

        t.on("XPKCS7GetSignerInfoX")
            .each("pkcs7", f.handles(), 5005, h -> kv.XPKCS7GetSignerInfoX(h, 0))
            .fails("index -1", 5035, () -> kv.XPKCS7GetSignerInfoX(f.p7, -1))
            .fails("index = count", 5035, () -> kv.XPKCS7GetSignerInfoX(f.p7, 1))
            .fails("index MAX", 5035, () -> kv.XPKCS7GetSignerInfoX(f.p7, Integer.MAX_VALUE))
            .gives("index 0", 0, f.handle, () -> kv.XPKCS7GetSignerInfoX(f.p7, 0));

        t.on("XPKCS7GetSignerCertificateX")
            .each("pkcs7", f.handles(), 5005, h -> kv.XPKCS7GetSignerCertificateX(h, 0))
            .fails("certificate", 5006, () -> kv.XPKCS7GetSignerCertificateX(f.cert, 0))
            .fails("index -1", 5042, () -> kv.XPKCS7GetSignerCertificateX(f.p7, -1))
            .fails("index MIN", 5042, () -> kv.XPKCS7GetSignerCertificateX(f.p7, Integer.MIN_VALUE))
            .gives("index 0", 0, f.handle, () -> kv.XPKCS7GetSignerCertificateX(f.p7, 0));

        t.on("XPKCS7GetCertChainX")
            .each("pkcs7", f.handles(), 5005, kv::XPKCS7GetCertChainX)
            .fails("public key", 5006, () -> kv.XPKCS7GetCertChainX(f.pub))
            .gives("signed data", 0, f.handle, () -> kv.XPKCS7GetCertChainX(f.p7));

        t.on("XPKCS7GetContentX")
            .each("pkcs7", f.handles(), 5005, kv::XPKCS7GetContentX)
            .fails("certificate", 5006, () -> kv.XPKCS7GetContentX(f.cert))
            .gives("signed data", 0, MSG, () -> kv.XPKCS7GetContentX(f.p7));
    }

    /** Verifies the fixture's signed data with the output fields first set to v; the fields' kinds survive. */
    static Object verifyOver(KVTokvault kv, HostileFixture f, long v) {
        KVTokvault k = new KVTokvault();
        k.hSignerCert = v;
        k.hSignerInfo = v;
        int rc = k.XPKCS7VerifyX(f.store, f.p7, MSG, null, 0, 0, 0);
        kv.ErrorCode = k.ErrorCode;
        kv.XFreeHandleX(k.hSignerCert);
        kv.XFreeHandleX(k.hSignerInfo);
        return rc;
    }

    static void verify(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;
        String text = Base64.getEncoder().encodeToString(f.p7Der);

        t.on("XPKCS7VerifyX")
            .eachGives("store (none: no chain)", f.handles(), 0, 0, h -> kv.XPKCS7VerifyX(h, f.p7, MSG, null, 0, 0, 0))
            .each("pkcs7", f.handles(), 5005, h -> kv.XPKCS7VerifyX(f.store, h, MSG, null, 0, 0, 0))
            .eachGives("output fields", f.handles(), 0, 0, v -> verifyOver(kv, f, v))
            .fails("certificate as pkcs7", 5006, () -> kv.XPKCS7VerifyX(f.store, f.cert, MSG, null, 0, 0, 0))
            .gives("null content is the embedded one", 0, 0, () -> kv.XPKCS7VerifyX(f.store, f.p7, null, null, 0, 0, 0))
            .fails("other content", 5037, () -> kv.XPKCS7VerifyX(f.store, f.p7, MIB, null, 0, 0, 0))
            .fails("criteria not met", 5014, () -> kv.XPKCS7VerifyX(f.store, f.p7, MSG, "CN=other", 0, 0, 0))
            .fails("malformed criteria", 5014, () -> kv.XPKCS7VerifyX(f.store, f.p7, MSG, "CN", 0, 0, 0))
            .fails("1 MiB criteria", 5014, () -> kv.XPKCS7VerifyX(f.store, f.p7, MSG, MIB_TEXT, 0, 0, 0))
            .fails("unpaired surrogates in criteria", 5014, () -> kv.XPKCS7VerifyX(f.store, f.p7, MSG, BAD_UTF16, 0, 0, 0))
            .fails("signer -1", 5001, () -> kv.XPKCS7VerifyX(f.store, f.p7, MSG, null, -1, 0, 0))
            .fails("signer 1", 5001, () -> kv.XPKCS7VerifyX(f.store, f.p7, MSG, null, 1, 0, 0))
            .fails("signer MAX with criteria", 5042, () -> kv.XPKCS7VerifyX(f.store, f.p7, MSG, "", Integer.MAX_VALUE, 0, 0))
            .each("store, with the chain: self-signed untrusted", f.handles(), 5001, h -> kv.XPKCS7VerifyX(h, f.p7, MSG, null, 0, 1, 0))
            .fails("time 1, with the chain", 5012, () -> kv.XPKCS7VerifyX(f.store, f.p7, MSG, null, 0, 1, 1))
            .fails("time MAX, with the chain", 5011, () -> kv.XPKCS7VerifyX(f.store, f.p7, MSG, null, 0, 1, Integer.MAX_VALUE))
            .gives("time MIN is now", 0, 0, () -> kv.XPKCS7VerifyX(f.store, f.p7, MSG, null, 0, 1, Integer.MIN_VALUE))
            .gives("time without the chain", 0, 0, () -> kv.XPKCS7VerifyX(f.store, f.p7, MSG, null, 0, 0, 1))
            .fails("flags -1: CRLs wanted", 5032, () -> kv.XPKCS7VerifyX(f.store, f.p7, MSG, null, 0, -1, 0))
            .fails("empty pkcs7: detached, no content", 5051, () -> onFresh(kv, kv.XPKCS7CreateX(), p -> kv.XPKCS7VerifyX(f.store, p, MSG, null, 0, 0, 0)));

        t.on("PKCS7VerifyX")
            .eachGives("store (none: no chain)", f.handles(), 0, 0, h -> kv.PKCS7VerifyX(h, text, MSG, null, 0, 0, 0))
            .fails("null text", 5005, () -> kv.PKCS7VerifyX(f.store, null, MSG, null, 0, 0, 0))
            .fails("bad Base64", 5008, () -> kv.PKCS7VerifyX(f.store, "QQ==QUJD", MSG, null, 0, 0, 0))
            .fails("1 MiB of Base64", 5042, () -> kv.PKCS7VerifyX(f.store, MIB_TEXT, MSG, null, 0, 0, 0))
            .fails("unpaired surrogates", 5008, () -> kv.PKCS7VerifyX(f.store, BAD_UTF16, MSG, null, 0, 0, 0))
            .fails("a certificate's text", 5008, () -> kv.PKCS7VerifyX(f.store, f.certPem, MSG, null, 0, 0, 0))
            .fails("other content", 5037, () -> kv.PKCS7VerifyX(f.store, text, new byte[0], null, 0, 0, 0))
            .gives("every key usage (none in the certificate)", 0, 0, () -> kv.PKCS7VerifyX(f.store, text, MSG, null, 0, -1, 0))
            .fails("null content", 5005, () -> kv.PKCS7VerifyX(f.store, text, null, "", 0, 0, 0))
            .fails("time MAX, with the chain", 5011, () -> kv.PKCS7VerifyX(f.store, text, MSG, "", 1, 0, Integer.MAX_VALUE));
    }

    static void stores(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;

        t.on("XLoadStoreX")
            .gives("nulls: an empty store", 0, f.handle, () -> kv.XLoadStoreX(null, null))
            .fails("1 MiB of noise", 5040, () -> kv.XLoadStoreX(MIB_TEXT, MIB_TEXT))
            .fails("1 MiB of noise as CRLs", 5041, () -> kv.XLoadStoreX(f.certPem, MIB_TEXT))
            .fails("unpaired surrogates", 5040, () -> kv.XLoadStoreX(BAD_UTF16, null))
            .fails("a broken PEM", 5040, () -> kv.XLoadStoreX(f.certPem.replace('M', '*'), null))
            .fails("a PEM without its END line", 5040, () -> kv.XLoadStoreX(f.certPem.substring(0, 200), null))
            // A later broken block fails the load too: no trust anchor is dropped silently.
            .fails("a broken second block", 5040,
                   () -> kv.XLoadStoreX(f.certPem + f.certPem.substring(0, 200), null));

        t.on("XAddCertToStoreX")
            .each("store", f.handles(), 5005, h -> kv.XAddCertToStoreX(h, f.cert))
            .each("certificate", f.handles(), 5005, h -> onFresh(kv, kv.XLoadStoreX(null, null), s -> kv.XAddCertToStoreX(s, h)))
            .fails("certificate as store", 5006, () -> kv.XAddCertToStoreX(f.cert, f.cert))
            .fails("request as certificate", 5006, () -> kv.XAddCertToStoreX(f.store, f.req))
            .gives("the certificate moves in", 5005, 5005, () -> onFresh(kv, f.decode(1, f.certDer), c -> {
                kv.XAddCertToStoreX(f.store, c);
                return kv.XCertGetSerialNumberX(c, 0) == null ? kv.ErrorCode : 0;
            }));

        t.on("XAddCRLToStoreX")
            .each("store", f.handles(), 5005, h -> kv.XAddCRLToStoreX(h, f.cert))
            .each("CRL", f.handles(), 5005, h -> kv.XAddCRLToStoreX(f.store, h))
            .fails("certificate as CRL", 5006, () -> kv.XAddCRLToStoreX(f.store, f.cert))
            .fails("pkcs7 as store", 5006, () -> kv.XAddCRLToStoreX(f.p7, f.cert));

        t.on("XVerifyCertChainX")
            .each("certificate", f.handles(), 5005, h -> kv.XVerifyCertChainX(h, f.store, 0, 0))
            .each("store", f.handles(), 5005, h -> kv.XVerifyCertChainX(f.cert, h, 0, 0))
            .fails("store as certificate", 5006, () -> kv.XVerifyCertChainX(f.store, f.store, 0, 0))
            .gives("flags -1, no CRL", 5032, 5032, () -> kv.XVerifyCertChainX(f.cert, f.store, -1, 0))
            .gives("time MIN is now", 0, 0, () -> kv.XVerifyCertChainX(f.cert, f.store, 0, Integer.MIN_VALUE))
            .gives("self-signed in its store", 0, 0, () -> kv.XVerifyCertChainX(f.cert, f.store, 0, 0));

        t.on("XValidateCertificateX")
            .each("certificate", f.handles(), 5005, h -> kv.XValidateCertificateX(h, null, 0))
            .fails("store as certificate", 5006, () -> kv.XValidateCertificateX(f.store, null, 0))
            .fails("malformed criteria", 5014, () -> kv.XValidateCertificateX(f.cert, "\n\n", 0))
            .fails("1 MiB criteria", 5014, () -> kv.XValidateCertificateX(f.cert, "CN=" + MIB_TEXT, 0))
            .fails("unknown attribute", 5014, () -> kv.XValidateCertificateX(f.cert, "NOPE=x", 0))
            .fails("unpaired surrogates", 5014, () -> kv.XValidateCertificateX(f.cert, BAD_UTF16, 0))
            .gives("time MAX: expired", 5011, 5011, () -> kv.XValidateCertificateX(f.cert, null, Integer.MAX_VALUE))
            .gives("time -1: no validity check", 0, 0, () -> kv.XValidateCertificateX(f.cert, "CN=hostile", -1))
            .gives("serial list", 0, 0, () -> kv.XValidateCertificateX(f.cert, "SN!=" + "00;".repeat(300) + "zz", 0));
    }
}
