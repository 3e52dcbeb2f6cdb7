package com.zm.pki;

/** Extension value bytes and the critical flag. */
public class X509CRLNumber {
    public final byte[] value;
    public final boolean critical;

    public X509CRLNumber(byte[] value, boolean critical) {
        this.value = value;
        this.critical = critical;
    }
}
