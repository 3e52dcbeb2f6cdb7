package com.zm.pki;

/** CRL distribution points as general names. */
public class X509CRLDistributionPoints {
    public final X509GeneralName names;
    public final boolean critical;

    public X509CRLDistributionPoints(X509GeneralName names, boolean critical) {
        this.names = names;
        this.critical = critical;
    }
}
