package kvbench;

import com.kestrova.crypto.KVTokvault;

/** Native frames of the reference library, on an object with the same fields. */
final class RefFrames extends KVTokvault {
    static {
        System.loadLibrary("KVBenchRef");
        if (bind(KVTokvault.class) != 0) throw new IllegalStateException("no ErrorCode field");
    }

    private static native int bind(Class<?> kv);

    /** Does nothing: the cost of the call itself. */
    native void empty(long handle);

    /** Stores a result code in ErrorCode through a field ID found once. */
    native int storeCode(long handle);
}
