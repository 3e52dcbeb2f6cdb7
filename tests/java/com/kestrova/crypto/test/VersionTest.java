package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.kestrova.crypto.KVTokvault;
import org.junit.jupiter.api.Test;

class VersionTest {
    @Test
    void versionIsTheFileVersionAndLeavesErrorCode() {
        KVTokvault kv = new KVTokvault();
        kv.ErrorCode = 77;
        assertEquals("2, 5, 13, 502", kv.GetNativeVersion());
        assertEquals(77, kv.ErrorCode);
    }

    @Test
    void freeingNoHandleDoesNothing() {
        KVTokvault kv = new KVTokvault();
        kv.ErrorCode = 5;
        kv.XFreeHandleX(0);
        assertEquals(5, kv.ErrorCode);
    }
}
