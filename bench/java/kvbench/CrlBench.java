package kvbench;

import com.kestrova.crypto.KVTokvault;
import com.zm.pki.X509Revoked;
import java.io.ByteArrayInputStream;
import java.math.BigInteger;
import java.security.cert.CertificateFactory;
import java.security.cert.X509CRL;
import java.util.HashSet;
import java.util.Locale;
import java.util.Random;
import java.util.Set;

/**
 * CRLs of 1,000, 10,000 and 100,000 entries made by the library's builder:
 * decode and sort, and look a listed and an unlisted serial up, through the
 * Java methods, against the JDK's X509CRL on the same DER (parsed anew each
 * time: CertificateFactory.generateCRL answers a repeated encoding from its
 * cache, generateCRLs does not). Every comparison takes turns in rounds of
 * one run. The lookups of all sizes run in one comparison, so that our cost
 * at 100,000 entries is also measured against ours at 1,000 in the same
 * rounds.
 *
 * <p>java kvbench.CrlBench input-folder
 */
public final class CrlBench {
    static final int[] SIZES = {1_000, 10_000, 100_000};

    private CrlBench() {}

    static String hex(byte[] b) {
        StringBuilder s = new StringBuilder();
        for (byte x : b) s.append(String.format("%02X", x & 0xFF));
        return s.toString();
    }

    static void check(KVTokvault kv, int rc) {
        if (rc != 0) ScaleBench.fail(kv);
    }

    /** One CRL: its DER, a listed and an unlisted serial, and both sides' objects. */
    static final class Crl {
        final int n;
        byte[] der;
        String hit, miss;
        BigInteger hitBig, missBig;
        long handle;
        X509CRL jdk;

        Crl(int entries) {
            n = entries;
        }
    }

    /** A signed CRL of n random 16-byte serials, in the order they were made. */
    static Crl build(KVTokvault kv, long key, int n, Random rnd) {
        Crl c = new Crl(n);
        long crl = kv.XCRLCreateX();
        check(kv, kv.XCRLSetIssuerX(crl, "C=TW\nO=Kestrova Bench\nCN=Bench CA"));
        check(kv, kv.XCRLSetLastUpdateX(crl, "20260101000000+0000"));
        check(kv, kv.XCRLSetNextUpdateX(crl, "20360101000000+0000"));
        check(kv, kv.XCRLSetCRLNumberX(crl, new byte[] {1}, false));
        Set<String> seen = new HashSet<>();
        int[] reasons = {0, 5021, 5024, 5025};
        while (seen.size() < n) {
            byte[] s = new byte[16];
            rnd.nextBytes(s);
            s[0] = (byte) (0x10 | (s[0] & 0x2F));  // sixteen content bytes, below 0x40
            String h = hex(s);
            if (!seen.add(h)) continue;
            check(kv, kv.XCRLAddRevokedX(crl, h, "20260101000000+0000", reasons[seen.size() % 4]));
            if (seen.size() == n / 2) c.hit = h;
        }
        check(kv, kv.XSignObjectX(crl, key, 4));
        c.der = kv.XEncodeObjectX(crl, 3, 0);
        check(kv, kv.ErrorCode);
        kv.XFreeHandleX(crl);
        c.miss = "7F" + c.hit.substring(2);  // the same length, never made (0x7F is not a first byte)
        c.hitBig = new BigInteger(c.hit, 16);
        c.missBig = new BigInteger(c.miss, 16);
        return c;
    }

    public static void main(String[] args) throws Exception {
        Bench.Inputs in = new Bench.Inputs(args[0]);
        KVTokvault kv = new KVTokvault();
        long key = ScaleBench.decode(kv, 6, in.pkcs8);
        CertificateFactory cf = CertificateFactory.getInstance("X.509");
        Random rnd = new Random(17);
        Crl[] crls = new Crl[SIZES.length];
        for (int i = 0; i < SIZES.length; i++) {
            Crl c = crls[i] = build(kv, key, SIZES[i], rnd);
            c.handle = ScaleBench.decode(kv, 3, c.der);
            check(kv, kv.XCRLSortRevoked(c.handle, 0));
            c.jdk = (X509CRL) cf.generateCRLs(new ByteArrayInputStream(c.der)).iterator().next();
            if (kv.XCRLRevokedX(c.handle, c.hit) == null || c.jdk.getRevokedCertificate(c.hitBig) == null
                || kv.XCRLRevokedX(c.handle, c.miss) != null || c.jdk.getRevokedCertificate(c.missBig) != null)
                throw new IllegalStateException("the sides disagree on " + c.n + " entries");
            System.out.printf(Locale.ROOT, "%,d entries: DER %,d bytes%n", c.n, c.der.length);
        }
        System.gc();  // the built structures settle before the rounds

        for (Crl c : crls) {
            Bench.Side ours = Bench.javaSide("XDecodeObjectX + XCRLSortRevoked", i -> {
                KVTokvault mine = new KVTokvault();
                return () -> {
                    long h = ScaleBench.decode(mine, 3, c.der);
                    int rc = mine.XCRLSortRevoked(h, 0);
                    mine.XFreeHandleX(h);
                    check(mine, rc);
                    return 1;
                };
            });
            Bench.Side jdk = Bench.javaSide("JDK generateCRLs", i -> () -> {
                if (cf.generateCRLs(new ByteArrayInputStream(c.der)).size() != 1)
                    throw new IllegalStateException("JDK parse failed");
                return 1;
            });
            Bench.Rates r = Bench.alternate(1, ours, jdk);
            Bench.rateRow(String.format(Locale.ROOT, "CRL %,d entries: decode + sort vs JDK parse", c.n),
                          r, 0, 1);
        }
        lookups(crls, true);
        lookups(crls, false);
        for (Crl c : crls) kv.XFreeHandleX(c.handle);
        kv.XFreeHandleX(key);
        System.exit(0);
    }

    /** Ours at every size, then the JDK at every size, in one comparison. */
    static void lookups(Crl[] crls, boolean listed) {
        int k = crls.length;
        Bench.Side[] sides = new Bench.Side[2 * k];
        for (int i = 0; i < k; i++) {
            Crl c = crls[i];
            String serial = listed ? c.hit : c.miss;
            BigInteger big = listed ? c.hitBig : c.missBig;
            sides[i] = Bench.javaSide("XCRLRevokedX " + c.n, t -> {
                KVTokvault mine = new KVTokvault();
                return () -> {
                    X509Revoked e = mine.XCRLRevokedX(c.handle, serial);
                    if ((e != null) != listed || mine.ErrorCode != 0) ScaleBench.fail(mine);
                    return 1;
                };
            });
            sides[k + i] = Bench.javaSide("JDK getRevokedCertificate " + c.n, t -> () -> {
                if ((c.jdk.getRevokedCertificate(big) != null) != listed)
                    throw new IllegalStateException("JDK lookup disagrees");
                return 1;
            });
        }
        Bench.Rates r = Bench.alternate(1, sides);
        String what = listed ? "listed" : "not listed";
        for (int i = 0; i < k; i++)
            Bench.rateRow(String.format(Locale.ROOT, "CRL %,d entries: %s lookup vs JDK", crls[i].n, what),
                          r, i, k + i);
        for (int i = 1; i < k; i++)
            Bench.costRow(String.format(Locale.ROOT, "CRL %s lookup, ours: %,d vs %,d entries", what,
                                        crls[i].n, crls[0].n),
                          r, i, 0);
    }
}
