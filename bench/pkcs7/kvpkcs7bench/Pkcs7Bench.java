package kvpkcs7bench;

import com.kestrova.crypto.KVTokvault;
import java.io.StringReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.PrivateKey;
import java.security.Security;
import java.security.cert.X509Certificate;
import java.util.Arrays;
import java.util.Base64;
import java.util.Locale;
import java.util.Random;
import org.bouncycastle.cert.X509CertificateHolder;
import org.bouncycastle.cert.jcajce.JcaX509CertificateConverter;
import org.bouncycastle.cms.CMSAlgorithm;
import org.bouncycastle.cms.CMSEnvelopedData;
import org.bouncycastle.cms.CMSEnvelopedDataGenerator;
import org.bouncycastle.cms.CMSProcessableByteArray;
import org.bouncycastle.cms.CMSSignedDataGenerator;
import org.bouncycastle.cms.RecipientInformation;
import org.bouncycastle.cms.jcajce.JcaSignerInfoGeneratorBuilder;
import org.bouncycastle.cms.jcajce.JceCMSContentEncryptorBuilder;
import org.bouncycastle.cms.jcajce.JceKeyTransEnvelopedRecipient;
import org.bouncycastle.cms.jcajce.JceKeyTransRecipientId;
import org.bouncycastle.cms.jcajce.JceKeyTransRecipientInfoGenerator;
import org.bouncycastle.jce.provider.BouncyCastleProvider;
import org.bouncycastle.openssl.PEMKeyPair;
import org.bouncycastle.openssl.PEMParser;
import org.bouncycastle.openssl.jcajce.JcaPEMKeyConverter;
import org.bouncycastle.operator.ContentSigner;
import org.bouncycastle.operator.jcajce.JcaContentSignerBuilder;
import org.bouncycastle.operator.jcajce.JcaDigestCalculatorProviderBuilder;

/**
 * Detached PKCS#7 signing of 1 KiB and enveloping and opening of 64 KiB
 * (DES-EDE3-CBC, RSA-2048) through the Java methods, against OpenSSL's own
 * PKCS#7 routines called from C in the same JVM and Bouncy Castle's CMS
 * generators. The sides take turns in short rounds of one run (the order
 * turning by one each round); each row gives the median of the rounds'
 * ratios (ours / reference, in operations per second) and their range.
 *
 * <p>java kvpkcs7bench.Pkcs7Bench input-folder (cert.pem, key.pem: an RSA-2048
 * key as traditional PEM and its certificate). Settings: kv.rounds (20),
 * kv.round (seconds a side a round, 0.1).
 */
public final class Pkcs7Bench {
    static final int ROUNDS = Integer.getInteger("kv.rounds", 20);
    static final long ROUND_NANOS = (long) (Double.parseDouble(System.getProperty("kv.round", "0.1")) * 1e9);
    static final long WARM_NANOS = Math.max(ROUND_NANOS, 300_000_000L);
    static final int DETACHED = 0x4000;
    static final int SHA256 = 4;
    static final int DES_EDE3 = 2;

    private Pkcs7Bench() {}

    interface Op {
        void run() throws Exception;
    }

    /** One side: runs for about nanos and answers {operations, elapsed ns}. */
    interface Side {
        long[] round(long nanos) throws Exception;
    }

    static Side java(Op op) {
        return nanos -> {
            long t0 = System.nanoTime(), t, n = 0;
            do {
                op.run();
                n++;
                t = System.nanoTime();
            } while (t - t0 < nanos);
            return new long[] {n, t - t0};
        };
    }

    static Side ref(int op) {
        return nanos -> {
            long[] out = new long[2];
            int rc = Pkcs7Ref.run(op, nanos, out);
            if (rc != 0) throw new IllegalStateException("reference op " + op + " failed: " + rc);
            return out;
        };
    }

    /** Rates [side][round] after a warm-up of each side; sides alternate round by round. */
    static double[][] alternate(Side... sides) throws Exception {
        for (Side s : sides) s.round(WARM_NANOS);
        double[][] rate = new double[sides.length][ROUNDS];
        for (int r = 0; r < ROUNDS; r++) {
            for (int k = 0; k < sides.length; k++) {
                int s = (r + k) % sides.length;
                long[] res = sides[s].round(ROUND_NANOS);
                rate[s][r] = res[0] * 1e9 / res[1];
            }
        }
        return rate;
    }

    static double median(double[] v) {
        double[] c = v.clone();
        Arrays.sort(c);
        int n = c.length;
        return n % 2 == 1 ? c[n / 2] : (c[n / 2 - 1] + c[n / 2]) / 2;
    }

    static String rate(double r) {
        return String.format(Locale.ROOT, "%,.0f/s", r);
    }

    /** A table row (tab-separated after "ROW\t", as scripts/bench.sh gathers them). */
    static void row(String what, double[] ours, double[] ref) {
        double[] q = new double[ours.length];
        for (int i = 0; i < q.length; i++) q[i] = ours[i] / ref[i];
        double lo = Arrays.stream(q).min().orElse(Double.NaN), hi = Arrays.stream(q).max().orElse(Double.NaN);
        System.out.printf(Locale.ROOT, "ROW\t%s\t%s\t%s\t%.3f\t%.3f-%.3f%n", what, rate(median(ours)),
                          rate(median(ref)), median(q), lo, hi);
    }

    static void check(KVTokvault kv, Object result) {
        if (result == null || kv.ErrorCode != 0) throw new IllegalStateException("ErrorCode " + kv.ErrorCode);
    }

    public static void main(String[] args) throws Exception {
        Path dir = Path.of(args[0]);
        byte[] certPem = Files.readAllBytes(dir.resolve("cert.pem"));
        byte[] keyPem = Files.readAllBytes(dir.resolve("key.pem"));
        String certText = new String(certPem, StandardCharsets.US_ASCII);
        String keyText = new String(keyPem, StandardCharsets.US_ASCII);
        Random random = new Random(12);
        byte[] small = new byte[1024], large = new byte[64 * 1024];
        random.nextBytes(small);
        random.nextBytes(large);
        int rc = Pkcs7Ref.setup(certPem, keyPem, small, large);
        if (rc != 0) throw new IllegalStateException("reference set-up failed: " + rc);

        KVTokvault kv = new KVTokvault();
        long cert = kv.XDecodeObjectX(1, certPem, 0x2000);
        long key = kv.XDecodeObjectX(6, keyPem, 0x2000);
        check(kv, cert == 0 || key == 0 ? null : kv);
        byte[] ourEnvelope = kv.XPKCS7EncryptX(cert, large, DES_EDE3);
        check(kv, ourEnvelope);

        Security.addProvider(new BouncyCastleProvider());
        Bc bc = new Bc(certText, keyText);

        Side textOurs = java(() -> check(kv, kv.PKCS7SignX(certText, keyText, null, 0, small, DETACHED, 0, SHA256)));
        Side textBc = java(() -> {
            Bc fresh = new Bc(certText, keyText);
            Base64.getMimeEncoder().encodeToString(fresh.sign(small));
        });
        double[][] text = alternate(textOurs, ref(Pkcs7Ref.SIGN_TEXT), textBc);

        Side keptOurs = java(() -> {
            long p7 = kv.XPKCS7SignX(cert, key, 0, small, DETACHED, SHA256);
            check(kv, p7 == 0 ? null : kv);
            kv.XFreeHandleX(p7);
        });
        double[][] kept = alternate(keptOurs, ref(Pkcs7Ref.SIGN_KEPT), java(() -> bc.sign(small)));

        Side envOurs = java(() -> check(kv, kv.XPKCS7EncryptX(cert, large, DES_EDE3)));
        double[][] env = alternate(envOurs, ref(Pkcs7Ref.ENVELOPE), java(() -> bc.envelope(large)));

        byte[] bcEnvelope = bc.envelope(large);
        Side openOurs = java(() -> check(kv, kv.XPKCS7DecryptX(cert, key, ourEnvelope, 0)));
        double[][] open = alternate(openOurs, ref(Pkcs7Ref.OPEN), java(() -> bc.open(bcEnvelope)));

        String sign = "PKCS#7 detached sign 1 KiB RSA-2048 SHA-256, ";
        row(sign + "PKCS7SignX (PEM texts) vs C PKCS7_sign (PEM read)", text[0], text[1]);
        row(sign + "PKCS7SignX (PEM texts) vs Bouncy Castle CMS (PEM read)", text[0], text[2]);
        row(sign + "XPKCS7SignX vs C PKCS7_sign", kept[0], kept[1]);
        row(sign + "XPKCS7SignX vs Bouncy Castle CMS", kept[0], kept[2]);
        String des3 = " 64 KiB DES-EDE3-CBC RSA-2048, ";
        row("PKCS#7 envelope" + des3 + "XPKCS7EncryptX vs C PKCS7_encrypt", env[0], env[1]);
        row("PKCS#7 envelope" + des3 + "XPKCS7EncryptX vs Bouncy Castle CMS", env[0], env[2]);
        row("PKCS#7 open" + des3 + "XPKCS7DecryptX vs C PKCS7_decrypt", open[0], open[1]);
        row("PKCS#7 open" + des3 + "XPKCS7DecryptX vs Bouncy Castle CMS", open[0], open[2]);
        kv.XFreeHandleX(cert);
        kv.XFreeHandleX(key);
        System.exit(0);
    }

    /** Bouncy Castle's side: its CMS generators over its own provider. */
    static final class Bc {
        final X509Certificate cert;
        final PrivateKey key;
        final X509CertificateHolder holder;

        Bc(String certPem, String keyPem) throws Exception {
            try (PEMParser c = new PEMParser(new StringReader(certPem));
                 PEMParser k = new PEMParser(new StringReader(keyPem))) {
                holder = (X509CertificateHolder) c.readObject();
                cert = new JcaX509CertificateConverter().setProvider("BC").getCertificate(holder);
                key = new JcaPEMKeyConverter().setProvider("BC").getKeyPair((PEMKeyPair) k.readObject()).getPrivate();
            }
        }

        /** Detached signed data without signed attributes, with the signer's certificate. */
        byte[] sign(byte[] data) throws Exception {
            ContentSigner signer = new JcaContentSignerBuilder("SHA256withRSA").setProvider("BC").build(key);
            CMSSignedDataGenerator gen = new CMSSignedDataGenerator();
            gen.addSignerInfoGenerator(
                new JcaSignerInfoGeneratorBuilder(new JcaDigestCalculatorProviderBuilder().setProvider("BC").build())
                    .setDirectSignature(true)
                    .build(signer, holder));
            gen.addCertificate(holder);
            return gen.generate(new CMSProcessableByteArray(data), false).getEncoded();
        }

        byte[] envelope(byte[] data) throws Exception {
            CMSEnvelopedDataGenerator gen = new CMSEnvelopedDataGenerator();
            gen.addRecipientInfoGenerator(new JceKeyTransRecipientInfoGenerator(cert).setProvider("BC"));
            return gen.generate(new CMSProcessableByteArray(data),
                                new JceCMSContentEncryptorBuilder(CMSAlgorithm.DES_EDE3_CBC).setProvider("BC").build())
                .getEncoded();
        }

        byte[] open(byte[] der) throws Exception {
            RecipientInformation ri = new CMSEnvelopedData(der).getRecipientInfos().get(new JceKeyTransRecipientId(cert));
            return ri.getContent(new JceKeyTransEnvelopedRecipient(key).setProvider("BC"));
        }
    }
}
