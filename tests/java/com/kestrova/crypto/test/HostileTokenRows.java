package com.kestrova.crypto.test;

import static com.kestrova.crypto.test.HostileFixture.BAD_UTF16;
import static com.kestrova.crypto.test.HostileFixture.MIB;
import static com.kestrova.crypto.test.HostileFixture.MSG;
import static com.kestrova.crypto.test.HostileFixture.MIB_TEXT;
import static com.kestrova.crypto.test.HostileFixture.PIN;
import static com.kestrova.crypto.test.HostileTable.SOME;
import static com.kestrova.crypto.test.HostileTable.UNTOUCHED;
import static com.kestrova.crypto.test.HostileTable.bytes;

import com.kestrova.crypto.KVTokvault;
import java.util.List;
import java.util.function.Predicate;

/** Hostile rows of the token module, session, login and object-list methods. */
final class HostileTokenRows {
    private HostileTokenRows() {}

    static void module(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;
        String softhsm = Tools.softhsmModule();
        String longPath = "/tmp/" + "d/".repeat(3000) + "m.so";
        Predicate<Object> record = r -> (Long) r != 0;

        t.on("XP11SyncCriticalSectionX").gives("no arguments", UNTOUCHED, record, kv::XP11SyncCriticalSectionX);
        t.on("XP11SyncMutexX").gives("no arguments", UNTOUCHED, record, kv::XP11SyncMutexX);

        // SoftHSM2 is loaded already: a second load of it answers 9080 and changes nothing.
        t.on("XP11InitX")
            .fails("null path", 5005, () -> kv.XP11InitX(null))
            .fails("empty path", 9110, () -> kv.XP11InitX(""))
            .fails("1 MiB path", 9110, () -> kv.XP11InitX(MIB_TEXT))
            .fails("path past PATH_MAX", 9110, () -> kv.XP11InitX(longPath))
            .fails("unpaired surrogates", 9110, () -> kv.XP11InitX("/tmp/" + BAD_UTF16 + ".so"))
            .fails("a folder", 9110, () -> kv.XP11InitX("/tmp"))
            .fails("a library that is no module", 9023, () -> kv.XP11InitX("libz.so.1"))
            .fails("loaded twice", 9080, () -> kv.XP11InitX(softhsm));

        t.on("XP11InitExX")
            .each("arguments", List.of(new HostileTable.Bad("sync+8", () -> kv.XP11SyncMutexX() + 8),
                                       f.cert(), f.session(), f.module(), new HostileTable.Bad("-1", () -> -1L)),
                  5005, a -> kv.XP11InitExX(softhsm, a))
            .fails("null path", 5005, () -> kv.XP11InitExX(null, kv.XP11SyncMutexX()))
            .fails("1 MiB path", 9110, () -> kv.XP11InitExX(MIB_TEXT, kv.XP11SyncCriticalSectionX()));

        t.on("XP11MTInitX")
            .fails("null path", 5005, () -> kv.XP11MTInitX(null))
            .fails("1 MiB path", 9110, () -> kv.XP11MTInitX(MIB_TEXT))
            .fails("loaded twice", 9080, () -> kv.XP11MTInitX(softhsm));

        t.on("XP11FinalX")
            .each("module", f.modules(), 5005, kv::XP11FinalX)
            .fails("finalised", 9111, () -> kv.XP11FinalX(f.finalised));

        for (String m : new String[] {"XP11SetCurrentSlotX", "XSetCurrentSlotX"}) {
            boolean p11 = m.startsWith("XP11");
            java.util.function.BiFunction<Long, Integer, Object> set =
                (mod, i) -> p11 ? kv.XP11SetCurrentSlotX(mod, i) : kv.XSetCurrentSlotX(mod, i);
            t.on(m)
                .each("module", f.modules(), 5005, h -> set.apply(h, 0))
                .fails("finalised: no slots", 9112, () -> set.apply(f.finalised, 0))
                .fails("index -1", 9112, () -> set.apply(f.module, -1))
                .fails("index MIN", 9112, () -> set.apply(f.module, Integer.MIN_VALUE))
                .fails("index MAX", 9112, () -> set.apply(f.module, Integer.MAX_VALUE));
        }

        t.on("XP11GetTokenSNX")
            .each("module", f.modules(), 5005, kv::XP11GetTokenSNX)
            .fails("finalised", 9111, () -> kv.XP11GetTokenSNX(f.finalised));

        t.on("XP11OpenSessionX")
            .each("module", f.modules(), 5005, kv::XP11OpenSessionX)
            .fails("finalised", 9111, () -> kv.XP11OpenSessionX(f.finalised));
    }

    static void session(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;
        List<HostileTable.Bad> bad = f.sessions();
        String libz = "libz.so.1";

        t.on("XP11CloseSessionX")
            .each("session", bad, 5005, kv::XP11CloseSessionX)
            .gives("closed twice", 5005, 5005, () -> {
                long s = kv.XP11OpenSessionX(f.module);
                kv.XP11CloseSessionX(s);
                return kv.XP11CloseSessionX(s);
            });

        for (String m : new String[] {"XP11LoginX", "LoginX", "XP11Login_SOX"}) {
            java.util.function.BiFunction<Long, String, Object> login = (s, pin) ->
                m.equals("XP11LoginX") ? kv.XP11LoginX(s, pin) : m.equals("LoginX") ? kv.LoginX(s, pin)
                                                                                    : kv.XP11Login_SOX(s, pin);
            t.on(m)
                .each("session", bad, 5005, s -> login.apply(s, PIN))
                .fails("null PIN", 5005, () -> login.apply(f.session, null))
                .fails("1 MiB PIN", 9039, () -> login.apply(f.session, MIB_TEXT))
                .fails("unpaired surrogates", 9039, () -> login.apply(f.session, BAD_UTF16));
        }

        for (String m : new String[] {"XP11LoginInitX", "LoginInitX", "XP11LoginFinalX", "LoginFinalX"}) {
            java.util.function.LongFunction<Object> op = s -> switch (m) {
                case "XP11LoginInitX" -> kv.XP11LoginInitX(s);
                case "LoginInitX" -> kv.LoginInitX(s);
                case "XP11LoginFinalX" -> kv.XP11LoginFinalX(s);
                default -> kv.LoginFinalX(s);
            };
            t.on(m).each("session", bad, 5005, op).fails("no vendor login", 9023, () -> op.apply(f.session));
        }

        for (String m : new String[] {"XP11LoginUpdateX", "LoginUpdateX"}) {
            java.util.function.BiFunction<Long, String, Object> next =
                (s, p) -> m.equals("LoginUpdateX") ? kv.LoginUpdateX(s, p) : kv.XP11LoginUpdateX(s, p);
            t.on(m)
                .each("session", bad, 5005, s -> next.apply(s, "12"))
                .fails("null part", 5005, () -> next.apply(f.session, null))
                .fails("1 MiB part", 9023, () -> next.apply(f.session, MIB_TEXT));
        }

        for (String m : new String[] {"XP11LogoutX", "LogoutX"}) {
            java.util.function.LongFunction<Object> op = s -> m.equals("LogoutX") ? kv.LogoutX(s) : kv.XP11LogoutX(s);
            t.on(m).each("session", bad, 5005, op).fails("not logged in", 0, () -> op.apply(f.session));
        }

        t.on("P11ChangePINX")
            .each("session", bad, 5005, s -> kv.P11ChangePINX(s, PIN, PIN))
            .fails("null old PIN", 5005, () -> kv.P11ChangePINX(f.session, null, PIN))
            .fails("null new PIN", 5005, () -> kv.P11ChangePINX(f.session, PIN, null))
            .fails("1 MiB new PIN", 9041, () -> kv.P11ChangePINX(f.session, "000000", MIB_TEXT))
            .fails("1 MiB old PIN", 9039, () -> kv.P11ChangePINX(f.session, MIB_TEXT, PIN));

        t.on("P11GetRandomNumberX")
            .each("session", bad, 5005, s -> kv.P11GetRandomNumberX(s, 8))
            .fails("length -1", 5005, () -> kv.P11GetRandomNumberX(f.session, -1))
            .fails("length MIN", 5005, () -> kv.P11GetRandomNumberX(f.session, Integer.MIN_VALUE))
            .throwsVm("length MAX", 5002, OutOfMemoryError.class, () -> kv.P11GetRandomNumberX(f.session, Integer.MAX_VALUE))
            .gives("length 0", 0, new byte[0], () -> kv.P11GetRandomNumberX(f.session, 0))
            .gives("length 1 MiB", 0, bytes(1 << 20), () -> kv.P11GetRandomNumberX(f.session, 1 << 20));

        t.on("XP11BankLoginX")
            .each("session", bad, 5005, s -> kv.XP11BankLoginX(s, libz, "a", "b"))
            .fails("null path", 5005, () -> kv.XP11BankLoginX(f.session, null, "a", "b"))
            .fails("null text 1", 5005, () -> kv.XP11BankLoginX(f.session, libz, null, "b"))
            .fails("null text 2", 5005, () -> kv.XP11BankLoginX(f.session, libz, "a", null))
            .fails("1 MiB path", 9110, () -> kv.XP11BankLoginX(f.session, MIB_TEXT, "a", "b"))
            .fails("missing library", 9110, () -> kv.XP11BankLoginX(f.session, "/nonexistent.so", "a", "b"))
            .fails("library without the export", 9110, () -> kv.XP11BankLoginX(f.session, libz, MIB_TEXT, BAD_UTF16));
    }

    static void objects(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;

        t.on("P11GetObjectListX")
            .each("session", f.sessions(), 5005, kv::P11GetObjectListX)
            .gives("fields holding a certificate", 0, 2, () -> {
                KVTokvault k = new KVTokvault();
                k.pObjectListArray = f.cert;
                k.ObjectListCount = 5;
                int n = k.P11GetObjectListX(f.session);
                k.XP11ReleaseObjectListX(k.pObjectListArray, n);
                kv.ErrorCode = k.ErrorCode;
                return kv.XCertGetSubjectX(f.cert, 0).equals("CN=hostile") ? n : -1;
            })
            .gives("fields holding a released list", 0, 2, () -> {
                KVTokvault k = new KVTokvault();
                k.pObjectListArray = f.releasedList().value().getAsLong();
                k.ObjectListCount = 2;
                int n = k.P11GetObjectListX(f.session);
                k.XP11ReleaseObjectListX(k.pObjectListArray, n);
                kv.ErrorCode = k.ErrorCode;
                return n;
            });

        t.on("XP11GetObjectListLabelX")
            .each("list", f.lists(), 9100, l -> kv.XP11GetObjectListLabelX(f.session, l, 0))
            .fails("index -1", 5005, () -> kv.XP11GetObjectListLabelX(0, f.list, -1))
            .fails("index = count", 5005, () -> kv.XP11GetObjectListLabelX(0, f.list, f.listCount))
            .fails("index MIN", 5005, () -> kv.XP11GetObjectListLabelX(0, f.list, Integer.MIN_VALUE))
            .gives("session not read", 0, SOME, () -> kv.XP11GetObjectListLabelX(Long.MIN_VALUE, f.list, 0));

        t.on("XP11GetObjectListObjectTypeX")
            .each("list", f.lists(), 9100, l -> kv.XP11GetObjectListObjectTypeX(f.session, l, 0))
            .fails("index -1", 5005, () -> kv.XP11GetObjectListObjectTypeX(0, f.list, -1))
            .fails("index MAX", 5005, () -> kv.XP11GetObjectListObjectTypeX(0, f.list, Integer.MAX_VALUE))
            .gives("session not read", 0, (Predicate<Object>) r -> (Integer) r >= 16,
                   () -> kv.XP11GetObjectListObjectTypeX(-1, f.list, 1));

        t.on("XP11ReleaseObjectListX")
            .eachGives("list", f.lists(), 0, 0, l -> kv.XP11ReleaseObjectListX(l, 3))
            .gives("count MIN", 0, 0, () -> kv.XP11ReleaseObjectListX(f.list, Integer.MIN_VALUE))
            .gives("released twice", 0, 0, () -> {
                KVTokvault k = new KVTokvault();
                k.P11GetObjectListX(f.session);
                long l = k.pObjectListArray;
                k.XP11ReleaseObjectListX(l, k.ObjectListCount);
                return kv.XP11ReleaseObjectListX(l, 2);
            });
    }

    static void keys(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;
        String[] names = {"XTokvaultGetPrivateKeyX", "XGetPrivateKeyX", "XTokvaultGetPublicKeyX",
                          "XGetPublicKeyX", "XTokvaultGetCertificateX", "XGetCertificateX"};
        for (String m : names) {
            java.util.function.BiFunction<Long, String, Object> get = (s, label) -> switch (m) {
                case "XTokvaultGetPrivateKeyX" -> kv.XTokvaultGetPrivateKeyX(s, label, 0);
                case "XGetPrivateKeyX" -> kv.XGetPrivateKeyX(s, label, 0);
                case "XTokvaultGetPublicKeyX" -> kv.XTokvaultGetPublicKeyX(s, label, 0);
                case "XGetPublicKeyX" -> kv.XGetPublicKeyX(s, label, 0);
                case "XTokvaultGetCertificateX" -> kv.XTokvaultGetCertificateX(s, label, 0);
                default -> kv.XGetCertificateX(s, label, 0);
            };
            // The fixture's session is not logged in: private keys are out of reach.
            int missing = m.contains("PrivateKey") ? 9063 : 9100;
            t.on(m)
                .each("session", f.sessions(), 5005, s -> get.apply(s, "cert"))
                .fails("null label", 5005, () -> get.apply(f.session, null))
                .fails("no such label", missing, () -> get.apply(f.session, "nobody"))
                .fails("1 MiB label", 5005, () -> get.apply(f.session, MIB_TEXT))  // never cut short
                .fails("unpaired surrogates", missing, () -> get.apply(f.session, BAD_UTF16));
        }
        t.on("XGetPublicKeyX")
            .gives("by label, flags not read", 0, f.handle, () -> kv.XGetPublicKeyX(f.session, "pub", -1));
        // Identifiers: every other character counts as 0, an odd last digit is dropped.
        t.on("XGetCertificateX")
            .gives("by identifier", 0, f.handle, () -> kv.XGetCertificateX(f.session, "01", 0x01000000))
            .gives("odd identifier", 0, f.handle, () -> kv.XGetCertificateX(f.session, "010", 0x01000000))
            .fails("one character", 5005, () -> kv.XGetCertificateX(f.session, "0", 0x01000000))
            .fails("empty identifier", 5005, () -> kv.XGetCertificateX(f.session, "", 0x01000000))
            .fails("not hexadecimal: 00", 9100, () -> kv.XGetCertificateX(f.session, "zz", 0x01000000))
            .fails("1 MiB identifier", 9100, () -> kv.XGetCertificateX(f.session, "01".repeat(1 << 19), 0x01000000))
            .fails("flags -1 takes the label as an identifier", 9100, () -> kv.XGetCertificateX(f.session, "cert", -1));
        t.on("XTokvaultGetPublicKeyX")
            .gives("a token key encrypts", 0, bytes(256), () -> {
                long k = kv.XTokvaultGetPublicKeyX(f.session, "pub", 0);
                try {
                    return kv.XPublicEncryptX(k, "x".getBytes(), 1);
                } finally {
                    kv.XFreeHandleX(k);
                }
            });
    }

    /** PKCS#12 reading, writers, generation, deletion and the GPKI lookups. */
    static void writes(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;
        for (String m : new String[] {"PFX_XGetPrivateKeyX", "PFX_XGetCertificateX"}) {
            java.util.function.BiFunction<byte[], String, Object> get = (d, pw) ->
                m.startsWith("PFX_XGetPrivate") ? kv.PFX_XGetPrivateKeyX(d, pw, 0) : kv.PFX_XGetCertificateX(d, pw, 0);
            t.on(m)
                .gives("the file and its password", 0, f.handle, () -> get.apply(f.p12Der, "p12"))
                .fails("null file", 5046, () -> get.apply(null, "p12"))
                .fails("empty file", 5046, () -> get.apply(new byte[0], "p12"))
                .fails("1 MiB of zeros", 5046, () -> get.apply(MIB, "p12"))
                .fails("wrong password", 5071, () -> get.apply(f.p12Der, "wrong"))
                .fails("null password", 5071, () -> get.apply(f.p12Der, null))
                .fails("1 MiB password", 5071, () -> get.apply(f.p12Der, MIB_TEXT))
                .fails("a certificate as the file", 5046, () -> get.apply(f.certDer, "p12"));
        }
        t.on("PFX_XGetPrivateKeyX")
            .fails("index past the keys", 5101, () -> kv.PFX_XGetPrivateKeyX(f.p12Der, "p12", 1))
            .fails("negative index", 5094, () -> kv.PFX_XGetPrivateKeyX(f.p12Der, "p12", Integer.MIN_VALUE));
        t.on("PFX_XGetCertificateX")
            .fails("negative index", 5095, () -> kv.PFX_XGetCertificateX(f.p12Der, "p12", -1));

        // The fixture's session is not logged in: SoftHSM2 refuses token objects (9063).
        String[] handleWriters = {"XTokvaultWritePrivateKeyX", "XTokvaultWritePublicKeyX",
                                  "XTokvaultWriteCertificateX", "XWriteCertificateX"};
        for (String m : handleWriters) {
            boolean priv = m.contains("Private"), cert = m.contains("Certificate");
            long good = priv ? f.priv : cert ? f.cert : f.pub;
            String label = "written by " + m;
            java.util.function.BiFunction<Long, Long, Object> w = (s, h) -> switch (m) {
                case "XTokvaultWritePrivateKeyX" -> kv.XTokvaultWritePrivateKeyX(s, h, label, "id", 0);
                case "XTokvaultWritePublicKeyX" -> kv.XTokvaultWritePublicKeyX(s, h, label, "id", 0);
                case "XTokvaultWriteCertificateX" -> {
                    kv.XTokvaultWriteCertificateX(s, h, label, "id", 0);
                    yield HostileTable.VOID;
                }
                default -> {
                    kv.XWriteCertificateX(s, h, label, null, 0);
                    yield HostileTable.VOID;
                }
            };
            Object fail = cert ? HostileTable.VOID : HostileTable.FAILURE;
            t.on(m)
                .eachGives("session", f.sessions(), 5005, fail, s -> w.apply(s, good))
                .eachGives("handle", f.handles(), 5005, fail, h -> w.apply(f.session, h));
            // Without a login only public objects can be made; a second one clashes.
            if (priv)
                t.fails("not logged in", 9063, () -> w.apply(f.session, good));
            else
                t.gives("a public object", 0, cert ? HostileTable.VOID : 0, () -> w.apply(f.session, good))
                    .gives("the label again", 9101, cert ? HostileTable.VOID : 9101, () -> w.apply(f.session, good));
        }
        t.on("XTokvaultWritePrivateKeyX")
            .fails("a public key", 5006, () -> kv.XTokvaultWritePrivateKeyX(f.session, f.pub, "w", "id", 0))
            .fails("null label", 5005, () -> kv.XTokvaultWritePrivateKeyX(f.session, f.priv, null, "id", 0))
            .fails("256-byte label", 5005, () -> kv.XTokvaultWritePrivateKeyX(f.session, f.priv, "L".repeat(256), "id", 0));
        t.on("XTokvaultWriteCertificateX")
            .gives("a key as the certificate", 5006, HostileTable.VOID, () -> {
                kv.XTokvaultWriteCertificateX(f.session, f.priv, "w", "id", 0);
                return HostileTable.VOID;
            });
        for (String m : new String[] {"P11WriteX509CertX", "P11WriteP7CertX"}) {
            boolean p7 = m.startsWith("P11WriteP7");
            String good = p7 ? java.util.Base64.getEncoder().encodeToString(f.p7Der) : f.certPem;
            String label = "written by " + m;
            java.util.function.BiFunction<Long, String, Object> w = (s, text) ->
                p7 ? kv.P11WriteP7CertX(s, text, label, "id", 0) : kv.P11WriteX509CertX(s, text, label, "id", 0);
            t.on(m)
                .each("session", f.sessions(), 5005, s -> w.apply(s, good))
                .fails("null text", 5005, () -> w.apply(f.session, null))
                .fails("empty text", 5005, () -> w.apply(f.session, ""))
                .fails("1 MiB text", p7 ? 5042 : 5040, () -> w.apply(f.session, MIB_TEXT))
                .fails("unpaired surrogates", 5008, () -> w.apply(f.session, BAD_UTF16))
                .fails("a public object", 0, () -> w.apply(f.session, good))
                .fails("the label again", 9101, () -> w.apply(f.session, good));
        }
        t.on("Tokvault_WritePFXX")
            .each("session", f.sessions(), 5005, s -> kv.Tokvault_WritePFXX(s, f.p12Der, "p12", "w", "id", 0))
            .fails("null file", 5046, () -> kv.Tokvault_WritePFXX(f.session, null, "p12", "w", "id", 0))
            .fails("wrong password", 5071, () -> kv.Tokvault_WritePFXX(f.session, f.p12Der, "x", "w", "id", 0))
            .fails("null label", 5005, () -> kv.Tokvault_WritePFXX(f.session, f.p12Der, "p12", null, "id", 0))
            .fails("not logged in", 9063, () -> kv.Tokvault_WritePFXX(f.session, f.p12Der, "p12", "w", "id", 0));
        for (String m : new String[] {"XTokvaultGenerateKeyPairX", "XGenerateKeyPairX"}) {
            java.util.function.Function<Long, Object> g = s -> m.startsWith("XTokvault")
                ? kv.XTokvaultGenerateKeyPairX(s, "g", null, "g", null, 1024, 0)
                : kv.XGenerateKeyPairX(s, "g", null, "g", null, 1024, 0);
            t.on(m)
                .each("session", f.sessions(), 5005, g::apply)
                .fails("null private label", 5005, () -> kv.XGenerateKeyPairX(f.session, null, "a", "g", "b", 1024, 0))
                .fails("1 MiB public label", 5005, () -> kv.XGenerateKeyPairX(f.session, "g", "a", MIB_TEXT, "b", 1024, 0))
                .fails("not logged in", 9063, () -> g.apply(f.session));
        }
        for (String m : new String[] {"XTokvaultDeleteKeyX", "XDeleteKeyX"}) {
            java.util.function.BiFunction<Long, Long, Object> d = (s, k) ->
                m.startsWith("XTokvault") ? kv.XTokvaultDeleteKeyX(s, k) : kv.XDeleteKeyX(s, k);
            t.on(m)
                .each("session", f.sessions(), 5005, s -> d.apply(s, f.priv))
                .each("key", f.handles(), 5005, k -> d.apply(f.session, k))
                .fails("a software key", 5006, () -> d.apply(f.session, f.priv))
                .fails("a certificate", 5006, () -> d.apply(f.session, f.cert));
        }
        t.on("P11DeleteObjectX")
            .each("session", f.sessions(), 5005, s -> kv.P11DeleteObjectX(s, "x", 16, 0, 0))
            .fails("null label", 5005, () -> kv.P11DeleteObjectX(f.session, null, 16, 0, 0))
            .fails("256-byte label", 5005, () -> kv.P11DeleteObjectX(f.session, "L".repeat(256), 16, 0, 0))
            .fails("odd hexadecimal label", 5009, () -> kv.P11DeleteObjectX(f.session, "414", 16, 0, 0x01000000))
            .fails("not hexadecimal", 5009, () -> kv.P11DeleteObjectX(f.session, "zz", 16, 0, 0x01000000))
            .fails("unknown kind", 9023, () -> kv.P11DeleteObjectX(f.session, "x", 99, 0, 0))
            .fails("private without login", 9063, () -> kv.P11DeleteObjectX(f.session, "x", 19, 1, 0))
            .fails("nothing under the label", 9100, () -> kv.P11DeleteObjectX(f.session, "nobody", 16, 0, 0));
        for (String m : new String[] {"GPKI_XGetPrivateKeyX", "GPKI_XGetCertificateX"}) {
            java.util.function.BiFunction<Long, Integer, Object> g = (s, mask) ->
                m.contains("Private") ? kv.GPKI_XGetPrivateKeyX(s, mask) : kv.GPKI_XGetCertificateX(s, mask);
            t.on(m)
                .each("session", f.sessions(), 5005, s -> g.apply(s, 0x80))
                .fails("no certificate has the usage", 5010, () -> g.apply(f.session, 0x8000))
                .fails("every bit", 5010, () -> g.apply(f.session, -1));
        }
    
        // Signing and opening with token keys: the fixture's session is not logged in.
        for (String m : new String[] {"KVP11SignX", "P11SignX"}) {
            java.util.function.BiFunction<Long, byte[], Object> sg = (s, d) ->
                m.startsWith("KV") ? kv.KVP11SignX(s, "cert", f.store, d, 0x4000, 4) : kv.P11SignX(s, "cert", f.store, d, 0x4000, 4);
            t.on(m)
                .each("session", f.sessions(), 5005, s -> sg.apply(s, MSG))
                .fails("null data", 5005, () -> sg.apply(f.session, null))
                .fails("not logged in", 9063, () -> sg.apply(f.session, MSG))
                .fails("1 MiB label", 5005, () -> kv.P11SignX(f.session, MIB_TEXT, 0, MSG, 0, 4))
                .fails("no such label", 9100, () -> kv.P11SignX(f.session, "nobody", 0, MSG, 0, 4));
        }
        t.on("P11SignByCertStringX")
            .each("session", f.sessions(), 5005, s -> kv.P11SignByCertStringX(s, f.certPem, "cert", 0, MSG, 0))
            .fails("null certificate", 5005, () -> kv.P11SignByCertStringX(f.session, null, "cert", 0, MSG, 0))
            .fails("bad certificate text", 5008, () -> kv.P11SignByCertStringX(f.session, "!!", "cert", 0, MSG, 0))
            .fails("a key as the certificate", 5040, () -> kv.P11SignByCertStringX(f.session, "AAAA", "cert", 0, MSG, 0))
            .fails("null key label", 5005, () -> kv.P11SignByCertStringX(f.session, f.certPem, null, 0, MSG, 0))
            .fails("not logged in", 9063, () -> kv.P11SignByCertStringX(f.session, f.certPem, "cert", 0, MSG, 0));
        t.on("P11DecryptX")
            .each("session", f.sessions(), 5005, s -> kv.P11DecryptX(s, "cert", "AAAA", 0))
            .fails("null label", 5005, () -> kv.P11DecryptX(f.session, null, "AAAA", 0))
            .fails("not logged in", 9063, () -> kv.P11DecryptX(f.session, "cert", "AAAA", 0));
        t.on("KVP11DecryptX")
            .each("session", f.sessions(), 5005, s -> kv.KVP11DecryptX(s, "cert", "AAAA".getBytes(), 0))
            .fails("1 MiB envelope", 9063, () -> kv.KVP11DecryptX(f.session, "cert", MIB, 0))
            .fails("no such label", 9100, () -> kv.KVP11DecryptX(f.session, "nobody", new byte[0], 0));
    }
}
