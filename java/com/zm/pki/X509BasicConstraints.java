package com.zm.pki;

/** Basic constraints; pathLen is -1 when the extension has none. */
public class X509BasicConstraints {
    public final boolean ca;
    public final int pathLen;
    public final boolean hasPathLen;
    public final boolean critical;

    public X509BasicConstraints(boolean ca, int pathLen, boolean critical) {
        this.ca = ca;
        this.pathLen = pathLen;
        this.hasPathLen = true;
        this.critical = critical;
    }

    public X509BasicConstraints(boolean ca, boolean critical) {
        this.ca = ca;
        this.pathLen = -1;
        this.hasPathLen = false;
        this.critical = critical;
    }
}
