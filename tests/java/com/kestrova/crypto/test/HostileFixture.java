package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kestrova.crypto.KVTokvault;
import com.kestrova.crypto.test.HostileTable.Bad;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.function.Predicate;

/**
 * What the hostile rows call with: an RSA key pair, a certificate and a request made by openssl,
 * SoftHSM2 loaded with XP11MTInitX with a session on a token holding a certificate and a public
 * key, a finalised module with a session it had, and the hostile long values of each kind.
 */
final class HostileFixture implements AutoCloseable {
    static final String PIN = "123456";
    static final String SO_PIN = "12345678";
    static final String LABEL = "hostile";
    static final byte[] MSG = "hostile message".getBytes(StandardCharsets.US_ASCII);
    static final byte[] MIB = new byte[1 << 20];
    static final String MIB_TEXT = "A".repeat(1 << 20);
    /** Unpaired surrogates: a lone high, a lone low, and the two in the wrong order. */
    static final String BAD_UTF16 = "CN=\uD800x\uDC00\uDC00\uD800";
    static final int TEXT_IN = 0x2000;
    static final int TEXT_OUT = 0x1000;

    final KVTokvault kv = new KVTokvault();
    final byte[] certDer, reqDer, privDer, pubDer, p12Der, encKeyPem, p7Der;
    final String certPem;
    final long cert, req, priv, pub;
    /** Signed data of MSG by the certificate's key, its signer info, a store holding the certificate. */
    final long p7, signerInfo, store;
    final long finalised, staleSession, module, session;
    /** The live list, held by its own object. */
    final KVTokvault lister = new KVTokvault();
    final long list;
    final int listCount;
    final String serial;

    HostileFixture() {
        String key = Tools.file("k.pem").toString();
        Tools.openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key);
        privDer = Tools.openssl("pkcs8", "-topk8", "-nocrypt", "-in", key, "-outform", "DER");
        pubDer = Tools.openssl("pkey", "-in", key, "-pubout", "-outform", "DER");
        Tools.openssl("req", "-x509", "-new", "-key", key, "-subj", "/CN=hostile", "-days", "30",
                      "-out", Tools.file("c.pem").toString());
        certPem = new String(Tools.read("c.pem"), StandardCharsets.US_ASCII);
        certDer = Tools.openssl("x509", "-in", Tools.file("c.pem").toString(), "-outform", "DER");
        Tools.write("c.der", certDer);
        reqDer = Tools.openssl("req", "-new", "-key", key, "-subj", "/CN=request", "-outform", "DER");
        p12Der = Tools.openssl("pkcs12", "-export", "-inkey", key, "-in", Tools.file("c.pem").toString(),
                               "-passout", "pass:p12");
        encKeyPem = Tools.openssl("rsa", "-in", key, "-aes128", "-passout", "pass:pw", "-traditional");
        Tools.write("m.txt", MSG);
        p7Der = Tools.openssl("cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in",
                              Tools.file("m.txt").toString(), "-signer", Tools.file("c.pem").toString(),
                              "-inkey", key);
        cert = decode(1, certDer);
        req = decode(2, reqDer);
        priv = decode(6, privDer);
        pub = decode(7, pubDer);
        p7 = decode(4, p7Der);
        signerInfo = kv.XPKCS7GetSignerInfoX(p7, 0);
        assertEquals(0, kv.ErrorCode);
        store = kv.XLoadStoreX(certPem, null);
        assertEquals(0, kv.ErrorCode);

        serial = Tools.initToken(LABEL, SO_PIN, PIN);
        tool("--write-object", Tools.file("c.der").toString(), "--type", "cert", "--label", "cert", "--id", "01");
        Tools.write("p.der", pubDer);
        tool("--write-object", Tools.file("p.der").toString(), "--type", "pubkey", "--label", "pub", "--id", "01");

        // A module finalised with a session open: both stay behind as stale longs.
        finalised = load(kv.XP11InitX(Tools.softhsmModule()));
        staleSession = kv.XP11OpenSessionX(finalised);
        assertEquals(0, kv.ErrorCode);
        assertEquals(0, kv.XP11FinalX(finalised));
        module = load(kv.XP11MTInitX(Tools.softhsmModule()));
        session = kv.XP11OpenSessionX(module);
        assertEquals(0, kv.ErrorCode);
        listCount = lister.P11GetObjectListX(session);
        assertEquals(0, lister.ErrorCode);
        assertEquals(2, listCount);
        list = lister.pObjectListArray;
    }

    static void tool(String... args) {
        List<String> cmd = new ArrayList<>(List.of("pkcs11-tool", "--module", Tools.softhsmModule(),
                                                   "--token-label", LABEL, "--login", "--pin", PIN));
        cmd.addAll(Arrays.asList(args));
        Tools.must(cmd.toArray(new String[0]));
    }

    long decode(int type, byte[] der) {
        long h = kv.XDecodeObjectX(type, der, 0);
        assertEquals(0, kv.ErrorCode, "decode type " + type);
        return h;
    }

    /** Makes the hostile token's slot current on a module just loaded. */
    long load(long m) {
        assertEquals(0, kv.ErrorCode);
        assertNotEquals(0, m);
        for (int i = 0; kv.XP11SetCurrentSlotX(m, i) == 0; i++)
            if (serial.equals(kv.XP11GetTokenSNX(m).trim())) return m;
        throw new AssertionError("no slot with token " + serial);
    }

    @Override
    public void close() {
        lister.XP11ReleaseObjectListX(list, listCount);
        kv.XP11CloseSessionX(session);
        kv.XP11FinalX(module);
        for (long h : new long[] {cert, req, priv, pub, p7, signerInfo, store}) kv.XFreeHandleX(h);
    }

    // ---- results ----

    /** A new engine handle (released here). */
    final Predicate<Object> handle = r -> {
        long h = (Long) r;
        kv.XFreeHandleX(h);
        return h != 0;
    };

    /** A text result equal to want. */
    static Predicate<Object> text(String want) {
        return r -> want.equals(r);
    }

    // ---- hostile longs ----

    static List<Bad> randoms() {
        return List.of(new Bad("0x12345678", () -> 0x12345678L), new Bad("-1", () -> -1L),
                       new Bad("MIN", () -> Long.MIN_VALUE), new Bad("MAX", () -> Long.MAX_VALUE),
                       new Bad("0x7f0000001000", () -> 0x7f0000001000L));
    }

    private List<Bad> with(Bad... more) {
        List<Bad> all = new ArrayList<>();
        all.add(new Bad("0", () -> 0L));
        all.addAll(randoms());
        all.add(new Bad("sync record", kv::XP11SyncMutexX));
        all.addAll(Arrays.asList(more));
        return all;
    }

    Bad freedHandle() {
        return new Bad("freed", () -> {
            long h = kv.XCertficiateCreateX();
            kv.XFreeHandleX(h);
            return h;
        });
    }

    Bad closedSession() {
        return new Bad("closed session", () -> {
            long s = kv.XP11OpenSessionX(module);
            assertEquals(0, kv.XP11CloseSessionX(s));
            return s;
        });
    }

    Bad releasedList() {
        return new Bad("released list", () -> {
            KVTokvault k = new KVTokvault();
            assertTrue(k.P11GetObjectListX(session) > 0);
            long l = k.pObjectListArray;
            k.XP11ReleaseObjectListX(l, k.ObjectListCount);
            return l;
        });
    }

    Bad cert() { return new Bad("certificate", () -> cert); }
    Bad session() { return new Bad("session", () -> session); }
    Bad module() { return new Bad("module", () -> module); }
    Bad list() { return new Bad("list", () -> list); }

    /** A token key whose session was closed (the key went with it). */
    Bad orphanedKey() {
        return new Bad("token key of a closed session", () -> {
            long s = kv.XP11OpenSessionX(module);
            long k = kv.XTokvaultGetPublicKeyX(s, "pub", 0);
            assertNotEquals(0, k);
            assertEquals(0, kv.XP11CloseSessionX(s));
            return k;
        });
    }

    /** Longs that are no engine handle: 0, freed, random, inside one, and of the other kinds. */
    List<Bad> handles() {
        return with(freedHandle(), new Bad("cert+16", () -> cert + 16), new Bad("cert+1", () -> cert + 1),
                    session(), module(), list(), new Bad("stale session", () -> staleSession), orphanedKey());
    }

    /** Longs that are no open session. */
    List<Bad> sessions() {
        return with(closedSession(), new Bad("session of a finalised module", () -> staleSession),
                    new Bad("session+8", () -> session + 8), cert(), module(), list(), releasedList());
    }

    /** Longs that are no module context. */
    List<Bad> modules() {
        return with(new Bad("module+8", () -> module + 8), cert(), session(), list(), closedSession());
    }

    /** Longs that are no object list. */
    List<Bad> lists() {
        return with(releasedList(), new Bad("list+8", () -> list + 8), cert(), session(), module(),
                    freedHandle());
    }
}
