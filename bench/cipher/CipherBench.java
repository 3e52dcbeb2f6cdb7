package kvbench.cipher;

import com.kestrova.crypto.KVTokvault;
import java.util.Arrays;
import java.util.Locale;
import javax.crypto.Cipher;
import javax.crypto.SecretKeyFactory;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.PBEKeySpec;
import javax.crypto.spec.SecretKeySpec;

/**
 * AES-256-CBC over 64 KiB messages (Init, Updates of 4 KiB or 64 KiB, Final)
 * through XEncryptUpdateX/XEncryptFinalX, against OpenSSL's EVP from C and
 * the JDK's Cipher (AES/CBC/PKCS5Padding). The three sides take turns in
 * short rounds of one run, the order turning each round; each comparison
 * reports the median of the per-round ratios and their spread.
 *
 * <p>Settings (system properties): kv.rounds (default 20), kv.round (seconds
 * per side per round, default 0.1).
 */
public final class CipherBench {
    static final int ROUNDS = Integer.getInteger("kv.rounds", 20);
    static final long ROUND_NANOS =
        (long) (Double.parseDouble(System.getProperty("kv.round", "0.1")) * 1e9);
    static final long WARM_NANOS = Math.max(ROUND_NANOS, 300_000_000L);
    static final int MESSAGE = 64 * 1024;
    static final String PASSWORD = "bench password";
    static final byte[] SALT = {1, 2, 3, 4, 5, 6, 7, 8};

    private CipherBench() {}

    /** Runs one message, returns its ciphertext length. */
    interface Message {
        int run() throws Exception;
    }

    /** Messages for about nanos: {messages, elapsed ns}. */
    static long[] timed(Message m, long nanos) throws Exception {
        long t0 = System.nanoTime();
        long stop = t0 + nanos;
        long n = 0;
        long t;
        do {
            m.run();
            n++;
            t = System.nanoTime();
        } while (t < stop);
        return new long[] {n, t - t0};
    }

    interface Side {
        long[] round(long nanos) throws Exception;
    }

    public static void main(String[] args) throws Exception {
        byte[] msg = new byte[MESSAGE];
        for (int i = 0; i < msg.length; i++) msg[i] = (byte) (i * 31 + 7);
        // The engine's key and IV: PBKDF2-HMAC-SHA-1, 32 + 16 bytes.
        byte[] dk = SecretKeyFactory.getInstance("PBKDF2WithHmacSHA1")
                        .generateSecret(new PBEKeySpec(PASSWORD.toCharArray(), SALT, 1, 48 * 8))
                        .getEncoded();
        byte[] key = Arrays.copyOf(dk, 32);
        byte[] iv = Arrays.copyOfRange(dk, 32, 48);
        if (CipherRef.setup(key, iv, msg) != 0) throw new IllegalStateException("reference set-up");

        KVTokvault kv = new KVTokvault();
        long k = kv.XGenerateKeyX(7, PASSWORD, SALT, 1, 0);
        if (kv.ErrorCode != 0) throw new IllegalStateException("key: " + kv.ErrorCode);
        byte[] out = new byte[MESSAGE + 32];
        Cipher jdk = Cipher.getInstance("AES/CBC/PKCS5Padding");
        SecretKeySpec jkey = new SecretKeySpec(key, "AES");
        IvParameterSpec jiv = new IvParameterSpec(iv);
        byte[] jout = new byte[MESSAGE + 32];

        System.out.printf(Locale.ROOT, "AES-256-CBC, 64 KiB messages, one thread; %d rounds of %.2f s%n",
                          ROUNDS, ROUND_NANOS / 1e9);
        for (int chunk : new int[] {4096, 65536}) {
            Message ours = () -> {
                if (kv.XEncryptInitX(k, null) != 0) throw new IllegalStateException("init " + kv.ErrorCode);
                int w = 0;
                for (int at = 0; at < MESSAGE; at += chunk) {
                    int n = kv.XEncryptUpdateX(k, msg, at, chunk, out, w);
                    if (n < 0) throw new IllegalStateException("update " + kv.ErrorCode);
                    w += n;
                }
                int n = kv.XEncryptFinalX(k, out, w);
                if (n < 0) throw new IllegalStateException("final " + kv.ErrorCode);
                return w + n;
            };
            Message theirs = () -> {
                jdk.init(Cipher.ENCRYPT_MODE, jkey, jiv);
                int w = 0;
                for (int at = 0; at < MESSAGE; at += chunk) w += jdk.update(msg, at, chunk, jout, w);
                return w + jdk.doFinal(jout, w);
            };
            // All three sides make the same ciphertext.
            int n = ours.run();
            byte[] mine = Arrays.copyOf(out, n);
            if (!Arrays.equals(mine, CipherRef.once(chunk))) throw new IllegalStateException("differs from OpenSSL");
            n = theirs.run();
            if (!Arrays.equals(mine, Arrays.copyOf(jout, n))) throw new IllegalStateException("differs from the JDK");

            Side[] sides = {
                nanos -> timed(ours, nanos),
                nanos -> {
                    long[] r = new long[2];
                    if (CipherRef.run(chunk, nanos, r) != 0) throw new IllegalStateException("reference");
                    return r;
                },
                nanos -> timed(theirs, nanos),
            };
            double[][] rate = alternate(sides);
            String what = String.format(Locale.ROOT, "%d KiB calls", chunk / 1024);
            row(what + ": XEncryptUpdateX vs OpenSSL EVP from C", rate, 0, 1, "goal >= 0.9");
            row(what + ": XEncryptUpdateX vs JDK Cipher", rate, 0, 2, "goal >= 1");
            // What the library itself does against the JDK's AES intrinsics.
            row(what + ": OpenSSL EVP from C vs JDK Cipher", rate, 1, 2, "for reference");
        }
        kv.XFreeHandleX(k);
    }

    /** Warms each side, then ROUNDS rounds with the order turning by one each round. */
    static double[][] alternate(Side[] sides) throws Exception {
        for (Side s : sides) s.round(WARM_NANOS);
        double[][] rate = new double[sides.length][ROUNDS];
        for (int r = 0; r < ROUNDS; r++) {
            for (int i = 0; i < sides.length; i++) {
                int s = (r + i) % sides.length;
                long[] res = sides[s].round(ROUND_NANOS);
                rate[s][r] = res[0] * 1e9 / res[1];
            }
        }
        return rate;
    }

    static double median(double[] v) {
        double[] c = v.clone();
        Arrays.sort(c);
        int n = c.length;
        return n % 2 == 1 ? c[n / 2] : (c[n / 2 - 1] + c[n / 2]) / 2;
    }

    static String mbs(double messagesPerSecond) {
        return String.format(Locale.ROOT, "%.0f MB/s", messagesPerSecond * MESSAGE / 1e6);
    }

    /** Median MB/s of both sides, the median per-round ratio a/b and its range. */
    static void row(String what, double[][] rate, int a, int b, String goal) {
        double[] q = new double[ROUNDS];
        for (int i = 0; i < ROUNDS; i++) q[i] = rate[a][i] / rate[b][i];
        double lo = Arrays.stream(q).min().orElse(Double.NaN);
        double hi = Arrays.stream(q).max().orElse(Double.NaN);
        System.out.printf(Locale.ROOT, "ROW\t%s\t%s\t%s\t%.3f\t%.3f-%.3f\t%s%n", what,
                          mbs(median(rate[a])), mbs(median(rate[b])), median(q), lo, hi, goal);
    }
}
