package com.kestrova.crypto.test;

import static com.kestrova.crypto.test.HostileFixture.BAD_UTF16;
import static com.kestrova.crypto.test.HostileFixture.MIB;
import static com.kestrova.crypto.test.HostileFixture.MIB_TEXT;
import static com.kestrova.crypto.test.HostileFixture.MSG;
import static com.kestrova.crypto.test.HostileFixture.TEXT_OUT;
import static com.kestrova.crypto.test.HostileTable.SOME;

import com.kestrova.crypto.KVTokvault;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.Base64;

/** Hostile rows of PKCS#7 signing, composition, enveloping and opening. */
final class HostileSignRows {
    private HostileSignRows() {}

    static final int DETACHED = 0x4000;
    static final int NO_CERTS = 0x100;
    static final int CHAIN = 0x200;
    static final int DES_EDE3 = 2;

    static void sign(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;
        String key = new String(f.encKeyPem, StandardCharsets.US_ASCII);
        String armoured = "-----BEGIN PKCS7-----\n" + Base64.getMimeEncoder().encodeToString(f.p7Der)
                          + "\n-----END PKCS7-----\n";

        t.on("PKCS7SignX")
            .gives("detached, no certificates", 0, SOME, () -> kv.PKCS7SignX(f.certPem, key, "pw", 0, MSG, DETACHED | NO_CERTS, 0, 4))
            .eachGives("store, unread without the chain flag", f.handles(), 0, SOME, h -> kv.PKCS7SignX(f.certPem, key, "pw", h, MSG, 0, 0, 4))
            .each("store, with the chain flag", f.handles(), 5005, h -> kv.PKCS7SignX(f.certPem, key, "pw", h, MSG, CHAIN, 0, 4))
            .fails("certificate as store", 5006, () -> kv.PKCS7SignX(f.certPem, key, "pw", f.cert, MSG, CHAIN, 0, 4))
            .gives("a self-signed signer's chain", 0, SOME, () -> kv.PKCS7SignX(f.certPem, key, "pw", f.store, MSG, CHAIN, 0, 4))
            .gives("flags -1: detached, no certificates", 0, SOME, () -> kv.PKCS7SignX(f.certPem, key, "pw", 0, MSG, -1, 0, 4))
            .fails("null certificate", 5005, () -> kv.PKCS7SignX(null, key, "pw", 0, MSG, 0, 0, 4))
            .fails("null key", 5005, () -> kv.PKCS7SignX(f.certPem, null, "pw", 0, MSG, 0, 0, 4))
            .fails("null data", 5005, () -> kv.PKCS7SignX(f.certPem, key, "pw", 0, null, 0, 0, 4))
            .gives("empty data", 0, SOME, () -> kv.PKCS7SignX(f.certPem, key, "pw", 0, new byte[0], 0, 0, 4))
            .gives("1 MiB of data", 0, SOME, () -> kv.PKCS7SignX(f.certPem, key, "pw", 0, MIB, 0, 0, 4))
            .fails("1 MiB of noise as certificate", 5040, () -> kv.PKCS7SignX(MIB_TEXT, key, "pw", 0, MSG, 0, 0, 4))
            .fails("unpaired surrogates as key", 5008, () -> kv.PKCS7SignX(f.certPem, BAD_UTF16, null, 0, MSG, 0, 0, 4))
            .fails("wrong password", 5043, () -> kv.PKCS7SignX(f.certPem, key, "nope", 0, MSG, 0, 0, 4))
            .fails("unpaired surrogates as password", 5043, () -> kv.PKCS7SignX(f.certPem, key, BAD_UTF16, 0, MSG, 0, 0, 4))
            .fails("the key's certificate as key", 5008, () -> kv.PKCS7SignX(f.certPem, f.certPem, null, 0, MSG, 0, 0, 4))
            .gives("key usage -1 (no keyUsage: passes)", 0, SOME, () -> kv.PKCS7SignX(f.certPem, key, "pw", 0, MSG, 0, -1, 4))
            .fails("hash 7", 5061, () -> kv.PKCS7SignX(f.certPem, key, "pw", 0, MSG, 0, 0, 7))
            .fails("hash -1", 5061, () -> kv.PKCS7SignX(f.certPem, key, "pw", 0, MSG, 0, 0, -1))
            .gives("hash 16 is SHA-1", 0, SOME, () -> kv.PKCS7SignX(f.certPem, key, "pw", 0, MSG, 0, 0, 16));

        t.on("XPKCS7SignX")
            .gives("detached", 0, f.handle, () -> kv.XPKCS7SignX(f.cert, f.priv, 0, MSG, DETACHED, 4))
            .eachGives("third argument, unread", f.handles(), 0, f.handle, h -> kv.XPKCS7SignX(f.cert, f.priv, h, MSG, 0, 4))
            .each("certificate", f.handles(), 5005, h -> kv.XPKCS7SignX(h, f.priv, 0, MSG, 0, 4))
            .each("key", f.handles(), 5005, h -> kv.XPKCS7SignX(f.cert, h, 0, MSG, 0, 4))
            .fails("public key", 5006, () -> kv.XPKCS7SignX(f.cert, f.pub, 0, MSG, 0, 4))
            .fails("key as certificate", 5006, () -> kv.XPKCS7SignX(f.priv, f.priv, 0, MSG, 0, 4))
            .fails("null data", 5005, () -> kv.XPKCS7SignX(f.cert, f.priv, 0, null, 0, 4))
            .gives("empty data", 0, f.handle, () -> kv.XPKCS7SignX(f.cert, f.priv, 0, new byte[0], 0, 4))
            .gives("1 MiB of data", 0, f.handle, () -> kv.XPKCS7SignX(f.cert, f.priv, 0, MIB, 0, 4))
            .gives("options -1", 0, f.handle, () -> kv.XPKCS7SignX(f.cert, f.priv, 0, MSG, -1, 4))
            .fails("hash 7", 5005, () -> kv.XPKCS7SignX(f.cert, f.priv, 0, MSG, 0, 7));

        t.on("ComposeSignature")
            .gives("a signer info", 0, SOME, () -> kv.ComposeSignature(f.certPem, siText(kv, f), 0))
            .gives("int MIN, unread", 0, SOME, () -> kv.ComposeSignature(f.certPem, siText(kv, f), Integer.MIN_VALUE))
            .fails("null certificate", 5005, () -> kv.ComposeSignature(null, siText(kv, f), 0))
            .fails("null signer info", 5005, () -> kv.ComposeSignature(f.certPem, null, 0))
            .fails("armoured signer info", 5008, () -> kv.ComposeSignature(f.certPem, armoured, 0))
            .fails("1 MiB of Base64", 5045, () -> kv.ComposeSignature(f.certPem, MIB_TEXT, 0))
            .fails("unpaired surrogates", 5008, () -> kv.ComposeSignature(f.certPem, BAD_UTF16, 0))
            .fails("1 MiB of noise as certificate", 5040, () -> kv.ComposeSignature(MIB_TEXT, siText(kv, f), 0));
    }

    static String siText(KVTokvault kv, HostileFixture f) {
        String s = new String(kv.XEncodeObjectX(f.signerInfo, 5, TEXT_OUT), StandardCharsets.US_ASCII);
        kv.ErrorCode = HostileTable.UNTOUCHED;
        return s;
    }

    static void envelopes(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;
        String key = new String(f.encKeyPem, StandardCharsets.US_ASCII);
        byte[] envelope = kv.XPKCS7EncryptX(f.cert, MSG, DES_EDE3);
        String text = Base64.getEncoder().encodeToString(envelope);

        t.on("PKCS7Encrypt(String,byte[],int,int)")
            .gives("DES-EDE3-CBC", 0, SOME, () -> kv.PKCS7Encrypt(f.certPem, MSG, DES_EDE3, 0))
            .gives("selector 0x100 is DES-CBC", 0, SOME, () -> kv.PKCS7Encrypt(f.certPem, MSG, 0x100, 0))
            .fails("selector 3", 5005, () -> kv.PKCS7Encrypt(f.certPem, MSG, 3, 0))
            .fails("selector -1", 5005, () -> kv.PKCS7Encrypt(f.certPem, MSG, -1, 0))
            .fails("null data", 5005, () -> kv.PKCS7Encrypt(f.certPem, (byte[]) null, DES_EDE3, 0))
            .gives("empty data", 0, SOME, () -> kv.PKCS7Encrypt(f.certPem, new byte[0], DES_EDE3, 0))
            .gives("1 MiB of data", 0, SOME, () -> kv.PKCS7Encrypt(f.certPem, MIB, 4, 0))
            .fails("null certificate", 5005, () -> kv.PKCS7Encrypt(null, MSG, DES_EDE3, 0))
            .fails("1 MiB of noise as certificate", 5040, () -> kv.PKCS7Encrypt(MIB_TEXT, MSG, DES_EDE3, 0))
            .fails("unpaired surrogates as certificate", 5008, () -> kv.PKCS7Encrypt(BAD_UTF16, MSG, DES_EDE3, 0))
            .gives("key usage -1 (no keyUsage: passes)", 0, SOME, () -> kv.PKCS7Encrypt(f.certPem, MSG, DES_EDE3, -1));

        t.on("PKCS7Encrypt(String,String,int,int)")
            .gives("text", 0, SOME, () -> kv.PKCS7Encrypt(f.certPem, "text", DES_EDE3, 0))
            .gives("null text: no content", 0, SOME, () -> kv.PKCS7Encrypt(f.certPem, (String) null, DES_EDE3, 0))
            .gives("unpaired surrogates", 0, SOME, () -> kv.PKCS7Encrypt(f.certPem, BAD_UTF16, DES_EDE3, 0))
            .gives("1 MiB of text", 0, SOME, () -> kv.PKCS7Encrypt(f.certPem, MIB_TEXT, 4, 0))
            .fails("null certificate", 5005, () -> kv.PKCS7Encrypt(null, "text", DES_EDE3, 0))
            .fails("selector 0x7fffffff", 5005, () -> kv.PKCS7Encrypt(f.certPem, "text", Integer.MAX_VALUE, 0));

        t.on("XPKCS7EncryptX")
            .gives("RC4", 0, SOME, () -> kv.XPKCS7EncryptX(f.cert, MSG, 4))
            .each("certificate", f.handles(), 5005, h -> kv.XPKCS7EncryptX(h, MSG, DES_EDE3))
            .fails("public key as certificate", 5006, () -> kv.XPKCS7EncryptX(f.pub, MSG, DES_EDE3))
            .fails("null data", 5005, () -> kv.XPKCS7EncryptX(f.cert, null, DES_EDE3))
            .fails("selector 3", 5005, () -> kv.XPKCS7EncryptX(f.cert, MSG, 3));

        t.on("PKCS7Decrypt")
            .gives("opens", 0, MSG, () -> kv.PKCS7Decrypt(f.certPem, key, "pw", text, 0, 0))
            .gives("ints unread and -1 (no keyUsage: passes)", 0, MSG, () -> kv.PKCS7Decrypt(f.certPem, key, "pw", text, -1, -1))
            .fails("null envelope", 5005, () -> kv.PKCS7Decrypt(f.certPem, key, "pw", null, 0, 0))
            .fails("null key", 5005, () -> kv.PKCS7Decrypt(f.certPem, null, "pw", text, 0, 0))
            .fails("null certificate", 5005, () -> kv.PKCS7Decrypt(null, key, "pw", text, 0, 0))
            .fails("armoured envelope", 5008, () -> kv.PKCS7Decrypt(f.certPem, key, "pw", "-----BEGIN PKCS7-----\n" + text, 0, 0))
            .fails("1 MiB of Base64", 5042, () -> kv.PKCS7Decrypt(f.certPem, key, "pw", MIB_TEXT, 0, 0))
            .fails("unpaired surrogates", 5008, () -> kv.PKCS7Decrypt(f.certPem, key, "pw", BAD_UTF16, 0, 0))
            .fails("signed data", 5042, () -> kv.PKCS7Decrypt(f.certPem, key, "pw", Base64.getEncoder().encodeToString(f.p7Der), 0, 0))
            .fails("wrong password", 5043, () -> kv.PKCS7Decrypt(f.certPem, key, "nope", text, 0, 0));

        t.on("XPKCS7DecryptX")
            .gives("opens", 0, MSG, () -> kv.XPKCS7DecryptX(f.cert, f.priv, envelope, 0))
            .each("certificate", f.handles(), 5005, h -> kv.XPKCS7DecryptX(h, f.priv, envelope, 0))
            .each("key", f.handles(), 5005, h -> kv.XPKCS7DecryptX(f.cert, h, envelope, 0))
            .fails("public key", 5006, () -> kv.XPKCS7DecryptX(f.cert, f.pub, envelope, 0))
            .fails("null envelope", 5005, () -> kv.XPKCS7DecryptX(f.cert, f.priv, null, 0))
            .fails("empty envelope", 5042, () -> kv.XPKCS7DecryptX(f.cert, f.priv, new byte[0], 0))
            .fails("1 MiB of zeros", 5042, () -> kv.XPKCS7DecryptX(f.cert, f.priv, MIB, 0))
            .fails("signed data", 5042, () -> kv.XPKCS7DecryptX(f.cert, f.priv, f.p7Der, 0))
            .fails("last byte cut", 5042, () -> kv.XPKCS7DecryptX(f.cert, f.priv, Arrays.copyOf(envelope, envelope.length - 1), 0));
    }
}
