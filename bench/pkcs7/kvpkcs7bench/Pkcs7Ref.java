package kvpkcs7bench;

/** OpenSSL's PKCS#7 routines called straight from C: the reference side. */
final class Pkcs7Ref {
    static {
        System.loadLibrary("KVBenchPkcs7Ref");
    }

    static final int SIGN_TEXT = 0;
    static final int SIGN_KEPT = 1;
    static final int ENVELOPE = 2;
    static final int OPEN = 3;

    private Pkcs7Ref() {}

    /** Keeps copies of the inputs, decodes the certificate and key, makes an envelope; 0 on success. */
    static native int setup(byte[] certPem, byte[] keyPem, byte[] small, byte[] large);

    /** Runs op in a loop on this thread for nanos: out = {operations, elapsed ns}; 0 on success. */
    static native int run(int op, long nanos, long[] out);
}
