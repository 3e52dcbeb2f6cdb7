package kvbench;

import com.kestrova.crypto.KVTokvault;
import java.security.KeyFactory;
import java.security.PrivateKey;
import java.security.PublicKey;
import java.security.Signature;
import java.security.spec.PKCS8EncodedKeySpec;
import java.security.spec.X509EncodedKeySpec;

/**
 * RSA-2048 SHA-256 signing and verification on one thread through the Java
 * methods, OpenSSL called from C (two ways) and the JDK's Signature, all
 * taking turns in rounds of one run.
 *
 * <p>java kvbench.RsaBench input-folder
 */
public final class RsaBench {
    private static final int SHA256_DIGEST = 4 | 0x10000;

    private RsaBench() {}

    public static void main(String[] args) throws Exception {
        Bench.Inputs in = new Bench.Inputs(args[0]);
        in.setupReference();
        KVTokvault kv = new KVTokvault();
        long priv = ScaleBench.decode(kv, 6, in.pkcs8);
        long pub = ScaleBench.decode(kv, 7, in.pub);
        byte[] sig = kv.XPureSignX(priv, in.msg, SHA256_DIGEST);
        if (sig == null) ScaleBench.fail(kv);
        KeyFactory kf = KeyFactory.getInstance("RSA");
        PrivateKey jpriv = kf.generatePrivate(new PKCS8EncodedKeySpec(in.pkcs8));
        PublicKey jpub = kf.generatePublic(new X509EncodedKeySpec(in.pub));

        Bench.Side oursSign = Bench.javaSide("XPureSignX", i -> {
            KVTokvault mine = new KVTokvault();
            return () -> {
                if (mine.XPureSignX(priv, in.msg, SHA256_DIGEST) == null) ScaleBench.fail(mine);
                return 1;
            };
        });
        Bench.Side jdkSign = Bench.javaSide("JDK Signature", i -> {
            Signature s = Signature.getInstance("SHA256withRSA");
            return () -> {
                s.initSign(jpriv);
                s.update(in.msg);
                s.sign();
                return 1;
            };
        });
        Bench.Side oursVerify = Bench.javaSide("XPureVerifyX", i -> {
            KVTokvault mine = new KVTokvault();
            return () -> {
                if (mine.XPureVerifyX(pub, sig, in.msg, SHA256_DIGEST) != 0) ScaleBench.fail(mine);
                return 1;
            };
        });
        Bench.Side jdkVerify = Bench.javaSide("JDK Signature", i -> {
            Signature v = Signature.getInstance("SHA256withRSA");
            return () -> {
                v.initVerify(jpub);
                v.update(in.msg);
                if (!v.verify(sig)) throw new IllegalStateException("JDK verify failed");
                return 1;
            };
        });

        // OpenSSL twice: EVP_DigestSign set up on every call, as most C code
        // does, and SHA-256 then EVP_PKEY_sign on a context kept per thread.
        Bench.Rates s = Bench.alternate(1, oursSign, Ref.side("EVP_DigestSign", Ref.SIGN),
                                        Ref.side("EVP_PKEY_sign", Ref.SIGN_KEPT), jdkSign);
        Bench.Rates v = Bench.alternate(1, oursVerify, Ref.side("EVP_DigestVerify", Ref.VERIFY),
                                        Ref.side("EVP_PKEY_verify", Ref.VERIFY_KEPT), jdkVerify);
        Bench.rateRow("RSA-2048 SHA-256 sign vs C EVP_DigestSign", s, 0, 1);
        Bench.rateRow("RSA-2048 SHA-256 sign vs C EVP_PKEY_sign, kept ctx", s, 0, 2);
        Bench.rateRow("RSA-2048 SHA-256 sign vs JDK Signature", s, 0, 3);
        Bench.rateRow("RSA-2048 SHA-256 verify vs C EVP_DigestVerify", v, 0, 1);
        Bench.rateRow("RSA-2048 SHA-256 verify vs C EVP_PKEY_verify, kept ctx", v, 0, 2);
        Bench.rateRow("RSA-2048 SHA-256 verify vs JDK Signature", v, 0, 3);
        kv.XFreeHandleX(pub);
        kv.XFreeHandleX(priv);
        System.exit(0);
    }
}
