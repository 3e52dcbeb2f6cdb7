import com.kestrova.crypto.KVTokvault;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * The main road: generates an RSA key pair on a PKCS#11 token, builds a
 * certificate for it signed with the token key, writes the certificate under
 * the key's label, and signs a file with the key that never leaves the token.
 *
 *   java TokenSign MODULE TOKEN-SERIAL PIN FILE SIGNATURE-OUT CERT-OUT
 */
public class TokenSign {
    private static final int CERT = 1;
    private static final int SHA256 = 4;
    private static final int DETACHED = 0x4000;
    private static final String LABEL = "example signer";

    public static void main(String[] args) throws Exception {
        KVTokvault kv = new KVTokvault();
        System.out.println("library version " + kv.GetNativeVersion());

        long module = kv.XP11InitX(args[0]);
        check(kv, module != 0, "loading the module");
        int slot = 0;
        while (kv.XP11SetCurrentSlotX(module, slot) == 0 && !args[1].equals(kv.XP11GetTokenSNX(module).trim()))
            slot++;
        check(kv, kv.ErrorCode == 0, "finding the token " + args[1]);
        long session = kv.XP11OpenSessionX(module);
        check(kv, session != 0, "opening a session");
        check(kv, kv.XP11LoginX(session, args[2]) == 0, "logging in");

        // The pair is generated on the token; only its public half leaves it.
        long key = kv.XTokvaultGenerateKeyPairX(session, LABEL, "example", LABEL, "example", 2048, 0);
        check(kv, key != 0, "generating the key pair");
        long pub = kv.XPrivateKeyGetPublicKeyX(key);

        long cert = kv.XCertficiateCreateX();
        String name = "C=TW\nO=Kestrova Example\nCN=Token Signer";
        check(kv, kv.XCertSetSerialNumberX(cert, "01") == 0, "setting the serial");
        check(kv, kv.XCertSetSubjectX(cert, name) == 0, "setting the subject");
        check(kv, kv.XCertSetIssuerX(cert, name) == 0, "setting the issuer");
        check(kv, kv.XCertSetNotBeforeX(cert, "260101000000+0000") == 0, "setting notBefore");
        check(kv, kv.XCertSetNotAfterX(cert, "360101000000+0000") == 0, "setting notAfter");
        check(kv, kv.XCertSetPubliccKeyX(cert, pub) == 0, "setting the public key");
        check(kv, kv.XSignObjectX(cert, key, SHA256) == 0, "signing the certificate on the token");
        kv.XTokvaultWriteCertificateX(session, cert, LABEL, "example", 0);
        check(kv, kv.ErrorCode == 0, "writing the certificate");
        // Selector 1: PEM armour.
        Files.write(Path.of(args[5]), kv.XEncodeObjectX(cert, CERT, 0x1000, new byte[] {1}));
        System.out.println("certificate for\n" + kv.XCertGetSubjectX(cert, 0));

        // Certificate and key are found under one label; the signature is made on the token.
        byte[] data = Files.readAllBytes(Path.of(args[3]));
        String p7 = kv.KVP11SignX(session, LABEL, 0, data, DETACHED, SHA256);
        check(kv, p7 != null, "signing the file");
        Files.write(Path.of(args[4]), p7.getBytes(StandardCharsets.US_ASCII));
        System.out.println("detached PKCS#7 signature of " + data.length + " bytes written");

        for (long h : new long[] {key, pub, cert}) kv.XFreeHandleX(h);
        kv.XP11CloseSessionX(session);
        kv.XP11FinalX(module);
    }

    private static void check(KVTokvault kv, boolean ok, String what) {
        if (!ok) throw new IllegalStateException(what + " failed with code " + kv.ErrorCode);
    }
}
