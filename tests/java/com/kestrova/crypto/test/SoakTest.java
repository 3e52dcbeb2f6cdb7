package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;

import com.kestrova.crypto.KVTokvault;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Base64;
import java.util.List;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.atomic.AtomicLong;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * 16 threads at once, for KV_SOAK_SECONDS (or -Dkv.soak.seconds; 20 by default): decoding
 * certificates and keys, signing and verifying, building and signing certificates and requests,
 * verifying signed data against one shared store, releasing every handle, and token work with
 * signing through the token RSA method, each thread on its own session of one module loaded with
 * XP11MTInitX. Every round's transcript must equal the one a single thread wrote first.
 */
class SoakTest {
    static final int THREADS = 16;
    static final int VARIANTS = 8;
    static final String PIN = "123456";
    static final int SHA256 = 4 | 0x10000;
    static final int TEXT_IN = 0x2000;

    static byte[] certDer, privDer, pubDer, p7Der;
    static final byte[] SIGNED = "signed for the soak".getBytes(StandardCharsets.US_ASCII);
    static long store;
    static String certPem;
    static long module, mainSession;
    static String serial;
    static final String[] expected = new String[VARIANTS];

    static void tool(String... args) {
        List<String> cmd = new ArrayList<>(List.of("pkcs11-tool", "--module", Tools.softhsmModule(),
                                                   "--token-label", "soak", "--login", "--pin", PIN));
        cmd.addAll(Arrays.asList(args));
        Tools.must(cmd.toArray(new String[0]));
    }

    static long seconds() {
        String s = System.getProperty("kv.soak.seconds", System.getenv("KV_SOAK_SECONDS"));
        return s == null || s.isEmpty() ? 20 : Long.parseLong(s);
    }

    @BeforeAll
    static void setUp() {
        String key = Tools.file("k.pem").toString();
        Tools.openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key);
        privDer = Tools.openssl("pkcs8", "-topk8", "-nocrypt", "-in", key, "-outform", "DER");
        pubDer = Tools.openssl("pkey", "-in", key, "-pubout", "-outform", "DER");
        Tools.openssl("req", "-x509", "-new", "-key", key, "-subj", "/C=TW/O=Soak/CN=soak", "-days", "30",
                      "-addext", "keyUsage=critical,digitalSignature,keyCertSign", "-out",
                      Tools.file("c.pem").toString());
        certPem = new String(Tools.read("c.pem"), StandardCharsets.US_ASCII);
        certDer = Tools.openssl("x509", "-in", Tools.file("c.pem").toString(), "-outform", "DER");
        Tools.write("c.der", certDer);
        Tools.openssl("rsa", "-in", key, "-outform", "DER", "-out", Tools.file("k.der").toString());
        Tools.write("m.txt", SIGNED);
        p7Der = Tools.openssl("cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in",
                              Tools.file("m.txt").toString(), "-signer", Tools.file("c.pem").toString(),
                              "-inkey", key);

        serial = Tools.initToken("soak", "12345678", PIN);
        tool("--write-object", Tools.file("c.der").toString(), "--type", "cert", "--label", "soak", "--id", "01");
        tool("--write-object", Tools.file("k.der").toString(), "--type", "privkey", "--label", "soak", "--id", "01");
        tool("--write-object", Tools.file("c.der").toString(), "--type", "data", "--label", "blob");

        KVTokvault kv = new KVTokvault();
        store = kv.XLoadStoreX(certPem, null);
        assertEquals(0, kv.ErrorCode);
        module = kv.XP11MTInitX(Tools.softhsmModule());
        assertEquals(0, kv.ErrorCode);
        int slot = 0;
        while (!serial.equals(kv.XP11GetTokenSNX(module).trim())) assertEquals(0, kv.XP11SetCurrentSlotX(module, ++slot));
        mainSession = kv.XP11OpenSessionX(module);
        assertEquals(0, kv.ErrorCode);
        // The login holds for every session of the module: the private key is listed too.
        assertEquals(0, kv.XP11LoginX(mainSession, PIN));
        for (int i = 0; i < VARIANTS; i++) expected[i] = round(kv, mainSession, i);
    }

    @AfterAll
    static void tearDown() {
        KVTokvault kv = new KVTokvault();
        kv.XP11LogoutX(mainSession);
        kv.XP11CloseSessionX(mainSession);
        kv.XP11FinalX(module);
        kv.XFreeHandleX(store);
    }

    /** One round of work for variant i; its transcript. Any non-zero code fails the round. */
    static String round(KVTokvault kv, long session, int i) {
        Transcript t = new Transcript(kv);
        byte[] msg = ("soak message " + i).getBytes(StandardCharsets.US_ASCII);

        long cert = t.handle("decode certificate", i % 2 == 0 ? kv.XDecodeObjectX(1, certDer, 0)
                                                             : kv.XDecodeObjectX(1, certPem.getBytes(), TEXT_IN));
        t.add("subject", kv.XCertGetSubjectX(cert, 0));
        t.add("issuer", kv.XCertGetIssuerX(cert, 0));
        t.add("serial", kv.XCertGetSerialNumberX(cert, 0));
        t.add("not after", kv.XCertGetNotAfterX(cert, 0));
        t.add("key usage", kv.XCertGetKeyUsagesX(cert));
        t.add("digest", kv.XCertGetDigestX(cert, 1 + i % 6));
        long priv = t.handle("decode private key", kv.XDecodeObjectX(6, privDer, 0));
        long pub = t.handle("decode public key", kv.XDecodeObjectX(7, pubDer, 0));
        long certPub = t.handle("certificate key", kv.XCertGetPublicKeyX(cert));
        t.code("key pair", kv.XCheckKeyPairX(priv, certPub));

        byte[] sig = kv.XPureSignX(priv, msg, SHA256);
        t.add("signature", sig);
        t.code("verify", kv.XPureVerifyX(pub, sig, msg, SHA256));
        t.refused("verify other", 5036, kv.XPureVerifyX(certPub, sig, certDer, SHA256));
        t.add("encrypt then decrypt", kv.XPrivateDecryptX(priv, kv.XPublicEncryptX(pub, msg, 1), 0));

        // The same key on the token: its signatures are the software key's.
        long tokenKey = t.handle("token key", kv.XTokvaultGetPrivateKeyX(session, "soak", 0));
        byte[] tokenSig = kv.XPureSignX(tokenKey, msg, SHA256);
        t.add("token signature", tokenSig);
        t.add("token signature is the software one", Arrays.equals(sig, tokenSig));
        long tokenReq = t.handle("token-signed request",
                                 kv.XCryptGenerateCertRequest2X(tokenKey, pub, "CN=token " + i, 0, 4));
        t.add("token-signed request", kv.XEncodeObjectX(tokenReq, 2, 0));
        long tokenCert = t.handle("token certificate", kv.XTokvaultGetCertificateX(session, "soak", 0));
        t.add("token certificate is the file's", Arrays.equals(certDer, kv.XEncodeObjectX(tokenCert, 1, 0)));

        long built = t.handle("create certificate", kv.XCertficiateCreateX());
        t.code("serial", kv.XCertSetSerialNumberX(built, Integer.toHexString(0x1000 + i)));
        t.code("subject", kv.XCertSetSubjectX(built, "C=TW\nCN=soak leaf " + i));
        t.code("issuer", kv.XCertSetIssuerX(built, cert));
        t.code("not before", kv.XCertSetNotBeforeX(built, "260101000000+0000"));
        t.code("not after", kv.XCertSetNotAfterX(built, "20360101000000+0000"));
        t.code("key", kv.XCertSetPubliccKeyX(built, pub));
        t.code("constraints", kv.XCertSetBasicConstraintsX(built, false, -1, true));
        t.code("key usage", kv.XCertSetKeyUsageX(built, new byte[] {(byte) 0x80}, true));
        t.code("alt name", kv.XCertSetExtensionX(built, "subjectAltName", "DNS=soak" + i + ".example", false));
        t.code("sign", kv.XSignObjectX(built, priv, 4));
        t.code("verify built", kv.XVerifyObjectX(built, certPub, 0));
        byte[] builtDer = kv.XEncodeObjectX(built, 1, 0);
        t.add("built", builtDer);
        String text = kv.Encode(builtDer, "CERTIFICATE");
        t.add("PEM", text);
        t.add("PEM back", Arrays.equals(builtDer, kv.Decode(text, "CERTIFICATE")));

        long p7 = t.handle("decode signed data", kv.XDecodeObjectX(4, p7Der, 0));
        t.code("verify signed data", kv.XPKCS7VerifyX(store, p7, SIGNED, "CN=soak", 0, 1, 0));
        t.add("signer", kv.XCertGetSubjectX(kv.hSignerCert, 0));
        t.add("signed content", kv.XPKCS7GetContentX(p7));
        for (long h : new long[] {p7, kv.hSignerCert, kv.hSignerInfo}) kv.XFreeHandleX(h);
        kv.hSignerCert = kv.hSignerInfo = 0;

        long req = t.handle("request", kv.XCryptGenerateCertRequest2X(priv, 0, "C=TW\nCN=soak request " + i, 0, 4));
        t.add("request", kv.XEncodeObjectX(req, 2, 0));
        t.code("verify request", kv.XVerifyObjectX(req, pub, 0));
        t.add("request subject", kv.XCertReqGetSubjectX(req, 0));

        t.add("random length", kv.P11GetRandomNumberX(session, 16 + i).length);
        t.add("token serial", kv.XP11GetTokenSNX(module));
        int n = kv.P11GetObjectListX(session);
        t.add("objects", n);
        List<String> labels = new ArrayList<>();
        for (int k = 0; k < n; k++)
            labels.add(kv.XP11GetObjectListLabelX(session, kv.pObjectListArray, k) + ":"
                       + kv.XP11GetObjectListObjectTypeX(session, kv.pObjectListArray, k));
        labels.sort(null);
        t.add("labels", String.join(",", labels));
        t.code("release list", kv.XP11ReleaseObjectListX(kv.pObjectListArray, n));

        for (long h : new long[] {cert, priv, pub, certPub, built, req, tokenKey, tokenReq, tokenCert})
            kv.XFreeHandleX(h);
        return t.text();
    }

    /** The results of a round, each checked for a zero code as it is added. */
    static final class Transcript {
        final KVTokvault kv;
        final StringBuilder b = new StringBuilder();

        Transcript(KVTokvault kv) {
            this.kv = kv;
        }

        void check(String step) {
            if (kv.ErrorCode != 0) throw new AssertionError(step + ": ErrorCode " + kv.ErrorCode);
        }

        void add(String step, Object v) {
            check(step);
            if (v == null) throw new AssertionError(step + ": null");
            b.append(step).append('=')
                .append(v instanceof byte[] ? Base64.getEncoder().encodeToString((byte[]) v) : v.toString())
                .append('\n');
        }

        long handle(String step, long h) {
            check(step);
            if (h == 0) throw new AssertionError(step + ": no handle");
            return h;
        }

        void code(String step, int rc) {
            check(step);
            if (rc != 0) throw new AssertionError(step + ": returned " + rc);
        }

        void refused(String step, int want, int rc) {
            if (rc != want || kv.ErrorCode != want) throw new AssertionError(step + ": " + rc + " " + kv.ErrorCode);
        }

        String text() {
            return b.toString();
        }
    }

    @Test
    void sixteenThreadsAgreeWithOneThread() throws Exception {
        long end = System.nanoTime() + seconds() * 1_000_000_000L;
        ConcurrentLinkedQueue<String> faults = new ConcurrentLinkedQueue<>();
        AtomicLong rounds = new AtomicLong();
        long[] perThread = new long[THREADS];
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < THREADS; t++) {
            final int id = t;
            threads.add(new Thread(() -> {
                KVTokvault kv = new KVTokvault();
                long session = kv.XP11OpenSessionX(module);
                if (kv.ErrorCode != 0) {
                    faults.add("thread " + id + ": open session " + kv.ErrorCode);
                    return;
                }
                try {
                    for (int i = id; System.nanoTime() < end && faults.isEmpty(); i++) {
                        String got = round(kv, session, i % VARIANTS);
                        if (!got.equals(expected[i % VARIANTS]))
                            faults.add("thread " + id + " variant " + i % VARIANTS + ":\n" + got);
                        perThread[id]++;
                        rounds.incrementAndGet();
                    }
                } catch (Throwable e) {
                    faults.add("thread " + id + ": " + e);
                } finally {
                    if (kv.XP11CloseSessionX(session) != 0) faults.add("thread " + id + ": close " + kv.ErrorCode);
                }
            }, "soak-" + t));
        }
        for (Thread t : threads) t.start();
        for (Thread t : threads) t.join();
        assertEquals(List.of(), new ArrayList<>(faults));
        for (int t = 0; t < THREADS; t++) assertNotEquals(0, perThread[t], "thread " + t + " did no round");
        System.out.println("soak: " + rounds.get() + " rounds in " + seconds() + " s on " + THREADS + " threads");
    }
}
