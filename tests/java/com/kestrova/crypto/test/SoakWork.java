package com.kestrova.crypto.test;

import static com.kestrova.crypto.test.SoakTest.*;

import com.kestrova.crypto.KVTokvault;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Base64;
import java.util.List;

/**
 * The kinds of work of the soak, each one step of variant v that writes its results into a
 * transcript and checks every code as it goes. Software and token kinds that should give the same
 * bytes write the same transcript, so that the set-up can hold them against each other.
 */
final class SoakWork {
    private SoakWork() {}

    interface Step {
        void run(KVTokvault kv, long session, int v, Transcript t);
    }

    record Kind(String name, Step step) {}

    static final Kind[] KINDS = {
        new Kind("decode", SoakWork::decode),
        new Kind("raw sign", SoakWork::rawSign),
        new Kind("token key", SoakWork::tokenKey),
        new Kind("build", SoakWork::build),
        new Kind("token objects", SoakWork::tokenObjects),
        new Kind("pkcs7 verify", SoakWork::pkcs7Verify),
        new Kind("pkcs7 sign", (kv, s, v, t) -> pkcs7Sign(kv, t, v, goodKey, 0)),
        new Kind("pkcs7 token sign", (kv, s, v, t) -> pkcs7Sign(kv, t, v, 0, s)),
        new Kind("envelope", (kv, s, v, t) -> envelope(kv, t, v, 0)),
        new Kind("token envelope", (kv, s, v, t) -> envelope(kv, t, v, s)),
        new Kind("chain", SoakWork::chain),
        new Kind("pkcs12", SoakWork::pkcs12),
    };

    static byte[] message(int v) {
        return ("soak message " + v).getBytes(StandardCharsets.US_ASCII);
    }

    static void free(KVTokvault kv, long... handles) {
        for (long h : handles) kv.XFreeHandleX(h);
    }

    static void decode(KVTokvault kv, long session, int v, Transcript t) {
        long cert = t.handle("decode certificate", v % 2 == 0 ? kv.XDecodeObjectX(1, certDer, 0)
                                                              : kv.XDecodeObjectX(1, certPem.getBytes(), TEXT_IN));
        t.add("subject", kv.XCertGetSubjectX(cert, 0));
        t.add("issuer", kv.XCertGetIssuerX(cert, 0));
        t.add("serial", kv.XCertGetSerialNumberX(cert, 0));
        t.add("not after", kv.XCertGetNotAfterX(cert, 0));
        t.add("key usage", kv.XCertGetKeyUsagesX(cert));
        t.add("digest", kv.XCertGetDigestX(cert, 1 + v % 6));
        long priv = t.handle("decode private key", kv.XDecodeObjectX(6, privDer, 0));
        long certPub = t.handle("certificate key", kv.XCertGetPublicKeyX(cert));
        t.code("key pair", kv.XCheckKeyPairX(priv, certPub));
        String text = kv.Encode(certDer, "CERTIFICATE");
        t.add("PEM", text);
        t.add("PEM back", Arrays.equals(certDer, kv.Decode(text, "CERTIFICATE")));
        free(kv, cert, priv, certPub);
    }

    static void rawSign(KVTokvault kv, long session, int v, Transcript t) {
        byte[] msg = message(v);
        long priv = t.handle("decode private key", kv.XDecodeObjectX(6, privDer, 0));
        long pub = t.handle("decode public key", kv.XDecodeObjectX(7, pubDer, 0));
        byte[] sig = kv.XPureSignX(priv, msg, SHA256);
        t.add("signature", sig);
        t.code("verify", kv.XPureVerifyX(pub, sig, msg, SHA256));
        t.refused("verify other", 5036, kv.XPureVerifyX(pub, sig, certDer, SHA256));
        t.add("encrypt then decrypt", kv.XPrivateDecryptX(priv, kv.XPublicEncryptX(pub, msg, 1), 0));
        free(kv, priv, pub);
    }

    /** The software key's twin on the token: the same signatures, requests and openings. */
    static void tokenKey(KVTokvault kv, long session, int v, Transcript t) {
        byte[] msg = message(v);
        long tokenKey = t.handle("token key", kv.XTokvaultGetPrivateKeyX(session, "soak", 0));
        long pub = t.handle("decode public key", kv.XDecodeObjectX(7, pubDer, 0));
        byte[] sig = kv.XPureSignX(tokenKey, msg, SHA256);
        t.add("token signature is the software one", Arrays.equals(softSig[v], sig));
        t.add("opened on the token", kv.XPrivateDecryptX(tokenKey, kv.XPublicEncryptX(pub, msg, 1), 0));
        long req = t.handle("token-signed request",
                            kv.XCryptGenerateCertRequest2X(tokenKey, pub, "CN=token " + v, 0, 4));
        t.add("token-signed request", kv.XEncodeObjectX(req, 2, 0));
        t.code("verify request", kv.XVerifyObjectX(req, pub, 0));
        free(kv, tokenKey, pub, req);
    }

    static void build(KVTokvault kv, long session, int v, Transcript t) {
        long cert = t.handle("decode certificate", kv.XDecodeObjectX(1, certDer, 0));
        long priv = t.handle("decode private key", kv.XDecodeObjectX(6, privDer, 0));
        long pub = t.handle("decode public key", kv.XDecodeObjectX(7, pubDer, 0));
        long built = t.handle("create certificate", kv.XCertficiateCreateX());
        t.code("serial", kv.XCertSetSerialNumberX(built, Integer.toHexString(0x1000 + v)));
        t.code("subject", kv.XCertSetSubjectX(built, "C=TW\nCN=soak leaf " + v));
        t.code("issuer", kv.XCertSetIssuerX(built, cert));
        t.code("not before", kv.XCertSetNotBeforeX(built, "260101000000+0000"));
        t.code("not after", kv.XCertSetNotAfterX(built, "20360101000000+0000"));
        t.code("key", kv.XCertSetPubliccKeyX(built, pub));
        t.code("constraints", kv.XCertSetBasicConstraintsX(built, false, -1, true));
        t.code("key usage", kv.XCertSetKeyUsageX(built, new byte[] {(byte) 0x80}, true));
        t.code("alt name", kv.XCertSetExtensionX(built, "subjectAltName", "DNS=soak" + v + ".example", false));
        t.code("sign", kv.XSignObjectX(built, priv, 4));
        t.code("verify built", kv.XVerifyObjectX(built, pub, 0));
        byte[] builtDer = kv.XEncodeObjectX(built, 1, 0);
        t.add("built", builtDer);
        long req = t.handle("request", kv.XCryptGenerateCertRequest2X(priv, 0, "C=TW\nCN=soak request " + v, 0, 4));
        t.add("request", kv.XEncodeObjectX(req, 2, 0));
        t.code("verify request", kv.XVerifyObjectX(req, pub, 0));
        t.add("request subject", kv.XCertReqGetSubjectX(req, 0));
        free(kv, cert, priv, pub, built, req);
    }

    static void tokenObjects(KVTokvault kv, long session, int v, Transcript t) {
        long tokenCert = t.handle("token certificate", kv.XTokvaultGetCertificateX(session, "soak", 0));
        t.add("token certificate is the file's", Arrays.equals(certDer, kv.XEncodeObjectX(tokenCert, 1, 0)));
        kv.XFreeHandleX(tokenCert);
        t.add("random length", kv.P11GetRandomNumberX(session, 16 + v).length);
        t.add("token serial", kv.XP11GetTokenSNX(module));
        int n = kv.P11GetObjectListX(session);
        t.add("objects", n);
        List<String> labels = new ArrayList<>();
        for (int k = 0; k < n; k++)
            labels.add(kv.XP11GetObjectListLabelX(session, kv.pObjectListArray, k) + ":"
                       + kv.XP11GetObjectListObjectTypeX(session, kv.pObjectListArray, k));
        labels.sort(null);
        t.add("labels", String.join(",", labels));
        t.code("release list", kv.XP11ReleaseObjectListX(kv.pObjectListArray, n));
    }

    /** Signed data from openssl, against the shared store: chains with and without CRLs. */
    static void pkcs7Verify(KVTokvault kv, long session, int v, Transcript t) {
        long p7 = t.handle("decode signed data", kv.XDecodeObjectX(4, p7Der, 0));
        t.code("verify signed data", kv.XPKCS7VerifyX(store, p7, SIGNED, "CN=soak", 0, 1, 0));
        t.add("signer", kv.XCertGetSubjectX(kv.hSignerCert, 0));
        t.add("signed content", kv.XPKCS7GetContentX(p7));
        free(kv, p7, kv.hSignerCert, kv.hSignerInfo);
        kv.hSignerCert = kv.hSignerInfo = 0;
        long good = t.handle("decode good", kv.XDecodeObjectX(4, goodP7, 0));
        t.code("verify good with CRLs", kv.XPKCS7VerifyX(store, good, SIGNED, null, 0, 1 | 2, 0));
        t.add("good signer", kv.XCertGetSubjectX(kv.hSignerCert, 0));
        free(kv, good, kv.hSignerCert, kv.hSignerInfo);
        kv.hSignerCert = kv.hSignerInfo = 0;
        t.refused("verify revoked with CRLs", 5021, kv.PKCS7VerifyX(store, revokedP7Text, SIGNED, null, 2, 0, 0));
        t.code("verify revoked without CRLs", kv.PKCS7VerifyX(store, revokedP7Text, SIGNED, null, 1, 0x80, 0));
        t.add("revoked signer", kv.strSignerCert);
    }

    /**
     * Signed data by the chain's good leaf, detached or not, alone and with its chain, verified
     * against the shared store with CRLs. With a session, the key is the token's twin: every
     * signature must be the software one.
     */
    static void pkcs7Sign(KVTokvault kv, Transcript t, int v, long softKey, long session) {
        byte[] msg = message(v);
        int detached = v % 2 == 0 ? 0x4000 : 0;
        long key = session == 0 ? softKey
                                : t.handle("token key", kv.XTokvaultGetPrivateKeyX(session, "good", 0));
        long p7 = t.handle("sign", kv.XPKCS7SignX(goodCert, key, 0, msg, detached, 4));
        t.add("signed", kv.XEncodeObjectX(p7, 4, 0));
        t.code("verify", kv.XPKCS7VerifyX(store, p7, msg, "CN=Leaf good", 0, detached | 1 | 2, 0));
        t.add("signer", kv.XCertGetSubjectX(kv.hSignerCert, 0));
        free(kv, p7, kv.hSignerCert, kv.hSignerInfo);
        kv.hSignerCert = kv.hSignerInfo = 0;
        t.refused("other content", 5037, kv.XPKCS7VerifyX(store, goodP7Handle, msg, null, 0, 1, 0));
        String chained = session == 0
            ? kv.PKCS7SignX(goodPem, goodKeyPem, null, store, msg, detached | 0x200, 0x80, 4)
            : kv.KVP11SignX(session, "good", store, msg, detached | 0x200, 4);
        t.add("signed with chain", Base64.getMimeDecoder().decode(chained));
        t.code("verify with chain", kv.PKCS7VerifyX(store, chained, msg, null, detached | 2, 0x80, 0));
        t.add("signer info", kv.strSignerInfo.replaceAll("\\s", ""));
        if (session != 0) kv.XFreeHandleX(key);
    }

    static final int[] CIPHERS = {0, 1, 2, 4};

    /**
     * Enveloped data for the good leaf, made twice (handle and text forms) and opened; with a
     * session, opened on the token by label and through the token key's handle.
     */
    static void envelope(KVTokvault kv, Transcript t, int v, long session) {
        byte[] msg = message(v);
        int cipher = CIPHERS[v % CIPHERS.length];
        byte[] env = kv.XPKCS7EncryptX(goodCert, msg, cipher);
        t.add("envelope length", env.length);
        String text = kv.PKCS7Encrypt(goodPem, msg, cipher, 0x20);
        t.add("text envelope length", Base64.getMimeDecoder().decode(text).length);
        if (session == 0) {
            t.add("opened", kv.XPKCS7DecryptX(goodCert, goodKey, env, 0));
            t.add("opened text", kv.PKCS7Decrypt(goodPem, goodKeyPem, null, text, 0, 0x20));
            t.fails("opened with another key", 5060, kv.XPKCS7DecryptX(goodCert, soakKey, env, 0) == null);
            return;
        }
        long key = t.handle("token key", kv.XTokvaultGetPrivateKeyX(session, "good", 0));
        t.add("opened", kv.XPKCS7DecryptX(goodCert, key, env, 0));
        kv.XFreeHandleX(key);
        String b64 = Base64.getEncoder().encodeToString(env);
        t.add("opened text", v % 2 == 0 ? kv.KVP11DecryptX(session, "good", text.getBytes(StandardCharsets.US_ASCII), 0)
                                         : kv.P11DecryptX(session, "good", text, 0));
        t.add("opened by label", kv.KVP11DecryptX(session, "good", b64.getBytes(StandardCharsets.US_ASCII), 0));
    }

    record Leaf(String file, int flags, int time, int want) {}

    static final int AFTER = 2051222400;  // 2035-01-01, after the leaves' notAfter

    static final Leaf[] LEAVES = {
        new Leaf("good", 2, 0, 0), new Leaf("keycomp", 2, 0, 5021), new Leaf("keycomp", 0, 0, 0),
        new Leaf("cacomp", 2, 0, 5022), new Leaf("removed", 2, 0, 5028), new Leaf("plain", 2, 0, 5020),
        new Leaf("other", 2, 0, 5032), new Leaf("good", 0, AFTER, 5011),
    };

    /** Chain checks of the chain's leaves against the shared store, with and without CRLs. */
    static void chain(KVTokvault kv, long session, int v, Transcript t) {
        for (int k = 0; k < 2; k++) {
            Leaf c = LEAVES[(v + k * 3) % LEAVES.length];
            long leaf = t.handle("decode " + c.file, kv.XDecodeObjectX(1, leafPem.get(c.file), TEXT_IN));
            String step = c.file + " flags " + c.flags + " at " + c.time;
            if (c.want == 0) t.code(step, kv.XVerifyCertChainX(leaf, store, c.flags, c.time));
            else t.refused(step, c.want, kv.XVerifyCertChainX(leaf, store, c.flags, c.time));
            t.add("leaf", kv.XCertGetSubjectX(leaf, 0));
            kv.XFreeHandleX(leaf);
        }
    }

    /** The good leaf's key and certificate out of PKCS#12 files (modern and legacy forms). */
    static void pkcs12(KVTokvault kv, long session, int v, Transcript t) {
        byte[] pfx = pfxFiles[v % pfxFiles.length];
        long key = t.handle("key", kv.PFX_XGetPrivateKeyX(pfx, "pw", 0));
        long cert = t.handle("certificate", kv.PFX_XGetCertificateX(pfx, "pw", 0));
        t.add("subject", kv.XCertGetSubjectX(cert, 0));
        long pub = t.handle("certificate key", kv.XCertGetPublicKeyX(cert));
        t.code("key pair", kv.XCheckKeyPairX(key, pub));
        t.add("signature", kv.XPureSignX(key, message(v), SHA256));
        if (v % 4 == 0) t.fails("wrong password", 5071, kv.PFX_XGetPrivateKeyX(pfx, "wrong", 0) == 0);
        if (v % 4 == 1) t.fails("second certificate", 5101, kv.PFX_XGetCertificateX(pfx, "pw", 1) == 0);
        free(kv, key, cert, pub);
    }

    /** The results of one step, each checked for a zero code as it is added. */
    static final class Transcript {
        final KVTokvault kv;
        final StringBuilder b = new StringBuilder();

        Transcript(KVTokvault kv) {
            this.kv = kv;
        }

        void check(String step) {
            if (kv.ErrorCode != 0) throw new AssertionError(step + ": ErrorCode " + kv.ErrorCode);
        }

        void add(String step, Object v) {
            check(step);
            if (v == null) throw new AssertionError(step + ": null");
            b.append(step).append('=')
                .append(v instanceof byte[] ? Base64.getEncoder().encodeToString((byte[]) v) : v.toString())
                .append('\n');
        }

        long handle(String step, long h) {
            check(step);
            if (h == 0) throw new AssertionError(step + ": no handle");
            return h;
        }

        void code(String step, int rc) {
            check(step);
            if (rc != 0) throw new AssertionError(step + ": returned " + rc);
        }

        /** A step that must give exactly want, both as its result and as ErrorCode. */
        void refused(String step, int want, int rc) {
            if (rc != want || kv.ErrorCode != want) throw new AssertionError(step + ": " + rc + " " + kv.ErrorCode);
            b.append(step).append(" gave ").append(want).append('\n');
        }

        /** A step that must give nothing, with ErrorCode want. */
        void fails(String step, int want, boolean nothing) {
            if (!nothing) throw new AssertionError(step + ": a result");
            refused(step, want, kv.ErrorCode);
        }

        String text() {
            return b.toString();
        }
    }
}
