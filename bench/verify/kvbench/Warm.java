package kvbench;

import java.util.Locale;

/**
 * A warm-up for sides that run on the JVM's compilers, before Bench's own:
 * the JDK's PKIX validator and Bouncy Castle's verifier keep getting faster
 * for seconds after their first calls (about 1,000 checks a second in the
 * first 0.2 s, over 50,000 after 4 s), which a short warm-up would report
 * as their speed. Each side runs in rounds of 0.25 s until 8 rounds in a row
 * bring no rate 3 % above its best so far, or kv.warm seconds (20) pass.
 */
final class Warm {
    static final long ROUND = 250_000_000L;
    static final int CALM = 8;
    static final long MOST = (long) (Double.parseDouble(System.getProperty("kv.warm", "20")) * 1e9);

    private Warm() {}

    static void up(int threads, Bench.Side... sides) {
        for (Bench.Side s : sides) {
            long t0 = System.nanoTime();
            double best = 0;
            int calm = 0;
            while (calm < CALM && System.nanoTime() - t0 < MOST) {
                long[] r = s.round(threads, ROUND);
                double rate = r[0] * 1e9 / r[1];
                if (rate > best * 1.03) {
                    best = rate;
                    calm = 0;
                } else {
                    calm++;
                }
            }
            System.out.printf(Locale.ROOT, "warm-up of %s: %.1f s, best %s%n", s.name(),
                              (System.nanoTime() - t0) / 1e9, Bench.rate(best));
        }
    }
}
