package kvbench.cipher;

/** AES-256-CBC through OpenSSL's EVP called straight from C: the reference side. */
final class CipherRef {
    static {
        System.loadLibrary("KVCipherBenchRef");
    }

    private CipherRef() {}

    /** Keeps the key, IV and message; 0 on success. */
    static native int setup(byte[] key, byte[] iv, byte[] message);

    /** The ciphertext of one message in Update calls of chunk bytes. */
    static native byte[] once(int chunk);

    /** Messages for about nanos: out = {messages, elapsed ns}; 0 on success. */
    static native int run(int chunk, long nanos, long[] out);
}
