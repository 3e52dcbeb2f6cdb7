package kvbench;

/** OpenSSL called straight from C on native threads: the reference side. */
final class Ref {
    static {
        System.loadLibrary("KVBenchRef");
    }

    static final int CERT_DECODE = 0;
    static final int RSA_DECODE = 1;
    static final int PUB_DECODE = 2;
    static final int SIGN = 3;
    static final int NAME_TEXT = 4;
    static final int VERIFY = 5;
    static final int SIGN_KEPT = 6;
    static final int VERIFY_KEPT = 7;

    private Ref() {}

    /** Keeps copies of the inputs and makes the shared key and signature; 0 on success. */
    static native int setup(byte[] certDer, byte[] rsaPkcs1Der, byte[] publicKeyDer, byte[] message);

    /** Runs op on threads native threads for nanos: out = {operations, elapsed ns}; 0 on success. */
    static native int run(int op, int threads, long nanos, long[] out);

    /** A side that runs op in the reference library. */
    static Bench.Side side(String name, int op) {
        return Bench.nativeSide(name, Ref::run, op, 0);
    }
}
