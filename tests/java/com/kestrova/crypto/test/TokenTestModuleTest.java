package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kestrova.crypto.KVTokvault;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** Vendor login, bank login and module faults on the test module. */
class TokenTestModuleTest {
    static final String PIN = "123456";
    static String serial;

    final KVTokvault kv = new KVTokvault();
    long module;

    @BeforeAll
    static void token() {
        serial = Tools.initToken("testmodule", "12345678", PIN);
    }

    @AfterEach
    void finalise() {
        if (module != 0) kv.XP11FinalX(module);
        Tools.write("p11test.conf", new byte[0]);
    }

    static String lib(String name) {
        return System.getenv("KV_BUILD_DIR") + "/testlibs/lib" + name + ".so";
    }

    /** Loads the test module with these settings (NAME=value lines); returns a session. */
    long open(String settings) {
        Tools.write("p11test.conf", settings.getBytes(StandardCharsets.UTF_8));
        module = kv.XP11InitX(lib("p11test"));
        assertEquals(0, kv.ErrorCode);
        Tools.selectToken(kv, module, serial);
        long s = kv.XP11OpenSessionX(module);
        assertEquals(0, kv.ErrorCode);
        return s;
    }

    @Test
    void vendorLoginInThreeParts() {
        long s = open("LOGIN_STEPS=3\n");
        kv.iLoginRequired = -1;
        assertEquals(0, kv.XP11LoginInitX(s));
        assertEquals(3, kv.iLoginRequired);
        assertEquals(0, kv.XP11LoginUpdateX(s, "12"));
        assertEquals(2, kv.iLoginRequired);
        assertEquals(0, kv.LoginUpdateX(s, "34"));
        assertEquals(0, kv.XP11LoginUpdateX(s, "56"));
        assertEquals(0, kv.iLoginRequired);
        assertEquals(0, kv.XP11LoginFinalX(s));
        assertEquals(9062, kv.XP11LoginX(s, PIN), "the user is logged in");
        assertEquals(0, kv.XP11LogoutX(s));
        // Wrong parts fail at the end; a failing begin keeps the field.
        assertEquals(0, kv.LoginInitX(s));
        assertEquals(0, kv.LoginUpdateX(s, "000000"));
        assertEquals(9039, kv.LoginFinalX(s));
        assertEquals(5005, kv.XP11LoginUpdateX(s, null));
        assertEquals(0, kv.XP11CloseSessionX(s));
    }

    @Test
    void failingBeginKeepsTheCount() {
        long s = open("RV_C_LoginBegin=0xA4\n");
        kv.iLoginRequired = 42;
        assertEquals(9043, kv.XP11LoginInitX(s));
        assertEquals(42, kv.iLoginRequired);
        assertEquals(0, kv.XP11LoginX(s, PIN));
        assertEquals(0, kv.XP11CloseSessionX(s));
    }

    @Test
    void bankLogin() throws Exception {
        long s = open("");
        Files.deleteIfExists(Tools.file("banklogin.out"));
        assertEquals(0, kv.XP11BankLoginX(s, lib("banklogin"), "alice", "bank-secret"));
        assertEquals(9039, kv.XP11BankLoginX(s, lib("banklogin"), "alice", "wrong"));
        assertEquals(9039, kv.ErrorCode);
        assertEquals(9110, kv.XP11BankLoginX(s, lib("banklogin_plain"), "alice", "bank-secret"));
        assertEquals(9110, kv.XP11BankLoginX(s, Tools.file("absent.so").toString(), "a", "b"));
        assertEquals(5005, kv.XP11BankLoginX(s, null, "a", "b"));
        assertEquals(5005, kv.XP11BankLoginX(s, lib("banklogin"), null, "b"));
        String calls = new String(Tools.read("banklogin.out"), StandardCharsets.UTF_8);
        assertTrue(calls.startsWith("alice|bank-secret|"), calls);
        assertEquals(2, calls.split("\n").length, calls);
        assertEquals(0, kv.XP11CloseSessionX(s));
    }

    @Test
    void refusedCloseKeepsTheSession() {
        long s = open("RV_C_CloseSession=0x30\nRV_C_CloseSession_TIMES=1\n");
        assertEquals(9016, kv.XP11CloseSessionX(s));
        assertEquals(9016, kv.ErrorCode);
        assertEquals(0, kv.XP11LoginX(s, PIN), "the session still works");
        assertEquals(0, kv.XP11CloseSessionX(s));
    }

    @Test
    void injectedLoginFailures() {
        long s = open("RV_C_Login=0xA4\n");
        assertEquals(9043, kv.XP11LoginX(s, PIN));
        assertEquals(9043, kv.XP11Login_SOX(s, "12345678"));
        assertEquals(0, kv.XP11CloseSessionX(s));
    }

    @Test
    void loadFaults() {
        String[][] cases = {
            {"SLOTS=0", "9056"},
            {"GETFUNCTIONLIST_RV=0x6", "9005"},
            {"RV_C_Initialize=0x191", "9080"},
        };
        for (String[] c : cases) {
            Tools.write("p11test.conf", (c[0] + "\n").getBytes(StandardCharsets.UTF_8));
            assertEquals(0, kv.XP11InitX(lib("p11test")), c[0]);
            assertEquals(Integer.parseInt(c[1]), kv.ErrorCode, c[0]);
        }
        // Not a PKCS#11 module at all.
        assertEquals(0, kv.XP11MTInitX(lib("banklogin")));
        assertEquals(9023, kv.ErrorCode);
        Tools.write("p11test.conf", new byte[0]);
        module = kv.XP11MTInitX(lib("p11test"));
        assertEquals(0, kv.ErrorCode);
        assertNotEquals(0, module);
    }
}
