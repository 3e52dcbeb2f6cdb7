import com.kestrova.crypto.KVTokvault;
import java.nio.file.Files;
import java.nio.file.Path;

/** Decodes a PEM certificate and prints its re-encoding as PEM. */
public class DecodeCertificate {
    private static final int CERT = 1;
    private static final int TEXT_OUT = 0x1000;
    private static final int TEXT_IN = 0x2000;

    public static void main(String[] args) throws Exception {
        KVTokvault kv = new KVTokvault();
        System.out.println("library version " + kv.GetNativeVersion());
        byte[] pem = Files.readAllBytes(Path.of(args[0]));
        long cert = kv.XDecodeObjectX(CERT, pem, TEXT_IN);
        if (cert == 0) {
            System.err.println("decoding failed: " + kv.ErrorCode);
            System.exit(1);
        }
        // The selector 1 asks for PEM armour.
        byte[] out = kv.XEncodeObjectX(cert, CERT, TEXT_OUT, new byte[] {1, 0, 0, 0});
        kv.XFreeHandleX(cert);
        if (out == null) {
            System.err.println("encoding failed: " + kv.ErrorCode);
            System.exit(1);
        }
        System.out.print(new String(out, "US-ASCII"));
    }
}
