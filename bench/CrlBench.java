import com.kestrova.crypto.KVTokvault;
import com.zm.pki.X509Revoked;
import java.io.ByteArrayInputStream;
import java.math.BigInteger;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.cert.CertificateFactory;
import java.security.cert.X509CRL;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Random;
import java.util.Set;
import java.util.function.BooleanSupplier;

/**
 * CRLs of 1,000, 10,000 and 100,000 entries made by the library's builder:
 * decode and sort, and search a listed and an unlisted serial, through the
 * Java methods, against the JDK's X509CRL on the same DER (parsed anew each
 * time, past the CertificateFactory's cache of repeated encodings). The two sides take
 * turns in short rounds of one run (the order flips every round); each line
 * gives the median over the rounds of our rate / the JDK's rate and the
 * spread of that ratio, then our cost per search at each size against the
 * smallest.
 *
 * <p>java CrlBench key.p8.der [rounds] [seconds per side per round]
 */
public final class CrlBench {
    static final KVTokvault kv = new KVTokvault();
    static final int[] SIZES = {1_000, 10_000, 100_000};

    private CrlBench() {}

    /** Operations per second of op run for about nanos (at least once). */
    static double rate(long nanos, BooleanSupplier op) {
        long n = 0;
        long start = System.nanoTime(), spent;
        do {
            for (int i = 0; i < 8; i++) {
                if (!op.getAsBoolean()) throw new IllegalStateException("operation failed: " + kv.ErrorCode);
            }
            n += 8;
            spent = System.nanoTime() - start;
        } while (spent < nanos);
        return n * 1e9 / spent;
    }

    static final class Result {
        final double[] ours, jdk, ratio;

        Result(int rounds) {
            ours = new double[rounds];
            jdk = new double[rounds];
            ratio = new double[rounds];
        }
    }

    /** Alternates the sides round by round; ratio = our rate / the JDK's. */
    static Result compare(int rounds, long nanos, BooleanSupplier ours, BooleanSupplier jdk) {
        rate(nanos, ours);  // warm-up of both sides
        rate(nanos, jdk);
        Result r = new Result(rounds);
        for (int i = 0; i < rounds; i++) {
            if (i % 2 == 0) {
                r.ours[i] = rate(nanos, ours);
                r.jdk[i] = rate(nanos, jdk);
            } else {
                r.jdk[i] = rate(nanos, jdk);
                r.ours[i] = rate(nanos, ours);
            }
            r.ratio[i] = r.ours[i] / r.jdk[i];
        }
        return r;
    }

    static double median(double[] v) {
        double[] s = v.clone();
        Arrays.sort(s);
        int n = s.length;
        return n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }

    static String hex(byte[] b) {
        StringBuilder s = new StringBuilder();
        for (byte x : b) s.append(String.format("%02X", x & 0xFF));
        return s.toString();
    }

    /** A signed CRL of n random 16-byte serials (listed[0] is one of them). */
    static byte[] build(int n, long key, Random rnd, List<String> listed) {
        long crl = kv.XCRLCreateX();
        check(kv.XCRLSetIssuerX(crl, "C=TW\nO=Kestrova\nCN=Bench CA"));
        check(kv.XCRLSetLastUpdateX(crl, "20260101000000+0000"));
        check(kv.XCRLSetNextUpdateX(crl, "20360101000000+0000"));
        check(kv.XCRLSetCRLNumberX(crl, new byte[] {1}, false));
        Set<String> seen = new HashSet<>();
        int[] reasons = {0, 5021, 5024, 5025};
        while (seen.size() < n) {
            byte[] s = new byte[16];
            rnd.nextBytes(s);
            s[0] &= 0x7F;
            s[0] |= 0x10;  // sixteen content bytes, positive
            String h = hex(s);
            if (!seen.add(h)) continue;
            check(kv.XCRLAddRevokedX(crl, h, "20260101000000+0000", reasons[seen.size() % 4]));
            if (listed.isEmpty() && seen.size() == n / 2) listed.add(h);
        }
        check(kv.XSignObjectX(crl, key, 4));
        byte[] der = kv.XEncodeObjectX(crl, 3, 0);
        check(kv.ErrorCode);
        kv.XFreeHandleX(crl);
        return der;
    }

    static void check(int rc) {
        if (rc != 0) throw new IllegalStateException("result " + rc);
    }

    static String line(String what, Result r) {
        double[] s = r.ratio.clone();
        Arrays.sort(s);
        return String.format(Locale.ROOT, "  %-22s ours %,12.0f/s  JDK %,12.0f/s  ratio %6.2f  (spread %.2f-%.2f)",
                             what, median(r.ours), median(r.jdk), median(r.ratio), s[0], s[s.length - 1]);
    }

    public static void main(String[] args) throws Exception {
        byte[] pkcs8 = Files.readAllBytes(Path.of(args[0]));
        int rounds = args.length > 1 ? Integer.parseInt(args[1]) : 11;
        long nanos = (long) ((args.length > 2 ? Double.parseDouble(args[2]) : 0.1) * 1e9);
        long key = kv.XDecodeObjectX(6, pkcs8, 0);
        check(kv.ErrorCode);
        CertificateFactory cf = CertificateFactory.getInstance("X.509");
        Random rnd = new Random(17);
        List<double[]> perSearch = new ArrayList<>();
        System.out.printf(Locale.ROOT, "CRL lookups, %d rounds of %.2f s a side; ratio = our rate / the JDK's%n",
                          rounds, nanos / 1e9);
        for (int n : SIZES) {
            List<String> listed = new ArrayList<>();
            byte[] der = build(n, key, rnd, listed);
            String hit = listed.get(0), miss = "7F" + hit.substring(2);
            BigInteger hitBig = new BigInteger(hit, 16), missBig = new BigInteger(miss, 16);
            X509CRL jdk = (X509CRL) cf.generateCRL(new ByteArrayInputStream(der));
            long crl = kv.XDecodeObjectX(3, der, 0);
            check(kv.ErrorCode);
            check(kv.XCRLSortRevoked(crl, 0));
            if (kv.XCRLRevokedX(crl, hit) == null || jdk.getRevokedCertificate(hitBig) == null
                || kv.XCRLRevokedX(crl, miss) != null || jdk.getRevokedCertificate(missBig) != null)
                throw new IllegalStateException("the sides disagree");
            System.gc();  // both sides' structures settle before the rounds
            System.out.printf(Locale.ROOT, "%,d entries (DER %,d bytes)%n", n, der.length);
            Result decode = compare(rounds, nanos, () -> {
                long h = kv.XDecodeObjectX(3, der, 0);
                boolean ok = h != 0 && kv.XCRLSortRevoked(h, 0) == 0;
                kv.XFreeHandleX(h);
                return ok;
            }, () -> {
                // generateCRLs parses anew; generateCRL answers repeats from a cache.
                try {
                    return cf.generateCRLs(new ByteArrayInputStream(der)).size() == 1;
                } catch (Exception e) {
                    return false;
                }
            });
            System.out.println(line("decode + sort / parse", decode));
            Result hits = compare(rounds, nanos, () -> {
                X509Revoked e = kv.XCRLRevokedX(crl, hit);
                return e != null && e.reason != 0;
            }, () -> jdk.getRevokedCertificate(hitBig) != null);
            System.out.println(line("search, listed", hits));
            Result misses = compare(rounds, nanos, () -> kv.XCRLRevokedX(crl, miss) == null && kv.ErrorCode == 0,
                                    () -> jdk.getRevokedCertificate(missBig) == null);
            System.out.println(line("search, not listed", misses));
            perSearch.add(new double[] {1e9 / median(hits.ours), 1e9 / median(misses.ours)});
            kv.XFreeHandleX(crl);
        }
        double[] base = perSearch.get(0);
        for (int i = 0; i < SIZES.length; i++) {
            double[] p = perSearch.get(i);
            System.out.printf(Locale.ROOT, "our search at %,7d entries: listed %5.0f ns (x%.2f of %,d), not listed %5.0f ns (x%.2f)%n",
                              SIZES[i], p[0], p[0] / base[0], SIZES[0], p[1], p[1] / base[1]);
        }
        kv.XFreeHandleX(key);
    }
}
