import com.kestrova.crypto.KVTokvault;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyFactory;
import java.security.PrivateKey;
import java.security.PublicKey;
import java.security.Signature;
import java.security.interfaces.RSAPrivateCrtKey;
import java.security.spec.PKCS8EncodedKeySpec;
import java.security.spec.RSAPublicKeySpec;
import java.util.HashMap;
import java.util.Map;
import java.util.function.BooleanSupplier;

/**
 * RSA-2048 SHA-256 throughput through the Java methods, compared with OpenSSL
 * called directly from C (figures from rsa_bench) and with the JDK's own
 * Signature, plus the cost of an empty native call.
 *
 * <p>java RsaBench key.p8.der seconds name=value...
 */
public final class RsaBench {
    private static final byte[] MSG =
        "benchmark message of a typical small size, signed again and again"
            .getBytes(StandardCharsets.US_ASCII);

    static double rate(double seconds, BooleanSupplier op) {
        long n = 0;
        long start = System.nanoTime();
        double spent;
        do {
            for (int i = 0; i < 16; i++) {
                if (!op.getAsBoolean()) throw new IllegalStateException("operation failed");
            }
            n += 16;
            spent = (System.nanoTime() - start) / 1e9;
        } while (spent < seconds);
        return n / spent;
    }

    public static void main(String[] args) throws Exception {
        byte[] pkcs8 = Files.readAllBytes(Path.of(args[0]));
        double secs = Double.parseDouble(args[1]);
        Map<String, Double> c = new HashMap<>();
        for (int i = 2; i < args.length; i++) {
            String[] kv = args[i].split("=", 2);
            c.put(kv[0], Double.parseDouble(kv[1]));
        }

        KVTokvault kv = new KVTokvault();
        long priv = kv.XDecodeObjectX(6, pkcs8, 0);
        if (priv == 0) throw new IllegalStateException("decode failed: " + kv.ErrorCode);
        long pub = kv.XPrivateKeyGetPublicKeyX(priv);
        byte[][] sig = new byte[1][];

        // Warm up the JIT and the library before measuring.
        rate(secs / 2, () -> (sig[0] = kv.XPureSignX(priv, MSG, 4 | 0x10000)) != null);
        double javaSign = rate(secs, () -> (sig[0] = kv.XPureSignX(priv, MSG, 4 | 0x10000)) != null);
        double javaVerify = rate(secs, () -> kv.XPureVerifyX(pub, sig[0], MSG, 4 | 0x10000) == 0);
        rate(secs / 2, () -> { kv.XFreeHandleX(0); return true; });
        double frame = rate(secs, () -> { kv.XFreeHandleX(0); return true; });
        // The same with the frame's "ErrorCode" store (a core that refuses at once).
        rate(secs / 2, () -> kv.XRSAKeyGetModulusX(0) == null);
        double frameCode = rate(secs, () -> kv.XRSAKeyGetModulusX(0) == null);

        KeyFactory kf = KeyFactory.getInstance("RSA");
        PrivateKey jpriv = kf.generatePrivate(new PKCS8EncodedKeySpec(pkcs8));
        RSAPrivateCrtKey crt = (RSAPrivateCrtKey) jpriv;
        PublicKey jpub = kf.generatePublic(new RSAPublicKeySpec(crt.getModulus(), crt.getPublicExponent()));
        Signature s = Signature.getInstance("SHA256withRSA");
        Signature v = Signature.getInstance("SHA256withRSA");
        byte[][] jsig = new byte[1][];
        BooleanSupplier jdkSignOp = () -> {
            try {
                s.initSign(jpriv);
                s.update(MSG);
                jsig[0] = s.sign();
                return true;
            } catch (Exception e) {
                return false;
            }
        };
        BooleanSupplier jdkVerifyOp = () -> {
            try {
                v.initVerify(jpub);
                v.update(MSG);
                return v.verify(jsig[0]);
            } catch (Exception e) {
                return false;
            }
        };
        rate(secs / 2, jdkSignOp);
        double jdkSign = rate(secs, jdkSignOp);
        rate(secs / 2, jdkVerifyOp);
        double jdkVerify = rate(secs, jdkVerifyOp);
        kv.XFreeHandleX(pub);
        kv.XFreeHandleX(priv);

        System.out.printf("RSA-2048 SHA-256, ops/s (one thread)%n");
        System.out.printf("%-28s %12s %12s%n", "", "sign", "verify");
        System.out.printf("%-28s %12.1f %12.1f%n", "Java methods (XPureSignX)", javaSign, javaVerify);
        System.out.printf("%-28s %12.1f %12.1f%n", "OpenSSL direct from C", c.get("openssl_sign"), c.get("openssl_verify"));
        System.out.printf("%-28s %12.1f %12.1f%n", "engine core from C", c.get("core_sign"), c.get("core_verify"));
        System.out.printf("%-28s %12.1f %12.1f%n", "JDK Signature", jdkSign, jdkVerify);
        System.out.printf("ratio Java methods / OpenSSL: sign %.3f  verify %.3f  (goal >= 0.9)%n",
                          javaSign / c.get("openssl_sign"), javaVerify / c.get("openssl_verify"));
        System.out.printf("ratio Java methods / JDK:     sign %.2f  verify %.2f  (goal >= 2)%n",
                          javaSign / jdkSign, javaVerify / jdkVerify);
        System.out.printf("empty native call XFreeHandleX(0): %.1f ns (goal < 1000 ns)%n", 1e9 / frame);
        System.out.printf("native call storing ErrorCode, XRSAKeyGetModulusX(0): %.1f ns%n", 1e9 / frameCode);
    }
}
