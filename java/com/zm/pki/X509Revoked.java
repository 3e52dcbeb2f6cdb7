package com.zm.pki;

/** A revoked entry: serial number bytes, revocation time text, reason code. */
public class X509Revoked {
    public final byte[] serialNumber;
    public final String revocationDate;
    public final int reason;

    public X509Revoked(byte[] serialNumber, String revocationDate, int reason) {
        this.serialNumber = serialNumber;
        this.revocationDate = revocationDate;
        this.reason = reason;
    }
}
