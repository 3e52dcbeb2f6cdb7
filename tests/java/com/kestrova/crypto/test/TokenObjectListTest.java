package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kestrova.crypto.KVTokvault;
import java.util.HashMap;
import java.util.Map;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** Object lists through the test module (forwarding to SoftHSM2), objects placed by pkcs11-tool. */
class TokenObjectListTest {
    static final String PIN = "123456";
    static String modulePath;
    static long module;
    static long session;

    static void tool(String... args) {
        java.util.List<String> cmd = new java.util.ArrayList<>(java.util.List.of(
            "pkcs11-tool", "--module", Tools.softhsmModule(), "--token-label", "objects", "--login",
            "--pin", PIN));
        cmd.addAll(java.util.List.of(args));
        Tools.must(cmd.toArray(new String[0]));
    }

    @BeforeAll
    static void token() {
        String serial = Tools.initToken("objects", "12345678", PIN);
        Tools.openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out",
                      Tools.file("k.pem").toString());
        Tools.openssl("rsa", "-in", Tools.file("k.pem").toString(), "-outform", "DER", "-out",
                      Tools.file("k.der").toString());
        Tools.openssl("req", "-x509", "-new", "-key", Tools.file("k.pem").toString(), "-subj",
                      "/CN=objects", "-days", "30", "-outform", "DER", "-out",
                      Tools.file("c.der").toString());
        tool("--write-object", Tools.file("k.der").toString(), "--type", "privkey", "--label", "key",
             "--id", "01");
        tool("--write-object", Tools.file("c.der").toString(), "--type", "cert", "--label", "cert",
             "--id", "01");
        tool("--write-object", Tools.file("c.der").toString(), "--type", "data", "--label", "data");
        tool("--keypairgen", "--key-type", "EC:prime256v1", "--label", "ec");

        modulePath = System.getenv("KV_BUILD_DIR") + "/testlibs/libp11test.so";
        KVTokvault kv = new KVTokvault();
        module = kv.XP11InitX(modulePath);
        assertEquals(0, kv.ErrorCode);
        for (int i = 0; kv.XP11SetCurrentSlotX(module, i) == 0; i++) {
            String sn = kv.XP11GetTokenSNX(module);
            if (sn != null && sn.trim().equals(serial)) break;
        }
        session = kv.XP11OpenSessionX(module);
        assertEquals(0, kv.ErrorCode);
        assertEquals(0, kv.XP11LoginX(session, PIN));
    }

    @AfterAll
    static void close() {
        KVTokvault kv = new KVTokvault();
        kv.XP11CloseSessionX(session);
        kv.XP11FinalX(module);
    }

    @Test
    void listsEveryObjectWithItsLabelAndKind() {
        KVTokvault kv = new KVTokvault();
        int n = kv.P11GetObjectListX(session);
        assertEquals(0, kv.ErrorCode);
        assertEquals(5, n);
        assertEquals(n, kv.ObjectListCount);
        assertNotEquals(0, kv.pObjectListArray);
        Map<String, Integer> kinds = new HashMap<>();
        for (int i = 0; i < n; i++) {
            String label = kv.XP11GetObjectListLabelX(0, kv.pObjectListArray, i);
            assertEquals(0, kv.ErrorCode);
            int kind = kv.XP11GetObjectListObjectTypeX(0, kv.pObjectListArray, i);
            // EC keys have no kind of ours: 0 with 9100.
            assertEquals(kind == 0 ? 9100 : 0, kv.ErrorCode);
            kinds.merge(label + ":" + kind, 1, Integer::sum);
        }
        assertEquals(Map.of("key:19", 1, "cert:17", 1, "data:16", 1, "ec:0", 2), kinds);
        assertEquals(0, kv.XP11ReleaseObjectListX(kv.pObjectListArray, kv.ObjectListCount));
        assertEquals(0, kv.pObjectListArray);
        assertEquals(0, kv.ObjectListCount);
    }

    @Test
    void gettersCheckTheListAndTheIndex() {
        KVTokvault kv = new KVTokvault();
        int n = kv.P11GetObjectListX(session);
        long list = kv.pObjectListArray;
        // Bounds come from the list itself, not from the fields of the caller.
        KVTokvault other = new KVTokvault();
        for (int index : new int[] {-1, n, Integer.MAX_VALUE, Integer.MIN_VALUE}) {
            assertNull(other.XP11GetObjectListLabelX(0, list, index));
            assertEquals(5005, other.ErrorCode);
            assertEquals(0, other.XP11GetObjectListObjectTypeX(0, list, index));
            assertEquals(5005, other.ErrorCode);
        }
        assertNull(other.XP11GetObjectListLabelX(0, 0, 0));
        assertEquals(9100, other.ErrorCode);
        assertEquals(0, other.XP11GetObjectListObjectTypeX(0, 0, 0));
        assertEquals(9100, other.ErrorCode);
        kv.XP11ReleaseObjectListX(list, n);
        other.ErrorCode = 77;
        other.pObjectListArray = 5;
        other.ObjectListCount = 0;
        assertEquals(0, other.XP11ReleaseObjectListX(0, 0));  // releases nothing
        assertEquals(0, other.ErrorCode);
        assertEquals(0, other.pObjectListArray);
    }

    @Test
    void sessionZeroTouchesNothing() {
        KVTokvault kv = new KVTokvault();
        kv.pObjectListArray = 1234;
        kv.ObjectListCount = 3;
        assertEquals(0, kv.P11GetObjectListX(0));
        assertEquals(5005, kv.ErrorCode);
        assertEquals(1234, kv.pObjectListArray);
        assertEquals(3, kv.ObjectListCount);
    }

    @Test
    void aSecondListingReleasesTheFirstAndAFailedOneLeavesTheFieldsEmpty() throws Exception {
        KVTokvault kv = new KVTokvault();
        int n = kv.P11GetObjectListX(session);
        long first = kv.pObjectListArray;
        assertEquals(n, kv.P11GetObjectListX(session));
        assertTrue(kv.pObjectListArray != 0);
        // The test module rereads its settings when it is loaded again; that
        // second load itself fails (already initialised) and leaves ours alone.
        Tools.write("p11test.conf", "RV_C_FindObjects=0x30\n".getBytes());
        KVTokvault loader = new KVTokvault();
        assertEquals(0, loader.XP11InitX(modulePath));
        assertEquals(9080, loader.ErrorCode);
        assertEquals(0, kv.P11GetObjectListX(session));
        assertEquals(9016, kv.ErrorCode);
        assertEquals(0, kv.pObjectListArray);
        assertEquals(0, kv.ObjectListCount);
        Tools.write("p11test.conf", new byte[0]);
        assertEquals(0, loader.XP11InitX(modulePath));
        assertNotEquals(0, first);
    }
}
