package com.kestrova.crypto;

/**
 * Native PKI and token services. Almost every method stores its result code
 * in {@link #ErrorCode} (0 on success).
 */
public class KVTokvault {
    static {
        System.loadLibrary("KVTokvaultJNI");
    }

    public int ErrorCode;
    public int iLoginRequired;
    public long pObjectListArray;
    public int ObjectListCount;
    public long hSignerCert;
    public long hSignerInfo;
    public String strSignerInfo;
    public String strSignerCert;

    // ---- version, handles, encodings ----
    public native String GetNativeVersion();
    public native void XFreeHandleX(long handle);
    public native byte[] XEncodeObjectX(long handle, int type, int format);
    public native byte[] XEncodeObjectX(long handle, int type, int format, byte[] extra);
    public native long XDecodeObjectX(int type, byte[] data, int format);
    public native long XDecodeObjectX(int type, byte[] data, int format, byte[] extra);
    public native String Encode(byte[] data, String label);
    public native String Encode(String text, String label);
    public native byte[] Decode(String text, String labels);

    // ---- digests, keys and raw RSA ----

    // ---- token module, session and login ----

    // ---- token objects ----

    // ---- certificates and requests ----
}
