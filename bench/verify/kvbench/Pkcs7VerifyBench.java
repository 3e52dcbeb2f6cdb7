package kvbench;

import com.kestrova.crypto.KVTokvault;
import java.io.ByteArrayInputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.Security;
import java.security.cert.CertPathBuilder;
import java.security.cert.CertStore;
import java.security.cert.CertificateFactory;
import java.security.cert.CollectionCertStoreParameters;
import java.security.cert.PKIXBuilderParameters;
import java.security.cert.TrustAnchor;
import java.security.cert.X509Certificate;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import org.bouncycastle.asn1.cms.ContentInfo;
import org.bouncycastle.cert.X509CertificateHolder;
import org.bouncycastle.cert.jcajce.JcaX509CertificateConverter;
import org.bouncycastle.cms.CMSProcessableByteArray;
import org.bouncycastle.cms.CMSSignedData;
import org.bouncycastle.cms.SignerInformation;
import org.bouncycastle.cms.jcajce.JcaSimpleSignerInfoVerifierBuilder;
import org.bouncycastle.cms.jcajce.JcaX509CertSelectorConverter;
import org.bouncycastle.jce.provider.BouncyCastleProvider;

/**
 * Verification of a detached PKCS#7 signature over 1 KiB (RSA-2048, SHA-256,
 * signed attributes, the signer's certificate and its intermediate in the
 * message) with its chain against a store of the root: XPKCS7VerifyX (flags
 * 0x4000 | 1) beside OpenSSL's PKCS7_verify from C and Bouncy Castle's CMS
 * verifier with its own PKIX path builder. Every side keeps the decoded
 * message and checks the signature, the content digest and the chain anew
 * each time; the sides take turns in short rounds of one run.
 *
 * <p>java kvbench.Pkcs7VerifyBench folder (root.pem, detached.p7s as DER,
 * data.bin). Settings: kv.rounds, kv.round (see Bench).
 */
public final class Pkcs7VerifyBench {
    static final int FLAGS = 0x4000 | 1;
    static final int VERIFY_FAILED = 5036;

    private Pkcs7VerifyBench() {}

    public static void main(String[] args) throws Exception {
        Path dir = Path.of(args[0]);
        byte[] rootPem = Files.readAllBytes(dir.resolve("root.pem"));
        byte[] der = Files.readAllBytes(dir.resolve("detached.p7s"));
        byte[] content = Files.readAllBytes(dir.resolve("data.bin"));
        byte[] other = content.clone();
        other[other.length / 2] ^= 1;

        KVTokvault kv = new KVTokvault();
        long store = kv.XLoadStoreX(new String(rootPem, "US-ASCII"), "");
        long p7 = kv.XDecodeObjectX(4, der, 0);
        if (store == 0 || p7 == 0) throw new IllegalStateException("set-up: " + kv.ErrorCode);
        if (VerifyRef.setupPkcs7(rootPem, der, content) != 0) throw new IllegalStateException("reference set-up");
        Security.addProvider(new BouncyCastleProvider());
        Bc bc = new Bc(rootPem, der);

        // Every side must accept the content and refuse a changed one.
        expect("ours", kv.XPKCS7VerifyX(store, p7, content, null, 0, FLAGS, 0), 0);
        expect("ours, changed content", kv.XPKCS7VerifyX(store, p7, other, null, 0, FLAGS, 0), VERIFY_FAILED);
        if (!VerifyRef.pkcs7Verifies(content) || VerifyRef.pkcs7Verifies(other))
            throw new IllegalStateException("OpenSSL's verdicts");
        if (!bc.verifies(content) || bc.verifies(other)) throw new IllegalStateException("Bouncy Castle's verdicts");

        Bench.Side ours = Bench.javaSide("ours", i -> {
            KVTokvault mine = new KVTokvault();
            return () -> {
                int rc = mine.XPKCS7VerifyX(store, p7, content, null, 0, FLAGS, 0);
                if (rc != 0) throw new IllegalStateException("XPKCS7VerifyX: " + rc);
                return 1;
            };
        });
        Bench.Side openssl = VerifyRef.side("OpenSSL", VerifyRef.PKCS7);
        Bench.Side bouncy = Bench.javaSide("Bouncy Castle", i -> {
            Bc mine = new Bc(rootPem, der);
            return () -> {
                if (!mine.verifies(content)) throw new IllegalStateException("Bouncy Castle refused");
                return 1;
            };
        });

        System.out.printf(Locale.ROOT, "%nPKCS#7 detached verification with the chain: %d rounds of %.2f s a side%n",
                          Bench.ROUNDS, Bench.ROUND_NANOS / 1e9);
        Warm.up(1, ours, bouncy);
        Bench.Rates r = Bench.alternate(1, ours, openssl, bouncy);
        String what = "PKCS#7 verify detached 1 KiB RSA-2048 SHA-256 with chain, ";
        Bench.rateRow(what + "XPKCS7VerifyX vs C PKCS7_verify (goal 0.9)", r, 0, 1);
        Bench.rateRow(what + "XPKCS7VerifyX vs Bouncy Castle CMS + PKIX (goal 3)", r, 0, 2);
        Bench.rateRow(what + "C PKCS7_verify vs Bouncy Castle CMS + PKIX", r, 1, 2);
        kv.XFreeHandleX(p7);
        kv.XFreeHandleX(store);
        System.exit(0);
    }

    static void expect(String what, int got, int want) {
        if (got != want) throw new IllegalStateException(what + ": " + got + ", expected " + want);
    }

    /**
     * Bouncy Castle's side: the message parsed once (its ContentInfo, and its
     * certificates as a CertStore); each verification takes fresh signer
     * infos (they cache the digest they computed), builds the signer's path
     * to the root with the BC provider's PKIX builder, and checks the
     * signature.
     */
    static final class Bc {
        final ContentInfo info;
        final Set<TrustAnchor> anchors;
        final CertStore certs;
        final CertPathBuilder builder;
        final JcaX509CertSelectorConverter selectors = new JcaX509CertSelectorConverter();

        Bc(byte[] rootPem, byte[] der) throws Exception {
            CertificateFactory cf = CertificateFactory.getInstance("X.509");
            X509Certificate root = (X509Certificate) cf.generateCertificate(new ByteArrayInputStream(rootPem));
            anchors = Set.of(new TrustAnchor(root, null));
            CMSSignedData sd = new CMSSignedData(der);
            info = sd.toASN1Structure();
            JcaX509CertificateConverter conv = new JcaX509CertificateConverter().setProvider("BC");
            List<X509Certificate> list = new ArrayList<>();
            for (X509CertificateHolder h : sd.getCertificates().getMatches(null)) list.add(conv.getCertificate(h));
            certs = CertStore.getInstance("Collection", new CollectionCertStoreParameters(list), "BC");
            builder = CertPathBuilder.getInstance("PKIX", "BC");
        }

        boolean verifies(byte[] content) throws Exception {
            CMSSignedData sd = new CMSSignedData(new CMSProcessableByteArray(content), info);
            SignerInformation si = sd.getSignerInfos().getSigners().iterator().next();
            PKIXBuilderParameters p = new PKIXBuilderParameters(anchors, selectors.getCertSelector(si.getSID()));
            p.addCertStore(certs);
            p.setRevocationEnabled(false);
            X509Certificate signer = (X509Certificate) builder.build(p).getCertPath().getCertificates().get(0);
            try {
                return si.verify(new JcaSimpleSignerInfoVerifierBuilder().setProvider("BC").build(signer));
            } catch (org.bouncycastle.cms.CMSSignerDigestMismatchException e) {
                return false;
            }
        }
    }
}
