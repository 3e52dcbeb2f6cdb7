package kvbench;

/**
 * OpenSSL's chain and PKCS#7 verification, PKCS#12 opening and enveloping
 * called straight from C on native threads.
 */
final class VerifyRef {
    static {
        System.loadLibrary("KVBenchVerifyRef");
    }

    /** X509_verify_cert with CRLs of the thread's own decoded leaf. */
    static final int CHAIN = 0;
    /** d2i_X509 of the leaf, X509_verify_cert with CRLs, X509_free. */
    static final int CHAIN_FRESH = 1;
    /** PKCS7_verify of the decoded signature over its detached content. */
    static final int PKCS7 = 2;
    /** PKCS7_verify of the thread's own decoded signature. */
    static final int PKCS7_OWN = 3;
    /** d2i_PKCS7 of the signature, PKCS7_verify, PKCS7_free. */
    static final int PKCS7_FRESH = 4;
    /** d2i_PKCS12, PKCS12_parse with the password, everything freed. */
    static final int PKCS12 = 5;
    /** PKCS7_encrypt (DES-EDE3-CBC) to DER, then d2i_PKCS7 and PKCS7_decrypt, content compared. */
    static final int ENVELOPE = 6;

    private VerifyRef() {}

    /** A store of every certificate and CRL of the PEM texts, and the leaf to check; 0 on success. */
    static native int setupChain(byte[] certificatesPem, byte[] crlsPem, byte[] leafDer);

    /** A store of the root, the signature (DER) and its content; 0 on success. */
    static native int setupPkcs7(byte[] rootPem, byte[] signatureDer, byte[] content);

    /** A PKCS#12 file (DER) and its password; 0 when it opens. */
    static native int setupPkcs12(byte[] der, byte[] password);

    /** The recipient's certificate and key (PEM) and the text to envelope; 0 when a round trip works. */
    static native int setupEnvelope(byte[] certificatePem, byte[] keyPem, byte[] plain);

    /** Whether the PKCS#12 file opens with password. */
    static native boolean pkcs12Opens(byte[] password);

    /** X509_V_OK (0) or the verification error of a leaf against the chain store, with CRLs. */
    static native int chainError(byte[] leafDer);

    /** Whether the signature verifies over content. */
    static native boolean pkcs7Verifies(byte[] content);

    /** Runs op on threads native threads for nanos: out = {operations, elapsed ns}; 0 on success. */
    static native int run(int op, int threads, long nanos, long[] out);

    static Bench.Side side(String name, int op) {
        return Bench.nativeSide(name, VerifyRef::run, op, 0);
    }
}
