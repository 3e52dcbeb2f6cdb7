import com.kestrova.crypto.KVTokvault;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * Reads a certificate and its private key made by openssl: prints the
 * certificate's fields and its re-encoding as PEM, then signs a message with
 * the key and verifies the signature with the certificate's public key.
 */
public class DecodeCertificate {
    private static final int CERT = 1;
    private static final int PRIVATE_KEY = 6;
    private static final int TEXT_OUT = 0x1000;
    private static final int TEXT_IN = 0x2000;
    private static final int SHA256 = 4;
    private static final int DIGEST_FIRST = 0x10000;

    public static void main(String[] args) throws Exception {
        KVTokvault kv = new KVTokvault();
        System.out.println("library version " + kv.GetNativeVersion());

        long cert = kv.XDecodeObjectX(CERT, Files.readAllBytes(Path.of(args[0])), TEXT_IN);
        check(kv, cert != 0, "decoding the certificate");
        System.out.println("subject:\n" + kv.XCertGetSubjectX(cert, 0));
        System.out.println("valid from " + kv.XCertGetNotBeforeX(cert, 0)
                           + " to " + kv.XCertGetNotAfterX(cert, 0));
        System.out.println("SHA-256 fingerprint " + hex(kv.XCertGetDigestX(cert, SHA256)));

        // The selector 1 asks for PEM armour.
        byte[] pem = kv.XEncodeObjectX(cert, CERT, TEXT_OUT, new byte[] {1, 0, 0, 0});
        check(kv, pem != null, "encoding the certificate");
        System.out.print(new String(pem, StandardCharsets.US_ASCII));

        long key = kv.XDecodeObjectX(PRIVATE_KEY, Files.readAllBytes(Path.of(args[1])), 0);
        check(kv, key != 0, "decoding the private key");
        byte[] message = "signed by the example".getBytes(StandardCharsets.UTF_8);
        byte[] signature = kv.XPureSignX(key, message, SHA256 | DIGEST_FIRST);
        check(kv, signature != null, "signing");
        long publicKey = kv.XCertGetPublicKeyX(cert);
        int verified = kv.XPureVerifyX(publicKey, signature, message, SHA256 | DIGEST_FIRST);
        System.out.println("signature of " + signature.length + " bytes, verify result " + verified);

        kv.XFreeHandleX(publicKey);
        kv.XFreeHandleX(key);
        kv.XFreeHandleX(cert);
    }

    private static void check(KVTokvault kv, boolean ok, String step) {
        if (!ok) {
            System.err.println(step + " failed: " + kv.ErrorCode);
            System.exit(1);
        }
    }

    private static String hex(byte[] b) {
        StringBuilder s = new StringBuilder();
        for (byte x : b) s.append(String.format("%02X", x));
        return s.toString();
    }
}
