package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kestrova.crypto.KVTokvault;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.security.KeyFactory;
import java.security.MessageDigest;
import java.security.PrivateKey;
import java.security.Signature;
import java.security.interfaces.RSAPublicKey;
import java.security.spec.PKCS8EncodedKeySpec;
import java.security.spec.X509EncodedKeySpec;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** Key operations, raw RSA and digests from Java, against openssl and the JDK. */
class KeyOpsTest {
    static final byte[] MSG = "message to sign".getBytes(StandardCharsets.US_ASCII);
    static KVTokvault kv = new KVTokvault();
    static long priv, pub;
    static byte[] pkcs8, spki;

    @BeforeAll
    static void keys() {
        Tools.openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                      Tools.file("k.pem").toString());
        pkcs8 = Tools.openssl("pkcs8", "-topk8", "-nocrypt", "-in", Tools.file("k.pem").toString(),
                              "-outform", "DER");
        spki = Tools.openssl("pkey", "-in", Tools.file("k.pem").toString(), "-pubout", "-outform", "DER");
        Tools.write("k.pub", Tools.openssl("pkey", "-in", Tools.file("k.pem").toString(), "-pubout"));
        priv = kv.XDecodeObjectX(6, pkcs8, 0);
        assertEquals(0, kv.ErrorCode);
        pub = kv.XDecodeObjectX(7, spki, 0);
        assertEquals(0, kv.ErrorCode);
        Tools.write("msg", MSG);
    }

    @AfterAll
    static void release() {
        kv.XFreeHandleX(priv);
        kv.XFreeHandleX(pub);
    }

    @Test
    void signaturesMatchOpensslAndTheJdk() throws Exception {
        byte[] sig = kv.XPureSignX(priv, MSG, 4 | 0x10000);
        assertEquals(0, kv.ErrorCode);
        assertArrayEquals(Tools.openssl("dgst", "-sha256", "-sign", Tools.file("k.pem").toString(),
                                        Tools.file("msg").toString()), sig);
        assertEquals(0, kv.XPureVerifyX(pub, sig, MSG, 4 | 0x10000));

        PrivateKey jpriv = KeyFactory.getInstance("RSA").generatePrivate(new PKCS8EncodedKeySpec(pkcs8));
        Signature s = Signature.getInstance("SHA512withRSA");
        s.initSign(jpriv);
        s.update(MSG);
        byte[] jsig = s.sign();
        assertEquals(0, kv.XPureVerifyX(pub, jsig, MSG, 6 | 0x10000));
        assertEquals(0, kv.ErrorCode);
        assertEquals(5036, kv.XPureVerifyX(pub, jsig, "other".getBytes(), 6 | 0x10000));
        assertEquals(5036, kv.ErrorCode);
        // The signature comes first: swapped arguments fail.
        assertNotEquals(0, kv.XPureVerifyX(pub, MSG, jsig, 6 | 0x10000));
        assertNull(kv.XPureSignX(pub, MSG, 4 | 0x10000));
        assertEquals(5006, kv.ErrorCode);
        assertNull(kv.XPureSignX(priv, null, 4));
        assertEquals(5005, kv.ErrorCode);
    }

    @Test
    void rawRsaInteroperatesWithPkeyutl() {
        byte[] secret = "a secret of some bytes".getBytes(StandardCharsets.US_ASCII);
        byte[] ct = kv.XPublicEncryptX(pub, secret, 1);
        assertEquals(256, ct.length);
        Tools.write("ct", ct);
        assertArrayEquals(secret, Tools.openssl("pkeyutl", "-decrypt", "-inkey", Tools.file("k.pem").toString(),
                                                "-in", Tools.file("ct").toString()));
        assertArrayEquals(secret, kv.XPrivateDecryptX(priv, ct, 0));

        byte[] raw = kv.XPrivateEncryptX(priv, secret, 0);
        Tools.write("s", raw);
        assertArrayEquals(secret, Tools.openssl("pkeyutl", "-verifyrecover", "-pubin", "-inkey",
                                                Tools.file("k.pub").toString(), "-in", Tools.file("s").toString()));
        assertArrayEquals(secret, kv.XPublicDecryptX(pub, raw, 0));

        assertNull(kv.XPublicEncryptX(priv, secret, 0));
        assertEquals(5006, kv.ErrorCode);
        assertNull(kv.XPublicEncryptX(pub, new byte[256], 0));
        assertEquals(5063, kv.ErrorCode);
        assertNull(kv.XPrivateDecryptX(priv, new byte[256], 0));
        assertEquals(5064, kv.ErrorCode);
    }

    @Test
    void componentsAndPublicKeysFromThem() throws Exception {
        RSAPublicKey jdk = (RSAPublicKey) KeyFactory.getInstance("RSA").generatePublic(new X509EncodedKeySpec(spki));
        byte[] n = kv.XRSAKeyGetModulusX(priv);
        byte[] e = kv.XRSAKeyGetExponentX(pub);
        assertEquals(jdk.getModulus(), new BigInteger(1, n));
        assertEquals(256, n.length);
        assertArrayEquals(new byte[] {1, 0, 1}, e);

        long made = kv.XCreateRSAPublicKeyX(n, e, 12345);
        assertEquals(0, kv.ErrorCode);
        long derived = kv.XPrivateKeyGetPublicKeyX(priv);
        assertEquals(0, kv.ErrorCode);
        byte[] sig = kv.XPureSignX(priv, MSG, 0x10000);
        assertEquals(0, kv.XPureVerifyX(made, sig, MSG, 0x10000));
        assertEquals(0, kv.XPureVerifyX(derived, sig, MSG, 2 | 0x10000));
        kv.XFreeHandleX(made);
        kv.XFreeHandleX(derived);

        assertEquals(5005L, kv.XCreateRSAPublicKeyX(null, e, 0));
        assertEquals(5005, kv.ErrorCode);
        assertEquals(0L, kv.XPrivateKeyGetPublicKeyX(pub));
        assertEquals(5006, kv.ErrorCode);
        assertNull(kv.XRSAKeyGetModulusX(0));
        assertEquals(5005, kv.ErrorCode);
    }

    @Test
    void publicKeyHashIsSha1OfItsDer() throws Exception {
        assertArrayEquals(MessageDigest.getInstance("SHA-1").digest(spki), kv.XPublicKeyHashedX(pub));
        assertEquals(0, kv.ErrorCode);
        assertNull(kv.XPublicKeyHashedX(priv));
        assertEquals(5006, kv.ErrorCode);
    }

    @Test
    void certificateDigestsMatchOpenssl() {
        Tools.openssl("req", "-x509", "-key", Tools.file("k.pem").toString(), "-subj", "/CN=digest", "-days", "1",
                      "-outform", "DER", "-out", Tools.file("c.der").toString());
        long cert = kv.XDecodeObjectX(1, Tools.read("c.der"), 0);
        assertEquals(0, kv.ErrorCode);
        String[][] cases = {{"0", "sha1"}, {"1", "md5"}, {"2", "sha1"}, {"3", "sha224"},
                            {"4", "sha256"}, {"5", "sha384"}, {"6", "sha512"}};
        for (String[] c : cases) {
            byte[] d = kv.XCertGetDigestX(cert, Integer.parseInt(c[0]));
            assertEquals(0, kv.ErrorCode, c[1]);
            assertArrayEquals(Tools.openssl("dgst", "-" + c[1], "-binary", Tools.file("c.der").toString()), d, c[1]);
        }
        assertNull(kv.XCertGetDigestX(cert, 7));
        assertEquals(5005, kv.ErrorCode);
        assertNull(kv.XCertGetDigestX(pub, 4));
        assertEquals(5006, kv.ErrorCode);
        kv.XFreeHandleX(cert);
    }
}
