package kvbench;

import com.kestrova.crypto.KVTokvault;
import java.util.Locale;
import java.util.concurrent.atomic.AtomicLong;

/**
 * Memory that stays flat: repeats a cycle of decode, sign and free through
 * the Java methods count times on a few threads, and prints the resident
 * size at 10% of the cycles and at the end. Run it with a fixed, pre-touched
 * Java heap (-Xms = -Xmx, -XX:+AlwaysPreTouch) so that growth is native.
 *
 * <p>java kvbench.FlatBench input-folder count threads [cert|key]
 *
 * <p>cert (default): decode a certificate, sign with one key shared by the
 * threads, free the certificate. key: decode the private key, sign with it,
 * free it.
 */
public final class FlatBench {
    private static final int SHA256_DIGEST = 4 | 0x10000;

    private FlatBench() {}

    public static void main(String[] args) throws Exception {
        Bench.Inputs in = new Bench.Inputs(args[0]);
        long count = Long.parseLong(args[1]);
        int threads = Integer.parseInt(args[2]);
        boolean keys = args.length > 3 && args[3].equals("key");
        KVTokvault kv = new KVTokvault();
        long shared = ScaleBench.decode(kv, 6, in.rsa);
        AtomicLong next = new AtomicLong();
        AtomicLong done = new AtomicLong();
        long tenth = Math.max(1, count / 10);
        long[] rss = new long[2];
        long start = System.nanoTime();
        Thread[] t = new Thread[threads];
        Throwable[] failure = new Throwable[1];
        for (int i = 0; i < threads; i++) {
            t[i] = new Thread(() -> {
                KVTokvault mine = new KVTokvault();
                try {
                    while (next.getAndIncrement() < count) {
                        cycle(mine, in, shared, keys);
                        if (done.incrementAndGet() == tenth) rss[0] = Bench.rssKiB();
                    }
                } catch (Throwable e) {
                    synchronized (failure) {
                        failure[0] = e;
                    }
                    next.set(count);
                }
            });
            t[i].start();
        }
        for (Thread x : t) x.join();
        if (failure[0] != null) throw new IllegalStateException("cycle failed", failure[0]);
        rss[1] = Bench.rssKiB();
        double secs = (System.nanoTime() - start) / 1e9;
        kv.XFreeHandleX(shared);
        String what = keys ? "decode key, sign, free" : "decode cert, sign, free";
        System.out.printf(Locale.ROOT,
                          "%s x %,d on %d threads in %.1f s: resident %s at 10%%, %s at the end (%+.1f MiB)%n",
                          what, count, threads, secs, Bench.mib(rss[0]), Bench.mib(rss[1]),
                          (rss[1] - rss[0]) / 1024.0);
        Bench.row(String.format(Locale.ROOT, "resident, %s x %,d: end vs 10%%", what, count),
                  ScaleBench.grown(rss[1], rss[0]), Bench.mib(rss[0]), (double) rss[1] / rss[0],
                  Double.NaN, Double.NaN);
        System.exit(0);
    }

    private static void cycle(KVTokvault kv, Bench.Inputs in, long shared, boolean keys) {
        long h = ScaleBench.decode(kv, keys ? 6 : 1, keys ? in.rsa : in.cert);
        byte[] sig = kv.XPureSignX(keys ? h : shared, in.msg, SHA256_DIGEST);
        kv.XFreeHandleX(h);
        if (sig == null) ScaleBench.fail(kv);
    }
}
