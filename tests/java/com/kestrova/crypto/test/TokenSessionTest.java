package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kestrova.crypto.KVTokvault;
import java.util.function.ToIntFunction;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** Module, session and login methods on SoftHSM2. */
class TokenSessionTest {
    static final String SO_PIN = "12345678";
    static final String PIN = "123456";
    static String serial;
    static String pinTokenSerial;

    final KVTokvault kv = new KVTokvault();
    long module;

    @BeforeAll
    static void tokens() {
        serial = Tools.initToken("session", SO_PIN, PIN);
        pinTokenSerial = Tools.initToken("pinchange", SO_PIN, PIN);
    }

    @AfterEach
    void finalise() {
        if (module != 0) kv.XP11FinalX(module);
    }

    /** Loads SoftHSM2 and makes the slot of the token with this serial current. */
    long load(String sn) {
        module = kv.XP11InitX(Tools.softhsmModule());
        assertEquals(0, kv.ErrorCode);
        assertNotEquals(0, module);
        for (int i = 0; kv.XP11SetCurrentSlotX(module, i) == 0; i++) {
            String got = kv.XP11GetTokenSNX(module);
            assertEquals(16, got.length());
            if (got.trim().equals(sn)) return module;
        }
        throw new AssertionError("no slot with token " + sn);
    }

    static int pkcs11ToolLogin(String pin) {
        return Tools.run(null, "pkcs11-tool", "--module", Tools.softhsmModule(), "--token-label",
                         "pinchange", "--login", "--pin", pin, "--list-objects").exit;
    }

    @Test
    void serialSessionLoginAndPinChangeSeenByPkcs11Tool() {
        load(pinTokenSerial);
        String shown = new String(Tools.must("softhsm2-util", "--show-slots"));
        assertTrue(shown.contains("Serial number:    " + kv.XP11GetTokenSNX(module).trim()));
        long s = kv.XP11OpenSessionX(module);
        assertEquals(0, kv.ErrorCode);
        assertNotEquals(0, s);
        assertEquals(0, kv.XP11LoginX(s, PIN));
        assertEquals(0, kv.P11ChangePINX(s, PIN, "654321"));
        assertEquals(0, kv.ErrorCode);
        assertEquals(0, kv.XP11LogoutX(s));
        assertEquals(0, kv.XP11CloseSessionX(s));
        assertEquals(0, kv.XP11FinalX(module));
        module = 0;
        assertEquals(0, pkcs11ToolLogin("654321"));
        assertNotEquals(0, pkcs11ToolLogin(PIN));
    }

    @Test
    void loginFailuresAndTheTwoNamesOfEachMethod() {
        load(serial);
        long s = kv.XP11OpenSessionX(module);
        assertEquals(9039, kv.XP11LoginX(s, "000000"));
        assertEquals(9039, kv.ErrorCode);
        assertEquals(0, kv.LoginX(s, PIN));
        assertEquals(9062, kv.XP11LoginX(s, PIN));
        assertEquals(0, kv.LogoutX(s));
        assertEquals(0, kv.XP11Login_SOX(s, SO_PIN));
        assertEquals(9066, kv.LoginX(s, PIN));
        assertEquals(0, kv.XP11LogoutX(s));
        assertEquals(5005, kv.XP11LoginX(s, null));
        assertEquals(5005, kv.P11ChangePINX(s, null, "1"));
        assertEquals(5005, kv.P11ChangePINX(s, PIN, null));
        // SoftHSM2 has no vendor login: the field keeps its value.
        kv.iLoginRequired = 42;
        assertEquals(9023, kv.XP11LoginInitX(s));
        assertEquals(9023, kv.LoginInitX(s));
        assertEquals(9023, kv.LoginUpdateX(s, "12"));
        assertEquals(9023, kv.XP11LoginFinalX(s));
        assertEquals(42, kv.iLoginRequired);
        assertEquals(0, kv.XP11CloseSessionX(s));
    }

    @Test
    void initFailures() {
        long first = load(serial);
        // A second initialisation in the process; the first keeps working.
        assertEquals(0, kv.XP11InitX(Tools.softhsmModule()));
        assertEquals(9080, kv.ErrorCode);
        assertEquals(serial, kv.XP11GetTokenSNX(first).trim());
        assertEquals(0, kv.XP11MTInitX(Tools.file("absent.so").toString()));
        assertEquals(9110, kv.ErrorCode);
        assertEquals(0, kv.XP11InitX(null));
        assertEquals(5005, kv.ErrorCode);
        assertEquals(0, kv.XP11InitExX(Tools.softhsmModule(), 12345));
        assertEquals(5005, kv.ErrorCode);
        assertEquals(0, kv.XP11InitExX(Tools.softhsmModule(), kv.XP11SyncMutexX() + 8));
        assertEquals(5005, kv.ErrorCode);
    }

    @Test
    void eachLockingModeLogsIn() {
        long[] args = {0, kv.XP11SyncCriticalSectionX(), kv.XP11SyncMutexX(), -1};
        for (long a : args) {
            module = a == -1 ? kv.XP11MTInitX(Tools.softhsmModule())
                             : kv.XP11InitExX(Tools.softhsmModule(), a);
            assertEquals(0, kv.ErrorCode, "mode " + a);
            int i = 0;
            while (!kv.XP11GetTokenSNX(module).trim().equals(serial)) {
                assertEquals(0, kv.XSetCurrentSlotX(module, ++i));
            }
            long s = kv.XP11OpenSessionX(module);
            assertEquals(0, kv.XP11LoginX(s, PIN));
            assertEquals(0, kv.XP11CloseSessionX(s));
            assertEquals(0, kv.XP11FinalX(module));
            module = 0;
        }
    }

    @Test
    void syncRecordsAreStableAndLeaveErrorCode() {
        kv.ErrorCode = 77;
        long cs = kv.XP11SyncCriticalSectionX();
        long mx = kv.XP11SyncMutexX();
        assertNotEquals(0, cs);
        assertNotEquals(0, mx);
        assertNotEquals(cs, mx);
        assertEquals(cs, kv.XP11SyncCriticalSectionX());
        assertEquals(mx, kv.XP11SyncMutexX());
        assertEquals(77, kv.ErrorCode);
    }

    @Test
    void slotsFinalAndAFinalisedModule() {
        load(serial);
        // SoftHSM2 shows two tokens and its empty slot.
        assertEquals(0, kv.XP11SetCurrentSlotX(module, 2));
        assertEquals(9112, kv.XP11SetCurrentSlotX(module, 3));
        assertEquals(9112, kv.XSetCurrentSlotX(module, 3));
        assertEquals(9112, kv.XSetCurrentSlotX(module, -1));
        assertEquals(0, kv.XP11FinalX(module));
        assertEquals(9111, kv.XP11FinalX(module));
        assertNull(kv.XP11GetTokenSNX(module));
        assertEquals(9111, kv.ErrorCode);
        assertEquals(0, kv.XP11OpenSessionX(module));
        assertEquals(9111, kv.ErrorCode);
        module = 0;
    }

    @Test
    void zeroLongsAre5005() {
        java.util.Map<String, ToIntFunction<KVTokvault>> calls = new java.util.LinkedHashMap<>();
        calls.put("final", k -> k.XP11FinalX(0));
        calls.put("slot", k -> k.XP11SetCurrentSlotX(0, 0));
        calls.put("slot2", k -> k.XSetCurrentSlotX(0, 0));
        calls.put("close", k -> k.XP11CloseSessionX(0));
        calls.put("login", k -> k.XP11LoginX(0, PIN));
        calls.put("login2", k -> k.LoginX(0, PIN));
        calls.put("so", k -> k.XP11Login_SOX(0, SO_PIN));
        calls.put("begin", k -> k.XP11LoginInitX(0));
        calls.put("begin2", k -> k.LoginInitX(0));
        calls.put("next", k -> k.XP11LoginUpdateX(0, "1"));
        calls.put("next2", k -> k.LoginUpdateX(0, "1"));
        calls.put("end", k -> k.XP11LoginFinalX(0));
        calls.put("end2", k -> k.LoginFinalX(0));
        calls.put("logout", k -> k.XP11LogoutX(0));
        calls.put("logout2", k -> k.LogoutX(0));
        calls.put("pin", k -> k.P11ChangePINX(0, PIN, PIN));
        calls.put("bank", k -> k.XP11BankLoginX(0, "/x.so", "a", "b"));
        for (var c : calls.entrySet()) {
            kv.ErrorCode = 1;
            assertEquals(5005, c.getValue().applyAsInt(kv), c.getKey());
            assertEquals(5005, kv.ErrorCode, c.getKey());
        }
        assertEquals(0, kv.XP11OpenSessionX(0));
        assertEquals(5005, kv.ErrorCode);
        assertNull(kv.XP11GetTokenSNX(0));
        assertEquals(5005, kv.ErrorCode);
        assertNull(kv.P11GetRandomNumberX(0, 4));
        assertEquals(5005, kv.ErrorCode);
    }

    @Test
    void randomBytes() {
        load(serial);
        long s = kv.XP11OpenSessionX(module);
        byte[] a = kv.P11GetRandomNumberX(s, 32);
        assertEquals(0, kv.ErrorCode);
        assertEquals(32, a.length);
        assertNotEquals(java.util.Arrays.toString(a), java.util.Arrays.toString(kv.P11GetRandomNumberX(s, 32)));
        assertArrayEquals(new byte[0], kv.P11GetRandomNumberX(s, 0));
        assertEquals(0, kv.ErrorCode);
        assertNull(kv.P11GetRandomNumberX(s, -1));
        assertEquals(5005, kv.ErrorCode);
        assertEquals(0, kv.XP11CloseSessionX(s));
    }

    @Test
    void finalisingEndsTheModulesSessionsAndLists() {
        load(serial);
        long s1 = kv.XP11OpenSessionX(module), s2 = kv.XP11OpenSessionX(module);
        assertEquals(0, kv.XP11LoginX(s1, PIN));
        kv.P11GetObjectListX(s1);
        assertEquals(0, kv.ErrorCode);
        long list = kv.pObjectListArray;
        assertEquals(0, kv.XP11CloseSessionX(s2));
        assertEquals(5005, kv.XP11CloseSessionX(s2));  // a second close
        assertEquals(0, kv.XP11FinalX(module));
        // The session and the list went with the module: refused, never used.
        assertEquals(5005, kv.XP11LogoutX(s1));
        assertNull(kv.P11GetRandomNumberX(s1, 8));
        assertEquals(5005, kv.ErrorCode);
        assertEquals(5005, kv.XP11CloseSessionX(s1));
        if (list != 0) {
            assertNull(kv.XP11GetObjectListLabelX(s1, list, 0));
            assertEquals(9100, kv.ErrorCode);
        }
        assertEquals(0, kv.XP11ReleaseObjectListX(list, 1));
        // Other kinds of long are not sessions or modules.
        long cert = kv.XCertficiateCreateX();
        assertEquals(5005, kv.XP11LogoutX(cert));
        assertEquals(5005, kv.XP11SetCurrentSlotX(cert, 0));
        assertEquals(5005, kv.XP11SetCurrentSlotX(s1, 0));
        kv.XFreeHandleX(cert);
        kv.XFreeHandleX(cert);  // a second release does nothing
        kv.XFreeHandleX(s1);
        module = 0;
    }

    @Test
    void overlongModulePathIsNotLoaded() {
        String path = "x".repeat(1 << 20);
        assertEquals(0, kv.XP11InitX(path));
        assertEquals(9110, kv.ErrorCode);
        assertEquals(0, kv.XP11MTInitX("/tmp/" + "y".repeat(5000) + ".so"));
        assertEquals(9110, kv.ErrorCode);
    }
}
