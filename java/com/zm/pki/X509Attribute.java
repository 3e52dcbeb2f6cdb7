package com.zm.pki;

/** One attribute: a name and its value (a String, byte[] or nested object). */
public class X509Attribute {
    public final String name;
    public final Object value;

    public X509Attribute(String name, Object value) {
        this.name = name;
        this.value = value;
    }
}
