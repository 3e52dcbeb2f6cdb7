package kvbench;

import com.kestrova.crypto.KVTokvault;
import java.util.Arrays;
import java.util.Locale;
import java.util.concurrent.CyclicBarrier;

/**
 * Thread scaling of the engine's everyday work through the Java methods,
 * beside the same work done by OpenSSL from C on the default library
 * context with as many native threads, the two taking turns in rounds.
 * Also the resident size before and after the engine's first use.
 *
 * <p>java kvbench.ScaleBench input-folder [-Dkv.threads=1,2,4,8,16]
 */
public final class ScaleBench {
    private ScaleBench() {}

    /** One operation of the table: our work, the reference's op code. */
    private static final class Case {
        final String name;
        final int refOp;
        final Bench.WorkMaker ours;

        Case(String n, int op, Bench.WorkMaker w) {
            name = n;
            refOp = op;
            ours = w;
        }
    }

    public static void main(String[] args) throws Exception {
        Bench.Inputs in = new Bench.Inputs(args[0]);
        int[] counts = threadCounts();
        int most = Arrays.stream(counts).max().getAsInt();

        memory(in, most);
        in.setupReference();

        KVTokvault main = new KVTokvault();
        long cert = decode(main, 1, in.cert);
        long priv = decode(main, 6, in.rsa);
        Case[] cases = {
            new Case("decode certificate + free", Ref.CERT_DECODE, i -> decodeFree(1, in.cert)),
            new Case("decode RSA key (PKCS#1) + free", Ref.RSA_DECODE, i -> decodeFree(6, in.rsa)),
            new Case("decode public key + free", Ref.PUB_DECODE, i -> decodeFree(7, in.pub)),
            new Case("sign, one shared key", Ref.SIGN, i -> {
                KVTokvault kv = new KVTokvault();
                return () -> {
                    if (kv.XPureSignX(priv, in.msg, 4 | 0x10000) == null) fail(kv);
                    return 1;
                };
            }),
            new Case("name text of a certificate", Ref.NAME_TEXT, i -> {
                KVTokvault kv = new KVTokvault();
                return () -> {
                    for (int k = 0; k < 8; k++) {
                        if (kv.XCertGetSubjectX(cert, 0) == null) fail(kv);
                    }
                    return 8;
                };
            }),
        };

        System.out.printf("%nThread scaling: Java methods (ours) against OpenSSL from C on the default "
                              + "context (ref); %d rounds of %.2f s a side%n",
                          Bench.ROUNDS, Bench.ROUND_NANOS / 1e9);
        for (Case c : cases) {
            table(c.name, counts, Bench.javaSide("ours", c.ours), Ref.side("OpenSSL", c.refOp));
        }
        main.XFreeHandleX(priv);
        main.XFreeHandleX(cert);
        System.exit(0);
    }

    /** The thread counts of kv.threads (1,2,4,8,16). */
    static int[] threadCounts() {
        return Arrays.stream(System.getProperty("kv.threads", "1,2,4,8,16").split(","))
            .mapToInt(Integer::parseInt).toArray();
    }

    /**
     * Ours (side 0) against the reference (side 1) at each thread count, in
     * alternating rounds: prints the table and a row for each count and for
     * the scaling from the first count (when it is 1) to the last.
     */
    static Bench.Rates[] table(String name, int[] counts, Bench.Side ours, Bench.Side ref) {
        Bench.Rates[] r = new Bench.Rates[counts.length];
        for (int k = 0; k < counts.length; k++) r[k] = Bench.alternate(counts[k], ours, ref);
        print(name, counts, r);
        for (int k = 0; k < counts.length; k++) {
            Bench.rateRow(String.format(Locale.ROOT, "%s, %d thr", name, counts[k]), r[k], 0, 1);
        }
        int last = counts.length - 1;
        if (counts[0] == 1 && last > 0) {
            double so = r[last].median(0) / r[0].median(0);
            double sr = r[last].median(1) / r[0].median(1);
            Bench.row(String.format(Locale.ROOT, "%s, scaling %d/1 thr", name, counts[last]),
                      String.format(Locale.ROOT, "%.2fx", so), String.format(Locale.ROOT, "%.2fx", sr),
                      so / sr, Double.NaN, Double.NaN);
        }
        return r;
    }

    private static void print(String name, int[] counts, Bench.Rates[] r) {
        System.out.printf("%n%s%n%8s %14s %8s %14s %8s %8s %15s%n", name, "threads", "ours", "x1",
                          "OpenSSL", "x1", "ratio", "min-max");
        for (int k = 0; k < counts.length; k++) {
            double o = r[k].median(0);
            double f = r[k].median(1);
            double[] q = r[k].ratios(0, 1);
            System.out.printf(Locale.ROOT, "%8d %14s %7.2fx %14s %7.2fx %8.3f %7.3f-%.3f%n", counts[k],
                              Bench.rate(o), o / r[0].median(0), Bench.rate(f), f / r[0].median(1),
                              Bench.median(q), Bench.min(q), Bench.max(q));
        }
    }

    static long decode(KVTokvault kv, int type, byte[] der) {
        long h = kv.XDecodeObjectX(type, der, 0);
        if (h == 0) fail(kv);
        return h;
    }

    static Bench.Work decodeFree(int type, byte[] der) {
        KVTokvault kv = new KVTokvault();
        return () -> {
            kv.XFreeHandleX(decode(kv, type, der));
            return 1;
        };
    }

    static String grown(long after, long before) {
        return String.format(Locale.ROOT, "%s (%+.1f)", Bench.mib(after), (after - before) / 1024.0);
    }

    static void fail(KVTokvault kv) {
        throw new IllegalStateException("engine call failed: " + kv.ErrorCode);
    }

    /**
     * Resident size before the library is loaded, after it is, after the first
     * decode on one thread, and after threads that were already running decode
     * for the first time (the per-thread cost of the engine).
     */
    private static void memory(Bench.Inputs in, int threads) throws Exception {
        long before = Bench.rssKiB();
        KVTokvault kv = new KVTokvault();
        long loaded = Bench.rssKiB();
        kv.XFreeHandleX(decode(kv, 1, in.cert));
        kv.XFreeHandleX(decode(kv, 6, in.rsa));
        long first = Bench.rssKiB();
        CyclicBarrier started = new CyclicBarrier(threads + 1);
        CyclicBarrier used = new CyclicBarrier(threads + 1);
        Thread[] t = new Thread[threads];
        for (int i = 0; i < threads; i++) {
            t[i] = new Thread(() -> {
                try {
                    KVTokvault mine = new KVTokvault();
                    started.await();
                    started.await();
                    for (int k = 0; k < 20; k++) {
                        mine.XFreeHandleX(decode(mine, 1, in.cert));
                        mine.XFreeHandleX(decode(mine, 7, in.pub));
                    }
                    mine.XFreeHandleX(decode(mine, 6, in.rsa));
                    used.await();
                    used.await();
                } catch (Exception e) {
                    throw new IllegalStateException(e);
                }
            });
            t[i].start();
        }
        started.await();
        long idle = Bench.rssKiB();
        started.await();
        used.await();
        long busy = Bench.rssKiB();
        used.await();
        for (Thread x : t) x.join();
        System.out.printf("Resident size: before the library %s, loaded %s, after first use %s; "
                              + "%d threads idle %s, after their first use %s%n",
                          Bench.mib(before), Bench.mib(loaded), Bench.mib(first), threads,
                          Bench.mib(idle), Bench.mib(busy));
        Bench.row("resident: load + first use, 1 thread", grown(first, before), Bench.mib(before),
                  (double) first / before, Double.NaN, Double.NaN);
        Bench.row(String.format(Locale.ROOT, "resident: first use on %d more threads", threads),
                  grown(busy, idle), Bench.mib(idle), (double) busy / idle, Double.NaN, Double.NaN);
    }
}
