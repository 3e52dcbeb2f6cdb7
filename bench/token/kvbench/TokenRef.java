package kvbench;

/**
 * C_Sign called straight from C on native threads, on a SoftHSM2 copy of its
 * own, and the same signature made by OpenSSL in software with a key of its own.
 */
final class TokenRef {
    static {
        System.loadLibrary("KVBenchTokenRef");
    }

    static final int TOKEN = 0;
    static final int SOFTWARE = 1;

    private TokenRef() {}

    /**
     * Loads the module (CKF_OS_LOCKING_OK), opens sessions sessions on the
     * token labelled label, logs in and finds its private key, and makes the
     * software key; data is what every signature covers. 0, or the failing
     * PKCS#11 value.
     */
    static native long open(String module, String label, String pin, int sessions, byte[] data);

    /** One SHA-256 PKCS#1 signature of the data on the first session, or null. */
    static native byte[] sign();

    /** Signs (TOKEN or SOFTWARE) on threads native threads for nanos: out = {signatures, elapsed ns}; 0 on success. */
    static native int run(int op, int threads, long nanos, long[] out);

    /** A side that signs on threads native threads, whatever the comparison's count. */
    static Bench.Side side(String name, int op, int threads) {
        return Bench.nativeSide(name, TokenRef::run, op, threads);
    }
}
