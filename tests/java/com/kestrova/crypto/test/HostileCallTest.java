package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kestrova.crypto.KVTokvault;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;
import java.util.function.BiConsumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.DynamicContainer;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.TestInstance;
import org.junit.jupiter.api.TestMethodOrder;

/**
 * Every native method called with hostile arguments: null objects, empty and 1 MiB arrays and
 * strings, unpaired surrogates, out-of-range ints, and longs that are 0, released, random, inside
 * an object or of another kind. Each row states the exact "ErrorCode" and result.
 *
 * <p>A subset runs with -Dkv.hostile=REGEX or KV_HOSTILE=REGEX, matched against
 * "family/method/row" (for example KV_HOSTILE='token-session/.*closed').
 */
@TestInstance(TestInstance.Lifecycle.PER_CLASS)
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class HostileCallTest {
    HostileFixture f;

    /** The families, in the order they run. */
    static final List<Family> FAMILIES = List.of(
        new Family("encoding", HostileEngineRows::encodings),
        new Family("keys", HostileEngineRows::keys),
        new Family("requests", HostileCertRows::requests),
        new Family("certificates", HostileCertRows::certificates),
        new Family("pkcs7", HostileStoreRows::pkcs7),
        new Family("pkcs7-verify", HostileStoreRows::verify),
        new Family("stores", HostileStoreRows::stores),
        new Family("token-module", HostileTokenRows::module),
        new Family("token-session", HostileTokenRows::session),
        new Family("token-objects", HostileTokenRows::objects),
        new Family("token-keys", HostileTokenRows::keys),
        new Family("token-writes", HostileTokenRows::writes),
        new Family("ocsp", HostileOcspRows::rows),
        new Family("pkcs7-sign", HostileSignRows::sign),
        new Family("pkcs7-envelope", HostileSignRows::envelopes),
        new Family("ciphers", HostileCipherRows::ciphers),
        new Family("extension-values", HostileCrlRows::values),
        new Family("crls", HostileCrlRows::crls),
        new Family("token-secrets", HostileSecretRows::secrets));

    record Family(String name, BiConsumer<HostileTable, HostileFixture> rows) {}

    @BeforeAll
    void fixture() {
        f = new HostileFixture();
    }

    @AfterAll
    void release() {
        if (f != null) f.close();
    }

    HostileTable table(Family fam) {
        HostileTable t = new HostileTable(f.kv, fam.name);
        fam.rows.accept(t, f);
        return t;
    }

    /** Every family as a container of its rows, in the order of FAMILIES. */
    @Order(1)
    @TestFactory
    Stream<DynamicContainer> families() {
        return FAMILIES.stream().map(fam -> DynamicContainer.dynamicContainer(fam.name, table(fam).tests()));
    }

    @Order(2)
    @Test
    void everyNativeMethodHasARow() {
        Set<String> covered = new TreeSet<>();
        List<String> unknown = new ArrayList<>();
        Set<String> natives = HostileTable.nativeKeys();
        for (Family fam : FAMILIES)
            for (HostileTable.Row r : table(fam).rows) {
                covered.add(r.method());
                if (!natives.contains(r.method())) unknown.add(r.method());
            }
        Set<String> missing = new TreeSet<>(natives);
        missing.removeAll(covered);
        assertEquals(Set.of(), missing, "native methods without a row");
        assertEquals(List.of(), unknown, "rows naming no native method");
    }

    /** The fixture's objects came through every row unharmed. */
    @Order(3)
    @Test
    void theFixtureStillWorks() {
        KVTokvault kv = new KVTokvault();
        assertEquals("CN=hostile", kv.XCertGetSubjectX(f.cert, 0));
        assertArrayEquals(f.certDer, kv.XEncodeObjectX(f.cert, 1, 0));
        byte[] sig = kv.XPureSignX(f.priv, HostileFixture.MSG, 4 | 0x10000);
        assertEquals(0, kv.XPureVerifyX(f.pub, sig, HostileFixture.MSG, 4 | 0x10000));
        assertEquals(0, kv.XPKCS7VerifyX(f.store, f.p7, HostileFixture.MSG, "CN=hostile", 0, 0, 0));
        assertEquals(0, kv.XVerifyCertChainX(f.cert, f.store, 0, 0));
        assertEquals(f.serial, kv.XP11GetTokenSNX(f.module).trim());
        assertEquals(16, kv.P11GetRandomNumberX(f.session, 16).length);
        assertEquals(0, kv.XP11LoginX(f.session, HostileFixture.PIN));
        assertEquals(0, kv.XP11LogoutX(f.session));
        for (int i = 0; i < f.listCount; i++) {
            assertTrue(kv.XP11GetObjectListLabelX(0, f.list, i).matches("cert|pub"));
            assertEquals(0, kv.ErrorCode);
        }
    }
}
