package com.kestrova.crypto.test;

import static com.kestrova.crypto.test.HostileFixture.BAD_UTF16;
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
            .fails("empty path", 9110, () -> kv.XP11InitX("")).known("dlopen(\"\") opens the program itself")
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
                .fails("1 MiB label", missing, () -> get.apply(f.session, MIB_TEXT))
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
}
