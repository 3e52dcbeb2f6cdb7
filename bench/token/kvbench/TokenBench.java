package kvbench;

import com.kestrova.crypto.KVTokvault;
import java.nio.file.Path;
import java.security.KeyStore;
import java.security.PrivateKey;
import java.security.Provider;
import java.security.Security;
import java.security.Signature;
import java.security.cert.X509Certificate;
import java.util.Arrays;
import java.util.Base64;
import java.util.Random;
import org.bouncycastle.cert.X509CertificateHolder;
import org.bouncycastle.cert.jcajce.JcaX509CertificateHolder;
import org.bouncycastle.cms.CMSProcessableByteArray;
import org.bouncycastle.cms.CMSSignedData;
import org.bouncycastle.cms.CMSSignedDataGenerator;
import org.bouncycastle.cms.SignerInformation;
import org.bouncycastle.cms.jcajce.JcaSignerInfoGeneratorBuilder;
import org.bouncycastle.cms.jcajce.JcaSimpleSignerInfoVerifierBuilder;
import org.bouncycastle.operator.ContentSigner;
import org.bouncycastle.operator.DigestCalculatorProvider;
import org.bouncycastle.operator.jcajce.JcaContentSignerBuilder;
import org.bouncycastle.operator.jcajce.JcaDigestCalculatorProviderBuilder;

/**
 * Signing with one SoftHSM2 token key (RSA-2048, SHA-256, 1 KiB of data)
 * through the Java methods, against the JDK's SunPKCS11 provider on the same
 * key and Bouncy Castle's CMS generator signing through it, and against
 * C_Sign called from C; all in one JVM, the sides taking turns in rounds of
 * one run. The thread rows put 8 threads, each on its own session, beside one.
 *
 * <p>A module initialises once per process, so every side that loads SoftHSM2
 * itself gets a copy of the library (its own instance on the same token
 * folder): ours-mt.so for the multi-threaded load (our lock around every
 * module call), ours-ex.so for the load with our mutex callbacks (the module
 * locks for itself), ref.so for the C side. SunPKCS11 loads the installed
 * library that its configuration names.
 *
 * <p>java kvbench.TokenBench folder token-serial pin label (folder: the
 * three copies and sunpkcs11.cfg). Settings: kv.rounds, kv.round.
 */
public final class TokenBench {
    private static final int SHA256 = 4;
    private static final int DIGEST_FIRST = 0x10000;
    private static final int DETACHED = 0x4000;
    private static final int THREADS = 8;

    private TokenBench() {}

    /** One module of ours: THREADS sessions on the token, logged in, and the key as each found it. */
    static final class Ours {
        final long module;
        final long[] sessions = new long[THREADS];
        final long[] keys = new long[THREADS];

        Ours(KVTokvault kv, long module, String serial, String pin, String label) {
            this.module = module;
            check(kv, module != 0, "loading the module");
            int slot = 0;
            while (kv.XP11SetCurrentSlotX(module, slot) == 0 && !serial.equals(kv.XP11GetTokenSNX(module).trim()))
                slot++;
            check(kv, kv.ErrorCode == 0, "finding the token " + serial);
            // One login serves every session of the module, the later ones included.
            for (int i = 0; i < THREADS; i++) {
                sessions[i] = kv.XP11OpenSessionX(module);
                check(kv, sessions[i] != 0, "opening a session");
                if (i == 0) check(kv, kv.XP11LoginX(sessions[0], pin) == 0, "logging in");
                keys[i] = kv.XTokvaultGetPrivateKeyX(sessions[i], label, 0);
                check(kv, keys[i] != 0, "finding the private key");
            }
        }

        void close(KVTokvault kv) {
            for (int i = 0; i < THREADS; i++) {
                kv.XFreeHandleX(keys[i]);
                kv.XP11CloseSessionX(sessions[i]);
            }
            kv.XP11FinalX(module);
        }
    }

    static void check(KVTokvault kv, boolean ok, String what) {
        if (!ok) throw new IllegalStateException(what + " failed with code " + kv.ErrorCode);
    }

    /** A side that always runs on threads threads, whatever the comparison's count. */
    static Bench.Side fixed(Bench.Side s, int threads) {
        return new Bench.Side() {
            @Override
            public String name() {
                return s.name();
            }

            @Override
            public long[] round(int ignored, long nanos) {
                return s.round(threads, nanos);
            }
        };
    }

    /** XPureSignX, digest first, thread i with the key of session i. */
    static Bench.Side pure(String name, Ours ours, byte[] data, int threads) {
        return fixed(Bench.javaSide(name, i -> {
            KVTokvault kv = new KVTokvault();
            long key = ours.keys[i];
            return () -> {
                check(kv, kv.XPureSignX(key, data, SHA256 | DIGEST_FIRST) != null, "XPureSignX");
                return 1;
            };
        }), threads);
    }

    /** SHA256withRSA on SunPKCS11, one Signature a thread (the provider takes a session from its pool). */
    static Bench.Side sun(String name, Provider p, PrivateKey key, byte[] data, int threads) {
        return fixed(Bench.javaSide(name, i -> {
            Signature s = Signature.getInstance("SHA256withRSA", p);
            s.initSign(key);
            return () -> {
                s.update(data);
                s.sign();
                return 1;
            };
        }), threads);
    }

    /** Detached signed data, no signed attributes, the signer's certificate, as Base64. */
    static String bcSign(Provider p, PrivateKey key, X509CertificateHolder holder, DigestCalculatorProvider digests,
                         byte[] data) throws Exception {
        ContentSigner signer = new JcaContentSignerBuilder("SHA256withRSA").setProvider(p).build(key);
        CMSSignedDataGenerator gen = new CMSSignedDataGenerator();
        gen.addSignerInfoGenerator(
            new JcaSignerInfoGeneratorBuilder(digests).setDirectSignature(true).build(signer, holder));
        gen.addCertificate(holder);
        return Base64.getMimeEncoder().encodeToString(gen.generate(new CMSProcessableByteArray(data), false).getEncoded());
    }

    /** Detached PKCS#7 DER from kept handles, without a lookup. */
    static byte[] keptPkcs7(KVTokvault kv, long cert, long key, byte[] data) {
        long h = kv.XPKCS7SignX(cert, key, 0, data, DETACHED, SHA256);
        check(kv, h != 0, "XPKCS7SignX");
        byte[] der = kv.XEncodeObjectX(h, 4, 0);
        kv.XFreeHandleX(h);
        check(kv, der != null, "encoding the PKCS#7");
        return der;
    }

    /** Our PKCS#7 verifies against the data and the certificate. */
    static void checkPkcs7(String p7, byte[] data, X509Certificate cert) throws Exception {
        CMSSignedData sd = new CMSSignedData(new CMSProcessableByteArray(data), Base64.getMimeDecoder().decode(p7));
        for (SignerInformation si : sd.getSignerInfos().getSigners()) {
            if (!si.verify(new JcaSimpleSignerInfoVerifierBuilder().build(cert)))
                throw new IllegalStateException("KVP11SignX signature does not verify");
        }
        if (sd.getSignerInfos().size() != 1) throw new IllegalStateException("KVP11SignX: not one signer");
    }

    public static void main(String[] args) throws Exception {
        Path dir = Path.of(args[0]);
        String serial = args[1], pin = args[2], label = args[3];
        byte[] data = new byte[1024];
        new Random(13).nextBytes(data);

        KVTokvault kv = new KVTokvault();
        Ours mt = new Ours(kv, kv.XP11MTInitX(dir.resolve("ours-mt.so").toString()), serial, pin, label);
        Ours ex = new Ours(kv, kv.XP11InitExX(dir.resolve("ours-ex.so").toString(), kv.XP11SyncCriticalSectionX()),
                           serial, pin, label);
        long rc = TokenRef.open(dir.resolve("ref.so").toString(), label, pin, THREADS, data);
        if (rc != 0) throw new IllegalStateException("C side set-up failed: 0x" + Long.toHexString(rc));

        Provider p = Security.getProvider("SunPKCS11").configure(dir.resolve("sunpkcs11.cfg").toString());
        KeyStore ks = KeyStore.getInstance("PKCS11", p);
        ks.load(null, pin.toCharArray());
        PrivateKey key = (PrivateKey) ks.getKey(label, null);
        X509Certificate cert = (X509Certificate) ks.getCertificate(label);
        if (key == null || cert == null) throw new IllegalStateException("SunPKCS11 sees no key or certificate " + label);
        X509CertificateHolder holder = new JcaX509CertificateHolder(cert);
        DigestCalculatorProvider digests = new JcaDigestCalculatorProviderBuilder().build();

        // PKCS#1 v1.5 is deterministic: every side must give the same bytes,
        // and the JDK's own RSA must accept them.
        Signature s = Signature.getInstance("SHA256withRSA", p);
        s.initSign(key);
        s.update(data);
        byte[] want = s.sign();
        Signature v = Signature.getInstance("SHA256withRSA", "SunRsaSign");
        v.initVerify(cert.getPublicKey());
        v.update(data);
        if (!v.verify(want)) throw new IllegalStateException("SunPKCS11 signature does not verify");
        byte[][] got = {kv.XPureSignX(mt.keys[0], data, SHA256 | DIGEST_FIRST),
                        kv.XPureSignX(ex.keys[THREADS - 1], data, SHA256 | DIGEST_FIRST), TokenRef.sign()};
        for (byte[] g : got) {
            if (!Arrays.equals(want, g)) throw new IllegalStateException("signatures differ between sides");
        }
        checkPkcs7(kv.KVP11SignX(mt.sessions[0], label, 0, data, DETACHED, SHA256), data, cert);

        System.out.printf("%nToken signing on one SoftHSM2 key, RSA-2048 SHA-256 over 1 KiB; %d rounds of %.2f s "
                              + "a side; the sides' signatures agree%n",
                          Bench.ROUNDS, Bench.ROUND_NANOS / 1e9);
        Bench.Rates one = Bench.alternate(1, pure("XPureSignX", mt, data, 1), sun("SunPKCS11", p, key, data, 1),
                                          TokenRef.side("C_Sign", TokenRef.TOKEN, 1));

        // PKCS#7: ours by label (certificate and key looked up on every call),
        // ours with a token key and certificate kept, Bouncy Castle with the
        // key and certificate kept, and Bouncy Castle looking both up in the
        // SunPKCS11 key store on every call.
        long session = mt.sessions[0];
        long keptCert = kv.XTokvaultGetCertificateX(session, label, 0);
        check(kv, keptCert != 0, "reading the certificate");
        long keptKey = mt.keys[0];
        Bench.Side oursP7 = Bench.javaSide("KVP11SignX", i -> {
            KVTokvault mine = new KVTokvault();
            return () -> {
                check(mine, mine.KVP11SignX(session, label, 0, data, DETACHED, SHA256) != null, "KVP11SignX");
                return 1;
            };
        });
        Bench.Side keptP7 = Bench.javaSide("XPKCS7SignX", i -> {
            KVTokvault mine = new KVTokvault();
            return () -> {
                Base64.getMimeEncoder().encodeToString(keptPkcs7(mine, keptCert, keptKey, data));
                return 1;
            };
        });
        Bench.Side bcP7 = Bench.javaSide("Bouncy Castle", i -> () -> {
            bcSign(p, key, holder, digests, data);
            return 1;
        });
        Bench.Side bcLookupP7 = Bench.javaSide("Bouncy Castle, key store", i -> () -> {
            PrivateKey k = (PrivateKey) ks.getKey(label, null);
            X509Certificate c = (X509Certificate) ks.getCertificate(label);
            bcSign(p, k, new JcaX509CertificateHolder(c), digests, data);
            return 1;
        });
        checkPkcs7(Base64.getMimeEncoder().encodeToString(keptPkcs7(kv, keptCert, keptKey, data)), data, cert);
        Bench.Rates p7 = Bench.alternate(1, oursP7, keptP7, bcP7, bcLookupP7);

        // Thread sides, all in one alternation: 0 ours (multi-threaded load)
        // on 1 thread, 1 the same on 8, 2 SunPKCS11 on 8, 3 and 4 C_Sign from
        // C on 1 and 8, 5 ours with the module's own locking on 8, 6 and 7 the
        // signature in software on 1 and 8 (what the machine gives 8 threads).
        Bench.Rates t = Bench.alternate(THREADS, pure("XPureSignX MT 1", mt, data, 1),
                                        pure("XPureSignX MT 8", mt, data, THREADS),
                                        sun("SunPKCS11 8", p, key, data, THREADS),
                                        TokenRef.side("C_Sign 1", TokenRef.TOKEN, 1),
                                        TokenRef.side("C_Sign 8", TokenRef.TOKEN, THREADS),
                                        pure("XPureSignX ex 8", ex, data, THREADS),
                                        TokenRef.side("software 1", TokenRef.SOFTWARE, 1),
                                        TokenRef.side("software 8", TokenRef.SOFTWARE, THREADS));

        Bench.rateRow("token sign 1 KiB: XPureSignX vs SunPKCS11 SHA256withRSA", one, 0, 1);
        Bench.rateRow("token sign 1 KiB: XPureSignX vs C_Sign from C", one, 0, 2);
        Bench.rateRow("token PKCS#7 1 KiB: KVP11SignX vs Bouncy Castle CMS on SunPKCS11", p7, 0, 2);
        Bench.rateRow("token PKCS#7 1 KiB: KVP11SignX vs BC CMS, SunPKCS11 key store lookups", p7, 0, 3);
        Bench.rateRow("token PKCS#7 1 KiB: XPKCS7SignX, kept token key vs BC CMS", p7, 1, 2);
        Bench.rateRow("token sign 8 thr: XPureSignX (XP11MTInitX) vs SunPKCS11", t, 1, 2);
        Bench.rateRow("token sign: XPureSignX (XP11MTInitX) 8 thr vs 1 thr", t, 1, 0);
        Bench.rateRow("token sign: C_Sign from C (module locks) 8 thr vs 1 thr", t, 4, 3);
        Bench.rateRow("software RSA sign from C (the machine) 8 thr vs 1 thr", t, 7, 6);
        Bench.rateRow("token sign 8 thr: XPureSignX (XP11InitExX, module locks) vs SunPKCS11", t, 5, 2);
        Bench.rateRow("token sign: XPureSignX 8 thr (XP11InitExX) vs 1 thr (XP11MTInitX)", t, 5, 0);
        kv.XFreeHandleX(keptCert);
        mt.close(kv);
        ex.close(kv);
        System.exit(0);
    }
}
