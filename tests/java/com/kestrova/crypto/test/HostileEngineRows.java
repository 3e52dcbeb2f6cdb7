package com.kestrova.crypto.test;

import static com.kestrova.crypto.test.HostileFixture.BAD_UTF16;
import static com.kestrova.crypto.test.HostileFixture.MIB;
import static com.kestrova.crypto.test.HostileFixture.MIB_TEXT;
import static com.kestrova.crypto.test.HostileFixture.MSG;
import static com.kestrova.crypto.test.HostileFixture.TEXT_IN;
import static com.kestrova.crypto.test.HostileFixture.TEXT_OUT;
import static com.kestrova.crypto.test.HostileFixture.text;
import static com.kestrova.crypto.test.HostileTable.SOME;
import static com.kestrova.crypto.test.HostileTable.UNTOUCHED;
import static com.kestrova.crypto.test.HostileTable.VOID;
import static com.kestrova.crypto.test.HostileTable.bytes;

import com.kestrova.crypto.KVTokvault;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.Random;

/** Hostile rows of the version, handle, encoding, key and raw RSA methods. */
final class HostileEngineRows {
    private HostileEngineRows() {}

    static final byte[] SEL_PEM = {1, 0, 0, 0};

    static Object nil(Runnable r) {
        r.run();
        return null;
    }

    static byte[] concat(byte[] a, byte[] b) {
        byte[] r = Arrays.copyOf(a, a.length + b.length);
        System.arraycopy(b, 0, r, a.length, b.length);
        return r;
    }

    static byte[] noise(int n) {
        byte[] b = new byte[n];
        new Random(n).nextBytes(b);
        return b;
    }

    static byte[] ones(int n) {
        byte[] b = new byte[n];
        Arrays.fill(b, (byte) 0xFF);
        return b;
    }

    /** Runs op on a public key made of modulus and 65537, and releases the key. */
    static Object withKey(KVTokvault kv, byte[] modulus, java.util.function.LongFunction<Object> op) {
        long k = kv.XCreateRSAPublicKeyX(modulus, new byte[] {1, 0, 1}, 0);
        try {
            return op.apply(k);
        } finally {
            kv.XFreeHandleX(k);
        }
    }

    static void encodings(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;
        byte[] der = f.certDer;
        byte[] half = Arrays.copyOf(der, der.length / 2);
        byte[] pem = f.certPem.getBytes(StandardCharsets.US_ASCII);
        byte[] badUtf8 = {(byte) 0xC0, (byte) 0x80, (byte) 0xFF, (byte) 0xFE, '-', '-'};

        t.on("GetNativeVersion")
            .gives("no arguments", UNTOUCHED, "2, 5, 13, 502", kv::GetNativeVersion);

        t.on("XFreeHandleX")
            .eachGives("handle", f.handles(), UNTOUCHED, VOID, h -> nil(() -> kv.XFreeHandleX(h)))
            .gives("twice", UNTOUCHED, VOID, () -> {
                long h = kv.XCertficiateCreateX();
                kv.XFreeHandleX(h);
                kv.ErrorCode = UNTOUCHED;
                return nil(() -> kv.XFreeHandleX(h));
            })
            .gives("a session released as a handle stays open", 0, bytes(8),
                   () -> { kv.XFreeHandleX(f.session); return kv.P11GetRandomNumberX(f.session, 8); })
            .gives("a list released as a handle stays", 0, SOME,
                   () -> { kv.XFreeHandleX(f.list); return kv.XP11GetObjectListLabelX(0, f.list, 1); })
            .gives("a module released as a handle stays", 0, text(f.serial),
                   () -> { kv.XFreeHandleX(f.module); return kv.XP11GetTokenSNX(f.module).trim(); });

        t.on("XEncodeObjectX(long,int,int)")
            .each("handle", f.handles(), 5005, h -> kv.XEncodeObjectX(h, 1, 0))
            .fails("certificate as request", 5006, () -> kv.XEncodeObjectX(f.cert, 2, 0))
            .fails("public key as private", 5006, () -> kv.XEncodeObjectX(f.pub, 6, 0))
            .fails("type -1", 5006, () -> kv.XEncodeObjectX(f.cert, -1, 0))
            .fails("type MIN", 5006, () -> kv.XEncodeObjectX(f.cert, Integer.MIN_VALUE, 0))
            .gives("format MIN is DER", 0, der, () -> kv.XEncodeObjectX(f.cert, 1, Integer.MIN_VALUE))
            .gives("format -1 is bare Base64", 0, SOME, () -> kv.XEncodeObjectX(f.cert, 1, -1));

        t.on("XEncodeObjectX(long,int,int,byte[])")
            .each("handle", f.handles(), 5005, h -> kv.XEncodeObjectX(h, 1, TEXT_OUT, SEL_PEM))
            .fails("certificate as CRL", 5006, () -> kv.XEncodeObjectX(f.cert, 3, TEXT_OUT, SEL_PEM))
            .gives("null extra", 0, SOME, () -> kv.XEncodeObjectX(f.cert, 1, TEXT_OUT, null))
            .gives("empty extra", 0, SOME, () -> kv.XEncodeObjectX(f.cert, 1, TEXT_OUT, new byte[0]))
            .gives("1 MiB extra of zeros", 0, SOME, () -> kv.XEncodeObjectX(f.cert, 1, TEXT_OUT, MIB))
            .gives("1 MiB password", 0, SOME,
                   () -> kv.XEncodeObjectX(f.priv, 6, TEXT_OUT, MIB_TEXT.getBytes(StandardCharsets.US_ASCII)))
            .gives("invalid UTF-8 password", 0, SOME, () -> kv.XEncodeObjectX(f.priv, 6, TEXT_OUT, badUtf8));

        t.on("XDecodeObjectX(int,byte[],int)")
            .fails("null data", 5040, () -> kv.XDecodeObjectX(1, null, 0))
            .fails("empty data", 5040, () -> kv.XDecodeObjectX(1, new byte[0], 0))
            .fails("truncated DER", 5040, () -> kv.XDecodeObjectX(1, half, 0))
            .fails("noise", 5040, () -> kv.XDecodeObjectX(1, noise(900), 0))
            .fails("1 MiB of zeros", 5040, () -> kv.XDecodeObjectX(1, MIB, 0))
            .fails("1 MiB of noise as PKCS#12", 5046, () -> kv.XDecodeObjectX(11, noise(1 << 20), 0))
            .fails("1 MiB of noise as private key", 5043, () -> kv.XDecodeObjectX(6, noise(1 << 20), 0))
            .fails("1 MiB of Base64 text", 5040,
                   () -> kv.XDecodeObjectX(1, MIB_TEXT.getBytes(StandardCharsets.US_ASCII), TEXT_IN))
            .fails("certificate as request", 5044, () -> kv.XDecodeObjectX(2, der, 0))
            .fails("public key as private key", 5043, () -> kv.XDecodeObjectX(6, f.pubDer, 0))
            .fails("type 0", 5005, () -> kv.XDecodeObjectX(0, der, 0))
            .fails("type -1", 5005, () -> kv.XDecodeObjectX(-1, der, 0))
            .fails("type MIN", 5005, () -> kv.XDecodeObjectX(Integer.MIN_VALUE, der, 0))
            .fails("type MAX", 5005, () -> kv.XDecodeObjectX(Integer.MAX_VALUE, der, 0))
            .fails("PEM with a bad character", 5008,
                   () -> kv.XDecodeObjectX(1, f.certPem.replace('M', '*').getBytes(), TEXT_IN))
            .fails("PEM without its END line", 5040,
                   () -> kv.XDecodeObjectX(1, Arrays.copyOf(pem, pem.length - 26), TEXT_IN))
            .fails("PEM of another label", 5008,
                   () -> kv.XDecodeObjectX(1, f.certPem.replace("CERTIFICATE", "X").getBytes(), TEXT_IN))
            .fails("invalid UTF-8 as text", 5008, () -> kv.XDecodeObjectX(1, badUtf8, TEXT_IN))
            .fails("DER read as text (format -1)", 5008, () -> kv.XDecodeObjectX(1, der, -1))
            .gives("DER with trailing bytes reads the DER", 0, f.handle,
                   () -> kv.XDecodeObjectX(1, concat(der, new byte[3]), 0));

        t.on("XDecodeObjectX(int,byte[],int,byte[])")
            .gives("PKCS#12 with its password", 0, f.handle, () -> kv.XDecodeObjectX(11, f.p12Der, 0, "p12".getBytes()))
            .gives("PKCS#12 decoding reads no password (null)", 0, f.handle, () -> kv.XDecodeObjectX(11, f.p12Der, 0, null))
            .gives("PKCS#12 decoding reads no password (1 MiB)", 0, f.handle, () -> kv.XDecodeObjectX(11, f.p12Der, 0, MIB))
            .fails("PKCS#12 of noise with a password", 5046, () -> kv.XDecodeObjectX(11, noise(99), 0, "p12".getBytes()))
            .fails("encrypted key, wrong password", 5043, () -> kv.XDecodeObjectX(6, f.encKeyPem, TEXT_IN, "x".getBytes()))
            .fails("encrypted key, null password", 5043, () -> kv.XDecodeObjectX(6, f.encKeyPem, TEXT_IN, null))
            .fails("encrypted key, 1 MiB password", 5043, () -> kv.XDecodeObjectX(6, f.encKeyPem, TEXT_IN, MIB))
            .gives("encrypted key, its password", 0, f.handle, () -> kv.XDecodeObjectX(6, f.encKeyPem, TEXT_IN, "pw".getBytes()))
            .fails("null data and extra", 5040, () -> kv.XDecodeObjectX(1, null, 0, null))
            .fails("noise with 1 MiB extra", 5040, () -> kv.XDecodeObjectX(1, noise(64), 0, MIB))
            .gives("certificate, null extra", 0, f.handle, () -> kv.XDecodeObjectX(1, der, 0, null));

        t.on("Encode(byte[],String)")
            .gives("nulls", 0, "", () -> kv.Encode((byte[]) null, null))
            .gives("1 MiB", 0, SOME, () -> kv.Encode(MIB, null))
            .gives("1 MiB label", 0, SOME, () -> kv.Encode(MSG, MIB_TEXT))
            .gives("label with unpaired surrogates", 0, SOME, () -> kv.Encode(MSG, BAD_UTF16))
            .gives("label with a line break", 0, SOME, () -> kv.Encode(MSG, "A-----\n-----B"));

        t.on("Encode(String,String)")
            .gives("nulls", 0, "", () -> kv.Encode((String) null, null))
            .gives("1 MiB", 0, SOME, () -> kv.Encode(MIB_TEXT, "X"))
            .gives("unpaired surrogates", 0, SOME, () -> kv.Encode(BAD_UTF16, null))
            .gives("NUL character", 0, "wIA=\n", () -> kv.Encode("\u0000", null));

        t.on("Decode")
            .gives("nulls", 0, new byte[0], () -> kv.Decode(null, null))
            .gives("1 MiB of Base64", 0, bytes(3 << 18), () -> kv.Decode(MIB_TEXT, null))
            .fails("1 MiB with a bad character at the end", 5008, () -> kv.Decode(MIB_TEXT + "*", null))
            .fails("padding in the middle", 5008, () -> kv.Decode("QQ==QUJD", null))
            .fails("unpaired surrogates", 5008, () -> kv.Decode(BAD_UTF16, null))
            .fails("NUL character", 5008, () -> kv.Decode("QU\u0000JD", null))
            .fails("PEM without its END line", 5045, () -> kv.Decode(f.certPem.substring(0, 100), "CERTIFICATE"))
            .fails("BEGIN line alone", 5008, () -> kv.Decode("-----BEGIN ", null))
            .fails("1 MiB label list", 5045, () -> kv.Decode(f.certPem, MIB_TEXT))
            .fails("empty labels", 5008, () -> kv.Decode(f.certPem, ";;;"));
    }

    static void keys(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;
        final int sha256 = 4 | 0x10000;
        byte[] sig = kv.XPureSignX(f.priv, MSG, sha256);
        byte[] ct = kv.XPublicEncryptX(f.pub, MSG, 1);

        t.on("XPureSignX")
            .each("key", f.handles(), 5005, h -> kv.XPureSignX(h, MSG, sha256))
            .fails("public key", 5006, () -> kv.XPureSignX(f.pub, MSG, sha256))
            .fails("certificate", 5006, () -> kv.XPureSignX(f.cert, MSG, sha256))
            .fails("null digest", 5005, () -> kv.XPureSignX(f.priv, null, 4))
            .fails("digest of the wrong length", 5005, () -> kv.XPureSignX(f.priv, MIB, 4))
            .fails("hash index 15", 5005, () -> kv.XPureSignX(f.priv, MSG, 15 | 0x10000))
            .fails("flags -1", 5005, () -> kv.XPureSignX(f.priv, MSG, -1))
            .gives("1 MiB of data", 0, bytes(256), () -> kv.XPureSignX(f.priv, MIB, sha256))
            .gives("empty data", 0, bytes(256), () -> kv.XPureSignX(f.priv, new byte[0], sha256));

        t.on("XPureVerifyX")
            .each("key", f.handles(), 5005, h -> kv.XPureVerifyX(h, sig, MSG, sha256))
            .fails("private key", 5006, () -> kv.XPureVerifyX(f.priv, sig, MSG, sha256))
            .fails("null signature", 5005, () -> kv.XPureVerifyX(f.pub, null, MSG, sha256))
            .fails("empty signature", 5005, () -> kv.XPureVerifyX(f.pub, new byte[0], MSG, sha256))
            .fails("1 MiB signature", 5005, () -> kv.XPureVerifyX(f.pub, MIB, MSG, sha256))
            .fails("null data", 5036, () -> kv.XPureVerifyX(f.pub, sig, null, sha256))
            .fails("other data", 5036, () -> kv.XPureVerifyX(f.pub, sig, MIB, sha256))
            .fails("signature of zeros", 5062, () -> kv.XPureVerifyX(f.pub, new byte[256], MSG, sha256))
            .fails("another key's signature", 5062, () -> kv.XPureVerifyX(f.pub, noise(256), MSG, sha256))
            .fails("flags MIN: a SHA-1 digest is wanted", 5005, () -> kv.XPureVerifyX(f.pub, sig, MSG, Integer.MIN_VALUE))
            .gives("the signature", 0, 0, () -> kv.XPureVerifyX(f.pub, sig, MSG, sha256));

        // Raw RSA always pads with PKCS#1 v1.5: the padding int is not read.
        t.on("XPrivateEncryptX")
            .each("key", f.handles(), 5005, h -> kv.XPrivateEncryptX(h, MSG, 0))
            .fails("public key", 5006, () -> kv.XPrivateEncryptX(f.pub, MSG, 0))
            .gives("null data is empty", 0, bytes(256), () -> kv.XPrivateEncryptX(f.priv, null, 0))
            .fails("1 MiB", 5063, () -> kv.XPrivateEncryptX(f.priv, MIB, 0))
            .fails("one byte past the padding", 5063, () -> kv.XPrivateEncryptX(f.priv, new byte[246], 0))
            .gives("padding -1", 0, bytes(256), () -> kv.XPrivateEncryptX(f.priv, MSG, -1))
            .gives("padding MAX", 0, bytes(256), () -> kv.XPrivateEncryptX(f.priv, MSG, Integer.MAX_VALUE));

        t.on("XPublicDecryptX")
            .each("key", f.handles(), 5005, h -> kv.XPublicDecryptX(h, sig, 0))
            .fails("private key", 5006, () -> kv.XPublicDecryptX(f.priv, sig, 0))
            .fails("null data", 5064, () -> kv.XPublicDecryptX(f.pub, null, 0))
            .fails("1 MiB", 5064, () -> kv.XPublicDecryptX(f.pub, MIB, 0))
            .fails("zeros", 5064, () -> kv.XPublicDecryptX(f.pub, new byte[256], 0))
            .gives("padding MIN", 0, bytes(51), () -> kv.XPublicDecryptX(f.pub, sig, Integer.MIN_VALUE));

        t.on("XPrivateDecryptX")
            .each("key", f.handles(), 5005, h -> kv.XPrivateDecryptX(h, ct, 0))
            .fails("public key", 5006, () -> kv.XPrivateDecryptX(f.pub, ct, 0))
            .fails("null data", 5064, () -> kv.XPrivateDecryptX(f.priv, null, 0))
            .fails("1 MiB", 5064, () -> kv.XPrivateDecryptX(f.priv, MIB, 0))
            .fails("zeros", 5064, () -> kv.XPrivateDecryptX(f.priv, new byte[256], 0))
            .gives("padding -1", 0, MSG, () -> kv.XPrivateDecryptX(f.priv, ct, -1));

        t.on("XPublicEncryptX")
            .each("key", f.handles(), 5005, h -> kv.XPublicEncryptX(h, MSG, 1))
            .fails("private key", 5006, () -> kv.XPublicEncryptX(f.priv, MSG, 1))
            .gives("null data is empty", 0, bytes(256), () -> kv.XPublicEncryptX(f.pub, null, 1))
            .fails("1 MiB", 5063, () -> kv.XPublicEncryptX(f.pub, MIB, 1))
            .fails("key of a zero modulus", 5043, () -> withKey(kv, MIB, k -> kv.XPublicEncryptX(k, MSG, 1)))
            .fails("key of a 1 MiB modulus", 5063, () -> withKey(kv, ones(1 << 20), k -> kv.XPublicEncryptX(k, MSG, 1)));

        t.on("XRSAKeyGetModulusX")
            .each("key", f.handles(), 5005, kv::XRSAKeyGetModulusX)
            .fails("certificate", 5006, () -> kv.XRSAKeyGetModulusX(f.cert))
            .gives("private key", 0, bytes(256), () -> kv.XRSAKeyGetModulusX(f.priv));

        t.on("XRSAKeyGetExponentX")
            .each("key", f.handles(), 5005, kv::XRSAKeyGetExponentX)
            .fails("request", 5006, () -> kv.XRSAKeyGetExponentX(f.req))
            .gives("public key", 0, new byte[] {1, 0, 1}, () -> kv.XRSAKeyGetExponentX(f.pub));

        byte[] n = kv.XRSAKeyGetModulusX(f.pub);
        byte[] e = {1, 0, 1};
        t.on("XCreateRSAPublicKeyX")
            .fails("null modulus", 5005, () -> kv.XCreateRSAPublicKeyX(null, e, 0))
            .fails("null exponent", 5005, () -> kv.XCreateRSAPublicKeyX(n, null, 0))
            .fails("empty modulus", 5005, () -> kv.XCreateRSAPublicKeyX(new byte[0], e, 0))
            .fails("empty exponent", 5005, () -> kv.XCreateRSAPublicKeyX(n, new byte[0], 0))
            .gives("1 MiB modulus", 0, f.handle, () -> kv.XCreateRSAPublicKeyX(ones(1 << 20), e, 0))
            .gives("reserved MIN", 0, f.handle, () -> kv.XCreateRSAPublicKeyX(n, e, Integer.MIN_VALUE));

        t.on("XPublicKeyHashedX")
            .each("key", f.handles(), 5005, kv::XPublicKeyHashedX)
            .fails("private key", 5006, () -> kv.XPublicKeyHashedX(f.priv))
            .gives("public key", 0, bytes(20), () -> kv.XPublicKeyHashedX(f.pub));

        t.on("XPrivateKeyGetPublicKeyX")
            .each("key", f.handles(), 5005, kv::XPrivateKeyGetPublicKeyX)
            .fails("public key", 5006, () -> kv.XPrivateKeyGetPublicKeyX(f.pub))
            .fails("certificate", 5006, () -> kv.XPrivateKeyGetPublicKeyX(f.cert));

        t.on("XCertGetDigestX")
            .each("certificate", f.handles(), 5005, h -> kv.XCertGetDigestX(h, 4))
            .fails("request", 5006, () -> kv.XCertGetDigestX(f.req, 4))
            .fails("hash -1", 5005, () -> kv.XCertGetDigestX(f.cert, -1))
            .fails("hash 7", 5005, () -> kv.XCertGetDigestX(f.cert, 7))
            .fails("hash MAX", 5005, () -> kv.XCertGetDigestX(f.cert, Integer.MAX_VALUE))
            .gives("hash 16 is index 0", 0, bytes(20), () -> kv.XCertGetDigestX(f.cert, 16));
    }
}
