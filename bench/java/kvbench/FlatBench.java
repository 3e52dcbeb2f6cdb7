package kvbench;

import com.kestrova.crypto.KVTokvault;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Base64;
import java.util.Locale;
import java.util.concurrent.atomic.AtomicLong;

/**
 * Memory that stays flat: repeats one kind of cycle count times on a few
 * threads through the Java methods, and prints the resident size at 10% of
 * the cycles and at the end (and at every tenth between). Run it with a
 * fixed, pre-touched Java heap (-Xms = -Xmx, -XX:+AlwaysPreTouch) so that
 * growth is native.
 *
 * <p>java kvbench.FlatBench input-folder count threads [kind [module serial pin label]]
 *
 * <p>Kinds (cycle n of the run picks the variant, so each runs count/2 or
 * count/3 times):
 * <ul>
 *   <li>cert (default): decode a certificate, sign with one key shared by the
 *       threads, free the certificate.
 *   <li>key: decode the private key, sign with it, free it.
 *   <li>pkcs7-sign: with one decoded certificate and key, XPKCS7SignX attached,
 *       then detached, each encoded to DER and freed; then PKCS7SignX on the
 *       PEM texts (decoding both inside).
 *   <li>pkcs7-verify: against a store of the certificate, with its chain and
 *       the content: decode an attached signature, XPKCS7VerifyX, free; the
 *       same detached; then PKCS7VerifyX on the attached one's text.
 *   <li>pkcs12: PFX_XGetPrivateKeyX and PFX_XGetCertificateX on flat.p12
 *       (password "bench"), free both. Make the file with one PBKDF2 and MAC
 *       iteration, so that the path is measured and not the key derivation.
 *   <li>token: the module loaded once with XP11MTInitX, each thread on a
 *       session of its own (one login serves them all): find the token key
 *       by label, XPureSignX through the token RSA method, free it; then
 *       KVP11SignX, a detached PKCS#7 with the token's certificate and key.
 *       SOFTHSM2_CONF must name the token's configuration.
 * </ul>
 */
public final class FlatBench {
    private static final int SHA256 = 4;
    private static final int SHA256_DIGEST = SHA256 | 0x10000;
    private static final int DETACHED = 0x4000;
    private static final int CHAIN = 1;
    private static final int PKCS7 = 4;
    private static final String P12_PASSWORD = "bench";

    private FlatBench() {}

    /** The cycles of one thread: cycle n, and the release after its last one. */
    interface Cycle {
        void run(long n);

        default void end() {}
    }

    /** One kind of cycle: what it does, each thread's cycle, and its release at the end. */
    abstract static class Kind {
        final String what;

        Kind(String what) {
            this.what = what;
        }

        /** The cycles of one thread, with its own KVTokvault. */
        abstract Cycle cycle(KVTokvault mine);

        /** What the kind releases after every thread has finished. */
        void close(KVTokvault kv) {}
    }

    public static void main(String[] args) throws Exception {
        Bench.Inputs in = new Bench.Inputs(args[0]);
        long count = Long.parseLong(args[1]);
        int threads = Integer.parseInt(args[2]);
        KVTokvault kv = new KVTokvault();
        Kind kind = kind(kv, in, Path.of(args[0]), args.length > 3 ? args[3] : "cert", args);
        AtomicLong next = new AtomicLong();
        AtomicLong done = new AtomicLong();
        long tenth = Math.max(1, count / 10);
        long[] rss = new long[11];
        long start = System.nanoTime();
        Thread[] t = new Thread[threads];
        Throwable[] failure = new Throwable[1];
        for (int i = 0; i < threads; i++) {
            t[i] = new Thread(() -> {
                Cycle c = null;
                try {
                    c = kind.cycle(new KVTokvault());
                    for (long n; (n = next.getAndIncrement()) < count;) {
                        c.run(n);
                        // The last sample too is taken while every thread is alive.
                        long d = done.incrementAndGet();
                        if (d == count) rss[10] = Bench.rssKiB();
                        else if (d % tenth == 0 && d / tenth < 10) rss[(int) (d / tenth)] = Bench.rssKiB();
                    }
                } catch (Throwable e) {
                    synchronized (failure) {
                        failure[0] = e;
                    }
                    next.set(count);
                } finally {
                    if (c != null) c.end();
                }
            });
            t[i].start();
        }
        for (Thread x : t) x.join();
        if (failure[0] != null) throw new IllegalStateException(kind.what + ": cycle failed", failure[0]);
        double secs = (System.nanoTime() - start) / 1e9;
        kind.close(kv);
        StringBuilder tenths = new StringBuilder();
        for (int i = 1; i <= 10; i++) tenths.append(String.format(Locale.ROOT, " %.1f", rss[i] / 1024.0));
        System.out.printf(Locale.ROOT,
                          "%s x %,d on %d threads in %.1f s: resident %s at 10%%, %s at the end (%+.1f MiB)%n"
                              + "  resident by tenths, MiB:%s%n",
                          kind.what, count, threads, secs, Bench.mib(rss[1]), Bench.mib(rss[10]),
                          (rss[10] - rss[1]) / 1024.0, tenths);
        Bench.row(String.format(Locale.ROOT, "resident, %s x %,d: end vs 10%%", kind.what, count),
                  ScaleBench.grown(rss[10], rss[1]), Bench.mib(rss[1]), (double) rss[10] / rss[1],
                  Double.NaN, Double.NaN);
        System.exit(0);
    }

    static Kind kind(KVTokvault kv, Bench.Inputs in, Path dir, String name, String[] args) throws Exception {
        switch (name) {
            case "cert":
            case "key":
                return signing(kv, in, name.equals("key"));
            case "pkcs7-sign":
                return pkcs7Sign(kv, in);
            case "pkcs7-verify":
                return pkcs7Verify(kv, in);
            case "pkcs12":
                return pkcs12(Files.readAllBytes(dir.resolve("flat.p12")));
            case "token":
                return token(kv, in, args[4], args[5], args[6], args[7]);
            default:
                throw new IllegalArgumentException("unknown kind " + name);
        }
    }

    static void check(KVTokvault kv, boolean ok, String what) {
        if (!ok) throw new IllegalStateException(what + " failed with code " + kv.ErrorCode);
    }

    static Kind signing(KVTokvault kv, Bench.Inputs in, boolean keys) {
        long shared = ScaleBench.decode(kv, 6, in.rsa);
        return new Kind(keys ? "decode key, sign, free" : "decode cert, sign, free") {
            @Override
            Cycle cycle(KVTokvault mine) {
                return n -> {
                    long h = ScaleBench.decode(mine, keys ? 6 : 1, keys ? in.rsa : in.cert);
                    byte[] sig = mine.XPureSignX(keys ? h : shared, in.msg, SHA256_DIGEST);
                    mine.XFreeHandleX(h);
                    if (sig == null) ScaleBench.fail(mine);
                };
            }

            @Override
            void close(KVTokvault k) {
                k.XFreeHandleX(shared);
            }
        };
    }

    /** DER of a PKCS#7 signed by kept handles, the handle freed. */
    static byte[] signedDer(KVTokvault kv, long cert, long key, byte[] data, int options) {
        long p7 = kv.XPKCS7SignX(cert, key, 0, data, options, SHA256);
        check(kv, p7 != 0, "XPKCS7SignX");
        byte[] der = kv.XEncodeObjectX(p7, PKCS7, 0);
        kv.XFreeHandleX(p7);
        check(kv, der != null, "encoding the PKCS#7");
        return der;
    }

    static String pem(KVTokvault kv, byte[] der, String label) {
        String s = kv.Encode(der, label);
        check(kv, s != null, "PEM of " + label);
        return s;
    }

    static Kind pkcs7Sign(KVTokvault kv, Bench.Inputs in) {
        long cert = ScaleBench.decode(kv, 1, in.cert);
        long key = ScaleBench.decode(kv, 6, in.rsa);
        String certPem = pem(kv, in.cert, "CERTIFICATE");
        String keyPem = pem(kv, in.rsa, "RSA PRIVATE KEY");
        return new Kind("PKCS#7 sign (attached, detached, PEM texts), free") {
            @Override
            Cycle cycle(KVTokvault mine) {
                return n -> {
                    if (n % 3 < 2) {
                        signedDer(mine, cert, key, in.msg, n % 3 == 0 ? 0 : DETACHED);
                    } else {
                        String s = mine.PKCS7SignX(certPem, keyPem, null, 0, in.msg, DETACHED, 0, SHA256);
                        check(mine, s != null, "PKCS7SignX");
                    }
                };
            }

            @Override
            void close(KVTokvault k) {
                k.XFreeHandleX(cert);
                k.XFreeHandleX(key);
            }
        };
    }

    static Kind pkcs7Verify(KVTokvault kv, Bench.Inputs in) {
        long cert = ScaleBench.decode(kv, 1, in.cert);
        long key = ScaleBench.decode(kv, 6, in.rsa);
        byte[] attached = signedDer(kv, cert, key, in.msg, 0);
        byte[] detached = signedDer(kv, cert, key, in.msg, DETACHED);
        kv.XFreeHandleX(cert);
        kv.XFreeHandleX(key);
        String text = Base64.getEncoder().encodeToString(attached);
        long store = kv.XLoadStoreX(pem(kv, in.cert, "CERTIFICATE"), null);
        check(kv, store != 0, "XLoadStoreX");
        return new Kind("PKCS#7 decode, verify with chain (attached, detached, text), free") {
            @Override
            Cycle cycle(KVTokvault mine) {
                return new Cycle() {
                    @Override
                    public void run(long n) {
                        int rc;
                        if (n % 3 < 2) {
                            boolean d = n % 3 == 1;
                            long p7 = ScaleBench.decode(mine, PKCS7, d ? detached : attached);
                            rc = mine.XPKCS7VerifyX(store, p7, in.msg, null, 0, d ? CHAIN | DETACHED : CHAIN, 0);
                            mine.XFreeHandleX(p7);
                        } else {
                            rc = mine.PKCS7VerifyX(store, text, in.msg, null, CHAIN, 0, 0);
                        }
                        check(mine, rc == 0, "PKCS#7 verification");
                    }

                    // Each verification frees the signer handles of the one before.
                    @Override
                    public void end() {
                        mine.XFreeHandleX(mine.hSignerCert);
                        mine.XFreeHandleX(mine.hSignerInfo);
                    }
                };
            }

            @Override
            void close(KVTokvault k) {
                k.XFreeHandleX(store);
            }
        };
    }

    static Kind pkcs12(byte[] pfx) {
        return new Kind("PKCS#12 key and certificate (1 PBKDF2 and MAC iteration), free") {
            @Override
            Cycle cycle(KVTokvault mine) {
                return n -> {
                    long key = mine.PFX_XGetPrivateKeyX(pfx, P12_PASSWORD, 0);
                    check(mine, key != 0, "PFX_XGetPrivateKeyX");
                    long cert = mine.PFX_XGetCertificateX(pfx, P12_PASSWORD, 0);
                    check(mine, cert != 0, "PFX_XGetCertificateX");
                    mine.XFreeHandleX(key);
                    mine.XFreeHandleX(cert);
                };
            }
        };
    }

    static Kind token(KVTokvault kv, Bench.Inputs in, String modulePath, String serial, String pin, String label) {
        long module = kv.XP11MTInitX(modulePath);
        check(kv, module != 0, "loading the module");
        for (int slot = 0; !serial.equals(kv.XP11GetTokenSNX(module).trim());) {
            check(kv, kv.XP11SetCurrentSlotX(module, ++slot) == 0, "finding the token " + serial);
        }
        long login = kv.XP11OpenSessionX(module);
        check(kv, login != 0, "opening a session");
        check(kv, kv.XP11LoginX(login, pin) == 0, "logging in");
        // The token key is the file's: its signature is the software one.
        long tokenKey = kv.XTokvaultGetPrivateKeyX(login, label, 0);
        check(kv, tokenKey != 0, "finding the private key");
        long softKey = ScaleBench.decode(kv, 6, in.rsa);
        boolean same = Arrays.equals(kv.XPureSignX(tokenKey, in.msg, SHA256_DIGEST),
                                     kv.XPureSignX(softKey, in.msg, SHA256_DIGEST));
        kv.XFreeHandleX(tokenKey);
        kv.XFreeHandleX(softKey);
        check(kv, same, "the token key's signature is the software one");
        return new Kind("token (XP11MTInitX): find key, sign, free; KVP11SignX") {
            @Override
            Cycle cycle(KVTokvault mine) {
                long session = mine.XP11OpenSessionX(module);
                check(mine, session != 0, "opening a session");
                return new Cycle() {
                    @Override
                    public void run(long n) {
                        if (n % 2 == 0) {
                            long key = mine.XTokvaultGetPrivateKeyX(session, label, 0);
                            check(mine, key != 0, "XTokvaultGetPrivateKeyX");
                            byte[] sig = mine.XPureSignX(key, in.msg, SHA256_DIGEST);
                            mine.XFreeHandleX(key);
                            check(mine, sig != null, "XPureSignX");
                        } else {
                            String p7 = mine.KVP11SignX(session, label, 0, in.msg, DETACHED, SHA256);
                            check(mine, p7 != null, "KVP11SignX");
                        }
                    }

                    @Override
                    public void end() {
                        mine.XP11CloseSessionX(session);
                    }
                };
            }

            @Override
            void close(KVTokvault k) {
                k.XP11LogoutX(login);
                k.XP11CloseSessionX(login);
                k.XP11FinalX(module);
            }
        };
    }
}
