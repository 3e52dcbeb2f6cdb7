package kvbench;

import com.kestrova.crypto.KVTokvault;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Locale;

/**
 * Thread scaling of whole calls through the Java methods, beside the same
 * work done by OpenSSL from C on its default library context with as many
 * native threads, the two taking turns in short rounds of one run at each
 * thread count:
 * <ul>
 *   <li>detached PKCS#7 verification with the chain (RSA-2048, SHA-256, the
 *       signer's certificate and its intermediate in the message) against a
 *       store of the root: the thread's own decoded message, and the message
 *       decoded anew each time;
 *   <li>chain checks with CRLs of a three-level chain against one store
 *       shared by all threads: the thread's own decoded leaf (which meets our
 *       signature-validity cache again and again), and the leaf decoded anew
 *       each time;
 *   <li>PKCS#12 opening (openssl pkcs12 -export defaults: AES-256-CBC with
 *       PBKDF2, SHA-256 MAC, 2048 iterations): the private key taken out and
 *       released;
 *   <li>an envelope of 1 KiB for an RSA-2048 recipient made and opened
 *       (DES-EDE3-CBC on both sides), one certificate and key shared by all
 *       threads.
 * </ul>
 * Goals (printed, never enforced): at the highest count ours runs at least 8
 * times its one-thread rate and 5 times OpenSSL's default-context rate.
 *
 * <p>java kvbench.RoadBench chain-folder (tests/data/chain/gen.sh, with
 * detached.p7s over data.bin, good.p12 and its password in p12.pass, the
 * leaf's key as traditional PEM in good.rsa.pem).
 * Settings: kv.rounds, kv.round (see Bench), kv.threads (1,2,4,8,16), kv.only
 * (a text: only the workloads whose title holds it).
 */
public final class RoadBench {
    static final int PKCS7 = 4;
    static final int PRIVATE_KEY = 6;
    static final int PEM = 0x2000;
    static final int P7_FLAGS = 0x4000 | 1; // detached, chain checked
    static final int DES_EDE3 = 2;
    static final double SCALE_GOAL = 8;
    static final double RATIO_GOAL = 5;
    /** Only the workloads whose title holds this text run (kv.only, for profiling one). */
    static final String ONLY = System.getProperty("kv.only", "");

    private RoadBench() {}

    public static void main(String[] args) throws Exception {
        Path dir = Path.of(args[0]);
        int[] counts = ScaleBench.threadCounts();
        byte[] rootPem = read(dir, "root.pem");
        byte[] p7 = read(dir, "detached.p7s");
        byte[] content = read(dir, "data.bin");
        byte[] cas = read(dir, "cas.pem");
        byte[] crls = read(dir, "crls.pem");
        byte[] leaf = der(read(dir, "good.pem"));
        byte[] p12 = read(dir, "good.p12");
        String password = new String(read(dir, "p12.pass"), StandardCharsets.US_ASCII).trim();
        byte[] certPem = read(dir, "good.pem");
        byte[] keyPem = read(dir, "good.rsa.pem");

        KVTokvault kv = new KVTokvault();
        long rootStore = kv.XLoadStoreX(text(rootPem), "");
        long chainStore = kv.XLoadStoreX(text(cas), text(crls));
        long cert = kv.XDecodeObjectX(1, certPem, PEM);
        long key = kv.XDecodeObjectX(PRIVATE_KEY, keyPem, PEM);
        if (rootStore == 0 || chainStore == 0 || cert == 0 || key == 0)
            throw new IllegalStateException("set-up: " + kv.ErrorCode);
        expect("reference PKCS#7", VerifyRef.setupPkcs7(rootPem, p7, content));
        expect("reference chain", VerifyRef.setupChain(cas, crls, leaf));
        expect("reference PKCS#12", VerifyRef.setupPkcs12(p12, password.getBytes(StandardCharsets.US_ASCII)));
        expect("reference envelope", VerifyRef.setupEnvelope(certPem, keyPem, content));
        refusals(kv, rootStore, chainStore, p7, content, read(dir, "keycomp.pem"), p12, password);

        System.out.printf(Locale.ROOT, "%nThread scaling of whole calls: Java methods (ours) against OpenSSL from C "
                              + "on the default context; %d rounds of %.2f s a side; %d cores%n",
                          Bench.ROUNDS, Bench.ROUND_NANOS / 1e9, Runtime.getRuntime().availableProcessors());
        String p7what = "PKCS#7 verify detached 1 KiB with chain, ";
        scale(p7what + "own decoded message", counts, verifyKept(rootStore, p7, content),
              VerifyRef.PKCS7_OWN);
        scale(p7what + "message decoded each time", counts, verifyFresh(rootStore, p7, content),
              VerifyRef.PKCS7_FRESH);
        String chainWhat = "chain check with CRLs, 3 levels, one store, ";
        scale(chainWhat + "own decoded leaf (cached)", counts, ChainBench.keptLeaf(chainStore, leaf),
              VerifyRef.CHAIN);
        scale(chainWhat + "leaf decoded each time", counts, ChainBench.freshLeaf(chainStore, leaf),
              VerifyRef.CHAIN_FRESH);
        scale("PKCS#12 open, AES-256-CBC PBKDF2 2048 it., key out", counts, i -> {
            KVTokvault mine = new KVTokvault();
            return () -> {
                long h = mine.PFX_XGetPrivateKeyX(p12, password, 0);
                if (h == 0) fail("PFX_XGetPrivateKeyX", mine.ErrorCode);
                mine.XFreeHandleX(h);
                return 1;
            };
        }, VerifyRef.PKCS12);
        scale("envelope 1 KiB DES-EDE3 RSA-2048, made and opened", counts, i -> {
            KVTokvault mine = new KVTokvault();
            return () -> {
                byte[] env = mine.XPKCS7EncryptX(cert, content, DES_EDE3);
                if (env == null) fail("XPKCS7EncryptX", mine.ErrorCode);
                byte[] back = mine.XPKCS7DecryptX(cert, key, env, 0);
                if (!Arrays.equals(back, content)) fail("XPKCS7DecryptX", mine.ErrorCode);
                return 1;
            };
        }, VerifyRef.ENVELOPE);

        for (long h : new long[] {key, cert, chainStore, rootStore}) kv.XFreeHandleX(h);
        System.exit(0);
    }

    /** Verification of the thread's own decoded message. */
    static Bench.WorkMaker verifyKept(long store, byte[] p7, byte[] content) {
        return i -> {
            KVTokvault mine = new KVTokvault();
            long h = mine.XDecodeObjectX(PKCS7, p7, 0);
            if (h == 0) fail("XDecodeObjectX", mine.ErrorCode);
            return () -> {
                int rc = mine.XPKCS7VerifyX(store, h, content, null, 0, P7_FLAGS, 0);
                if (rc != 0) fail("XPKCS7VerifyX", rc);
                return 1;
            };
        };
    }

    /** Verification of the message decoded anew each time, and freed. */
    static Bench.WorkMaker verifyFresh(long store, byte[] p7, byte[] content) {
        return i -> {
            KVTokvault mine = new KVTokvault();
            return () -> {
                long h = mine.XDecodeObjectX(PKCS7, p7, 0);
                if (h == 0) fail("XDecodeObjectX", mine.ErrorCode);
                int rc = mine.XPKCS7VerifyX(store, h, content, null, 0, P7_FLAGS, 0);
                mine.XFreeHandleX(h);
                if (rc != 0) fail("XPKCS7VerifyX", rc);
                return 1;
            };
        };
    }

    /** Both sides must refuse what is wrong, so that neither skips the work. */
    static void refusals(KVTokvault kv, long rootStore, long chainStore, byte[] p7, byte[] content,
                         byte[] revokedPem, byte[] p12, String password) throws Exception {
        byte[] other = content.clone();
        other[other.length / 2] ^= 1;
        long msg = kv.XDecodeObjectX(PKCS7, p7, 0);
        long revoked = kv.XDecodeObjectX(1, revokedPem, PEM);
        byte[] wrong = (password + "x").getBytes(StandardCharsets.US_ASCII);
        boolean ok = kv.XPKCS7VerifyX(rootStore, msg, other, null, 0, P7_FLAGS, 0) == Pkcs7VerifyBench.VERIFY_FAILED
            && !VerifyRef.pkcs7Verifies(other)
            && kv.XVerifyCertChainX(revoked, chainStore, ChainBench.WITH_CRLS, 0) == ChainBench.REVOKED_KEY_COMPROMISE
            && VerifyRef.chainError(der(revokedPem)) == 23 // X509_V_ERR_CERT_REVOKED
            && kv.PFX_XGetPrivateKeyX(p12, password + "x", 0) == 0 && !VerifyRef.pkcs12Opens(wrong);
        kv.XFreeHandleX(revoked);
        kv.XFreeHandleX(msg);
        if (!ok) throw new IllegalStateException("a side accepted a changed input");
    }

    /** The table of one workload and its goals at the highest thread count. */
    static void scale(String what, int[] counts, Bench.WorkMaker ours, int refOp) {
        if (!what.contains(ONLY)) return;
        Bench.Rates[] r = ScaleBench.table(what, counts, Bench.javaSide("ours", ours),
                                           VerifyRef.side("OpenSSL", refOp));
        int last = counts.length - 1;
        if (counts[0] != 1 || last == 0) return;
        double scaling = r[last].median(0) / r[0].median(0);
        double ratio = Bench.median(r[last].ratios(0, 1));
        System.out.printf(Locale.ROOT, "goals at %d thr: ours %.2fx its 1 thr rate (goal %.0fx: %s), "
                              + "ours/OpenSSL %.2f (goal %.0f: %s)%n",
                          counts[last], scaling, SCALE_GOAL, scaling >= SCALE_GOAL ? "met" : "missed", ratio,
                          RATIO_GOAL, ratio >= RATIO_GOAL ? "met" : "missed");
    }

    static byte[] read(Path dir, String name) throws Exception {
        return Files.readAllBytes(dir.resolve(name));
    }

    static String text(byte[] pem) {
        return new String(pem, StandardCharsets.US_ASCII);
    }

    /** The DER of a PEM certificate. */
    static byte[] der(byte[] pem) throws Exception {
        java.security.cert.CertificateFactory cf = java.security.cert.CertificateFactory.getInstance("X.509");
        return cf.generateCertificate(new java.io.ByteArrayInputStream(pem)).getEncoded();
    }

    static void expect(String what, int rc) {
        if (rc != 0) throw new IllegalStateException(what + " set-up failed: " + rc);
    }

    static void fail(String call, int rc) {
        throw new IllegalStateException(call + ": " + rc);
    }
}
