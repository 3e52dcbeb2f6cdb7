package kvbench;

import com.kestrova.crypto.KVTokvault;
import java.io.ByteArrayInputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.cert.CRL;
import java.security.cert.CertPath;
import java.security.cert.CertPathValidator;
import java.security.cert.CertPathValidatorException;
import java.security.cert.CertStore;
import java.security.cert.CertificateFactory;
import java.security.cert.CollectionCertStoreParameters;
import java.security.cert.PKIXParameters;
import java.security.cert.PKIXRevocationChecker;
import java.security.cert.TrustAnchor;
import java.security.cert.X509Certificate;
import java.util.Collection;
import java.util.EnumSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;

/**
 * A three-level chain (root, intermediate, leaf; a CRL from each CA) checked
 * with CRLs through XVerifyCertChainX (flags 2) against one store, beside
 * OpenSSL's X509_verify_cert from C (CRL_CHECK | CRL_CHECK_ALL, the same
 * certificates and CRLs in one X509_STORE) and the JDK's CertPathValidator
 * (PKIX, revocation from the same CRLs through a CertStore, OCSP off). The
 * sides take turns in short rounds of one run; then ours and OpenSSL on
 * several threads against one shared store, and the same with the leaf
 * decoded anew for every check.
 *
 * <p>java kvbench.ChainBench chain-folder (the output of tests/data/chain/gen.sh).
 * Settings: kv.rounds, kv.round (see Bench), kv.threads (8).
 */
public final class ChainBench {
    static final int WITH_CRLS = 2;
    static final int REVOKED_KEY_COMPROMISE = 5021;

    private ChainBench() {}

    public static void main(String[] args) throws Exception {
        Path dir = Path.of(args[0]);
        int threads = Integer.getInteger("kv.threads", 8);
        byte[] cas = Files.readAllBytes(dir.resolve("cas.pem"));
        byte[] crlPem = Files.readAllBytes(dir.resolve("crls.pem"));
        CertificateFactory cf = CertificateFactory.getInstance("X.509");
        X509Certificate root = cert(cf, dir.resolve("root.pem"));
        X509Certificate inter = cert(cf, dir.resolve("inter.pem"));
        X509Certificate good = cert(cf, dir.resolve("good.pem"));
        X509Certificate revoked = cert(cf, dir.resolve("keycomp.pem"));
        Collection<? extends CRL> crls = cf.generateCRLs(new ByteArrayInputStream(crlPem));
        byte[] leaf = good.getEncoded();

        KVTokvault kv = new KVTokvault();
        long store = kv.XLoadStoreX(new String(cas, "US-ASCII"), new String(crlPem, "US-ASCII"));
        if (store == 0) throw new IllegalStateException("XLoadStoreX: " + kv.ErrorCode);
        if (VerifyRef.setupChain(cas, crlPem, leaf) != 0) throw new IllegalStateException("reference set-up");
        Jdk jdk = new Jdk(cf, root, crls);

        // Every side must see the chain as good and the revoked leaf as revoked.
        long bad = decode(kv, revoked.getEncoded());
        expect("ours, revoked leaf", kv.XVerifyCertChainX(bad, store, WITH_CRLS, 0), REVOKED_KEY_COMPROMISE);
        expect("ours, revoked leaf without CRLs", kv.XVerifyCertChainX(bad, store, 0, 0), 0);
        kv.XFreeHandleX(bad);
        expect("OpenSSL, good leaf", VerifyRef.chainError(leaf), 0);
        expect("OpenSSL, revoked leaf", VerifyRef.chainError(revoked.getEncoded()), 23);
        jdk.validate(List.of(good, inter));
        try {
            jdk.validate(List.of(revoked, inter));
            throw new IllegalStateException("JDK: revoked leaf passed");
        } catch (CertPathValidatorException e) {
            if (e.getReason() != CertPathValidatorException.BasicReason.REVOKED) throw e;
        }

        Bench.Side ours = Bench.javaSide("ours", keptLeaf(store, leaf));
        Bench.Side openssl = VerifyRef.side("OpenSSL", VerifyRef.CHAIN);
        Bench.Side java = Bench.javaSide("JDK", i -> {
            Jdk mine = new Jdk(cf, root, crls);
            CertPath path = cf.generateCertPath(List.of(good, inter));
            return () -> {
                mine.validate(path);
                return 1;
            };
        });
        Bench.Side oursFresh = Bench.javaSide("ours, fresh leaf", freshLeaf(store, leaf));
        Bench.Side opensslFresh = VerifyRef.side("OpenSSL, fresh leaf", VerifyRef.CHAIN_FRESH);

        System.out.printf(Locale.ROOT, "%nChain check with CRLs, 3 levels: %d rounds of %.2f s a side%n",
                          Bench.ROUNDS, Bench.ROUND_NANOS / 1e9);
        Warm.up(1, ours, java, oursFresh);
        Bench.Rates one = Bench.alternate(1, ours, openssl, java);
        Bench.Rates many = Bench.alternate(threads, ours, openssl);
        Bench.Rates fresh = Bench.alternate(1, oursFresh, opensslFresh);
        Bench.Rates freshMany = Bench.alternate(threads, oursFresh, opensslFresh);

        String what = "chain check with CRLs, 3 levels, ";
        String vsC = "XVerifyCertChainX vs C X509_verify_cert";
        Bench.rateRow(what + "1 thr, " + vsC + " (goal 0.9)", one, 0, 1);
        Bench.rateRow(what + "1 thr, XVerifyCertChainX vs JDK CertPathValidator (goal 2)", one, 0, 2);
        Bench.rateRow(what + "1 thr, C X509_verify_cert vs JDK CertPathValidator", one, 1, 2);
        Bench.rateRow(String.format(Locale.ROOT, "%s%d thr one store, %s (goal 0.9)", what, threads, vsC),
                      many, 0, 1);
        Bench.rateRow(what + "leaf decoded each time, 1 thr, " + vsC, fresh, 0, 1);
        Bench.rateRow(String.format(Locale.ROOT, "%sleaf decoded each time, %d thr one store, %s", what,
                                    threads, vsC), freshMany, 0, 1);
        kv.XFreeHandleX(store);
        System.exit(0);
    }

    /** Checks with CRLs of the thread's own decoded leaf against store. */
    static Bench.WorkMaker keptLeaf(long store, byte[] leaf) {
        return i -> {
            KVTokvault mine = new KVTokvault();
            long h = decode(mine, leaf);
            return () -> {
                check(mine, mine.XVerifyCertChainX(h, store, WITH_CRLS, 0));
                return 1;
            };
        };
    }

    /** Checks with CRLs of the leaf decoded anew each time (and freed) against store. */
    static Bench.WorkMaker freshLeaf(long store, byte[] leaf) {
        return i -> {
            KVTokvault mine = new KVTokvault();
            return () -> {
                long h = decode(mine, leaf);
                int rc = mine.XVerifyCertChainX(h, store, WITH_CRLS, 0);
                mine.XFreeHandleX(h);
                check(mine, rc);
                return 1;
            };
        };
    }

    static X509Certificate cert(CertificateFactory cf, Path pem) throws Exception {
        return (X509Certificate) cf.generateCertificate(new ByteArrayInputStream(Files.readAllBytes(pem)));
    }

    static long decode(KVTokvault kv, byte[] der) {
        long h = kv.XDecodeObjectX(1, der, 0);
        if (h == 0) throw new IllegalStateException("XDecodeObjectX: " + kv.ErrorCode);
        return h;
    }

    static void check(KVTokvault kv, int rc) {
        if (rc != 0) throw new IllegalStateException("XVerifyCertChainX: " + rc + " / " + kv.ErrorCode);
    }

    static void expect(String what, int got, int want) {
        if (got != want) throw new IllegalStateException(what + ": " + got + ", expected " + want);
    }

    /** The JDK's PKIX validator with CRLs from a CertStore and OCSP off. */
    static final class Jdk {
        final CertificateFactory cf;
        final CertPathValidator validator;
        final PKIXParameters params;

        Jdk(CertificateFactory f, X509Certificate root, Collection<? extends CRL> crls) throws Exception {
            cf = f;
            validator = CertPathValidator.getInstance("PKIX");
            PKIXRevocationChecker rc = (PKIXRevocationChecker) validator.getRevocationChecker();
            rc.setOptions(EnumSet.of(PKIXRevocationChecker.Option.PREFER_CRLS,
                                     PKIXRevocationChecker.Option.NO_FALLBACK));
            params = new PKIXParameters(Set.of(new TrustAnchor(root, null)));
            params.addCertStore(CertStore.getInstance("Collection", new CollectionCertStoreParameters(crls)));
            params.setRevocationEnabled(true);
            params.addCertPathChecker(rc);
        }

        void validate(List<X509Certificate> chain) throws Exception {
            validate(cf.generateCertPath(chain));
        }

        void validate(CertPath path) throws Exception {
            validator.validate(path, params);
        }
    }
}
