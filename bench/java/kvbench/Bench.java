package kvbench;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Locale;
import java.util.concurrent.BrokenBarrierException;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Shared machinery of the benchmarks: sides that each run for one short round
 * on a number of threads, comparisons that alternate their sides round by
 * round in one process, and the result lines that scripts/bench.sh gathers
 * into its table.
 *
 * <p>Settings (system properties): kv.rounds (default 20), kv.round (seconds
 * per side per round, default 0.1).
 */
final class Bench {
    static final int ROUNDS = Integer.getInteger("kv.rounds", 20);
    static final long ROUND_NANOS =
        (long) (Double.parseDouble(System.getProperty("kv.round", "0.1")) * 1e9);

    private Bench() {}

    /** Work of one thread: does a few operations, answers how many. */
    interface Work {
        int batch() throws Exception;
    }

    /** Makes the work of thread i (its own state, its own KVTokvault). */
    interface WorkMaker {
        Work make(int i) throws Exception;
    }

    /** One side of a comparison. */
    interface Side {
        String name();

        /** Runs for about nanos on threads threads: {operations, elapsed ns}. */
        long[] round(int threads, long nanos);
    }

    /** Java threads kept for the whole comparison, parked between rounds. */
    static final class Crew implements AutoCloseable {
        private final Thread[] threads;
        private final Work[] work;
        private final long[] ops;
        private final long[] ends;
        private final CyclicBarrier start;
        private final CyclicBarrier end;
        private final AtomicInteger ready = new AtomicInteger();
        private volatile boolean go;
        private volatile boolean closing;
        private volatile long stopAt;
        private volatile Throwable failure;

        Crew(int n, WorkMaker maker) throws Exception {
            threads = new Thread[n];
            work = new Work[n];
            ops = new long[n];
            ends = new long[n];
            start = new CyclicBarrier(n + 1);
            end = new CyclicBarrier(n + 1);
            for (int i = 0; i < n; i++) work[i] = maker.make(i);
            for (int i = 0; i < n; i++) {
                int k = i;
                threads[i] = new Thread(() -> loop(k), "bench-" + i);
                threads[i].setDaemon(true);
                threads[i].start();
            }
        }

        private void loop(int i) {
            try {
                while (true) {
                    start.await();
                    if (closing) return;
                    ready.incrementAndGet();
                    while (!go) Thread.onSpinWait();
                    long stop = stopAt;
                    long n = 0;
                    long t;
                    try {
                        do {
                            n += work[i].batch();
                            t = System.nanoTime();
                        } while (t < stop && failure == null);
                    } catch (Throwable e) {
                        failure = e;
                        t = System.nanoTime();
                    }
                    ops[i] = n;
                    ends[i] = t;
                    end.await();
                }
            } catch (InterruptedException | BrokenBarrierException e) {
                failure = e;
            }
        }

        long[] round(long nanos) {
            try {
                go = false;
                ready.set(0);
                start.await();
                while (ready.get() < threads.length) Thread.onSpinWait();
                long t0 = System.nanoTime();
                stopAt = t0 + nanos;
                go = true;
                end.await();
                if (failure != null) throw new IllegalStateException("work failed", failure);
                long n = 0;
                long last = t0;
                for (int i = 0; i < threads.length; i++) {
                    n += ops[i];
                    last = Math.max(last, ends[i]);
                }
                return new long[] {n, last - t0};
            } catch (InterruptedException | BrokenBarrierException e) {
                throw new IllegalStateException(e);
            }
        }

        @Override
        public void close() throws Exception {
            closing = true;
            start.await();
            for (Thread t : threads) t.join();
        }
    }

    /** A reference library's round: op on native threads for nanos, out = {operations, ns}; 0 when it worked. */
    interface NativeRun {
        int run(int op, int threads, long nanos, long[] out);
    }

    /**
     * A side that runs op in a reference library, on the comparison's thread count, or on
     * fixedThreads when it is above 0.
     */
    static Side nativeSide(String name, NativeRun lib, int op, int fixedThreads) {
        return new Side() {
            @Override
            public String name() {
                return name;
            }

            @Override
            public long[] round(int threads, long nanos) {
                long[] out = new long[2];
                int rc = lib.run(op, fixedThreads > 0 ? fixedThreads : threads, nanos, out);
                if (rc != 0) throw new IllegalStateException(name + " failed: " + rc);
                return out;
            }
        };
    }

    /** A side run by Java threads; a crew is made for each thread count and kept. */
    static Side javaSide(String name, WorkMaker maker) {
        return new Side() {
            private Crew crew;

            @Override
            public String name() {
                return name;
            }

            @Override
            public long[] round(int threads, long nanos) {
                try {
                    if (crew == null || crew.threads.length != threads) {
                        if (crew != null) crew.close();
                        crew = new Crew(threads, maker);
                    }
                    return crew.round(nanos);
                } catch (RuntimeException e) {
                    throw e;
                } catch (Exception e) {
                    throw new IllegalStateException(e);
                }
            }

            @Override
            public String toString() {
                return name;
            }
        };
    }

    /** Rates (operations per second, all threads together) of each side in each round. */
    static final class Rates {
        final Side[] sides;
        final int threads;
        final double[][] rate; // [side][round]

        Rates(Side[] s, int t, double[][] r) {
            sides = s;
            threads = t;
            rate = r;
        }

        double median(int side) {
            return Bench.median(rate[side]);
        }

        /** Per-round ratios rate[a] / rate[b]. */
        double[] ratios(int a, int b) {
            double[] r = new double[rate[a].length];
            for (int i = 0; i < r.length; i++) r[i] = rate[a][i] / rate[b][i];
            return r;
        }
    }

    /** Warm-up of each side before its rounds: long enough for the JIT to settle. */
    static final long WARM_NANOS = Math.max(ROUND_NANOS, 200_000_000L);

    /**
     * Warms every side up, then runs ROUNDS rounds of each, the sides taking
     * turns and the order turning by one each round (A B C, B C A, ...).
     */
    static Rates alternate(int threads, Side... sides) {
        for (Side s : sides) s.round(threads, WARM_NANOS);
        double[][] rate = new double[sides.length][ROUNDS];
        for (int r = 0; r < ROUNDS; r++) {
            for (int k = 0; k < sides.length; k++) {
                int s = (r + k) % sides.length;
                long[] res = sides[s].round(threads, ROUND_NANOS);
                rate[s][r] = res[0] * 1e9 / res[1];
            }
        }
        return new Rates(sides, threads, rate);
    }

    static double median(double[] v) {
        double[] c = v.clone();
        Arrays.sort(c);
        int n = c.length;
        return n % 2 == 1 ? c[n / 2] : (c[n / 2 - 1] + c[n / 2]) / 2;
    }

    static double min(double[] v) {
        return Arrays.stream(v).min().orElse(Double.NaN);
    }

    static double max(double[] v) {
        return Arrays.stream(v).max().orElse(Double.NaN);
    }

    /** A rate as text: 4,590/s, 27.8 k/s, 6.5 M/s. */
    static String rate(double r) {
        if (r >= 1e6) return String.format(Locale.ROOT, "%.2f M/s", r / 1e6);
        if (r >= 1e5) return String.format(Locale.ROOT, "%.1f k/s", r / 1e3);
        return String.format(Locale.ROOT, "%,.0f/s", r);
    }

    /** Nanoseconds per call on each thread, from a rate of all threads together. */
    static double nsPerCall(double rate, int threads) {
        return threads * 1e9 / rate;
    }

    /**
     * One line of the final table: what, ours, reference, median ratio,
     * min-max. Tab-separated after "ROW\t" so that the script can find it.
     */
    static void row(String what, String ours, String ref, double ratio, double lo, double hi) {
        System.out.printf(Locale.ROOT, "ROW\t%s\t%s\t%s\t%.3f\t%s%n", what, ours, ref, ratio,
                          Double.isNaN(lo) ? "-" : String.format(Locale.ROOT, "%.3f-%.3f", lo, hi));
    }

    /** Row of a throughput comparison: ratio = rate of ours / rate of the reference. */
    static void rateRow(String what, Rates r, int ours, int ref) {
        double[] q = r.ratios(ours, ref);
        row(what, rate(r.median(ours)), rate(r.median(ref)), median(q), min(q), max(q));
    }

    /** Row of a per-call cost comparison: ratio = ns of ours / ns of the reference. */
    static void costRow(String what, Rates r, int ours, int ref) {
        double[] q = r.ratios(ref, ours);
        row(what, ns(nsPerCall(r.median(ours), r.threads)), ns(nsPerCall(r.median(ref), r.threads)),
            median(q), min(q), max(q));
    }

    static String ns(double v) {
        return String.format(Locale.ROOT, "%.1f ns", v);
    }

    /** Resident set size of this process, in KiB (VmRSS). */
    static long rssKiB() {
        try {
            for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
                if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        } catch (IOException e) {
            throw new IllegalStateException(e);
        }
        throw new IllegalStateException("no VmRSS");
    }

    static String mib(long kib) {
        return String.format(Locale.ROOT, "%.1f MiB", kib / 1024.0);
    }

    /** The bench inputs made by scripts/bench.sh in one folder. */
    static final class Inputs {
        final byte[] cert;    // cert.der: self-signed certificate of the key
        final byte[] rsa;     // rsa.der: the RSA-2048 key, PKCS#1 DER
        final byte[] pkcs8;   // key.p8.der: the same key, PKCS#8 DER
        final byte[] pub;     // pub.der: its SubjectPublicKeyInfo
        final byte[] msg;

        Inputs(String dir) throws IOException {
            Path d = Path.of(dir);
            cert = Files.readAllBytes(d.resolve("cert.der"));
            rsa = Files.readAllBytes(d.resolve("rsa.der"));
            pkcs8 = Files.readAllBytes(d.resolve("key.p8.der"));
            pub = Files.readAllBytes(d.resolve("pub.der"));
            msg = "benchmark message of a typical small size, signed again and again"
                      .getBytes(java.nio.charset.StandardCharsets.US_ASCII);
        }

        void setupReference() {
            int rc = Ref.setup(cert, rsa, pub, msg);
            if (rc != 0) throw new IllegalStateException("reference set-up failed: " + rc);
        }
    }
}
