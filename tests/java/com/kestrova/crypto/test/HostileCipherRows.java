package com.kestrova.crypto.test;

import static com.kestrova.crypto.test.HostileFixture.BAD_UTF16;
import static com.kestrova.crypto.test.HostileFixture.MIB;
import static com.kestrova.crypto.test.HostileFixture.MIB_TEXT;
import static com.kestrova.crypto.test.HostileTable.UNTOUCHED;
import static com.kestrova.crypto.test.HostileTable.VOID;

import com.kestrova.crypto.KVTokvault;
import java.util.function.LongFunction;

/** Hostile rows of the password-based symmetric cipher methods. */
final class HostileCipherRows {
    private HostileCipherRows() {}

    static final int MAX = Integer.MAX_VALUE, MIN = Integer.MIN_VALUE;

    /** An AES-256-CBC key in a message of the given direction (or none), released after op. */
    static Object withKey(KVTokvault kv, Boolean encrypt, LongFunction<Object> op) {
        long k = kv.XGenerateKeyX(7, "hostile", null, 1, 0);
        try {
            if (encrypt != null) {
                int rc = encrypt ? kv.XEncryptInitX(k, null) : kv.XDecryptInitX(k, null);
                if (rc != 0) throw new AssertionError("init: " + rc);
            }
            return op.apply(k);
        } finally {
            kv.XFreeHandleX(k);
        }
    }

    interface Update {
        int call(long key, byte[] in, int inOff, int length, byte[] out, int outOff);
    }

    interface Final {
        int call(long key, byte[] out, int outOff);
    }

    static void ciphers(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;
        t.on("XGenerateKeyX")
            .fails("algorithm 3", 5004, () -> kv.XGenerateKeyX(3, "pw", null, 1, 0))
            .fails("algorithm 8", 5005, () -> kv.XGenerateKeyX(8, "pw", null, 1, 0))
            .fails("algorithm -1", 5005, () -> kv.XGenerateKeyX(-1, "pw", null, 1, 0))
            .fails("algorithm MIN", 5005, () -> kv.XGenerateKeyX(MIN, "pw", null, 1, 0))
            .fails("mode 0x30", 5005, () -> kv.XGenerateKeyX(5, "pw", null, 1, 0x30))
            .fails("derivation 0x400", 5005, () -> kv.XGenerateKeyX(5, "pw", null, 1, 0x400))
            .fails("hash index 15", 5005, () -> kv.XGenerateKeyX(0, "pw", null, 1, 0x10F))
            .fails("digest shorter than key and IV", 5005, () -> kv.XGenerateKeyX(7, "pw", null, 1, 0x104))
            .fails("flags -1", 5005, () -> kv.XGenerateKeyX(4, "pw", null, 1, -1))
            .fails("iterations -1", 5005, () -> kv.XGenerateKeyX(5, "pw", null, -1, 0))
            .fails("iterations MIN", 5005, () -> kv.XGenerateKeyX(5, "pw", null, MIN, 0))
            .gives("null password and salt", 0, f.handle, () -> kv.XGenerateKeyX(5, null, null, 0, 0))
            .gives("1 MiB password", 0, f.handle, () -> kv.XGenerateKeyX(5, MIB_TEXT, null, 1, 0))
            .gives("unpaired surrogates", 0, f.handle, () -> kv.XGenerateKeyX(5, BAD_UTF16, null, 1, 0))
            .gives("1 MiB salt", 0, f.handle, () -> kv.XGenerateKeyX(2, "pw", MIB, 1, 0x100 | 6));

        for (boolean enc : new boolean[] {true, false}) {
            String init = enc ? "XEncryptInitX" : "XDecryptInitX";
            t.on(init)
                .each("key", f.handles(), 5005, h -> enc ? kv.XEncryptInitX(h, null) : kv.XDecryptInitX(h, null))
                .fails("certificate", 5006, () -> enc ? kv.XEncryptInitX(f.cert, null) : kv.XDecryptInitX(f.cert, null))
                .fails("empty IV", 5005, () -> withKey(kv, null, k -> enc ? kv.XEncryptInitX(k, new byte[0])
                                                                         : kv.XDecryptInitX(k, new byte[0])))
                .fails("15-byte IV", 5005, () -> withKey(kv, null, k -> enc ? kv.XEncryptInitX(k, new byte[15])
                                                                            : kv.XDecryptInitX(k, new byte[15])))
                .gives("1 MiB IV", 0, 0, () -> withKey(kv, null, k -> enc ? kv.XEncryptInitX(k, MIB)
                                                                         : kv.XDecryptInitX(k, MIB)));
            updates(t, f, enc, enc ? kv::XEncryptUpdateX : kv::XDecryptUpdateX);
            finals(t, f, enc, enc ? kv::XEncryptFinalX : kv::XDecryptFinalX);
        }

        t.on("XCheckKeyUsage")
            .gives("flag 0", UNTOUCHED, VOID, () -> HostileEngineRows.nil(() -> kv.XCheckKeyUsage(0)))
            .gives("flag -1", UNTOUCHED, VOID, () -> HostileEngineRows.nil(() -> kv.XCheckKeyUsage(-1)))
            .gives("flag MIN", UNTOUCHED, VOID, () -> HostileEngineRows.nil(() -> kv.XCheckKeyUsage(MIN)));
    }

    static void updates(HostileTable t, HostileFixture f, boolean enc, Update u) {
        KVTokvault kv = t.kv;
        byte[] in = new byte[64];
        t.on(enc ? "XEncryptUpdateX" : "XDecryptUpdateX")
            .each("key", f.handles(), 5005, h -> u.call(h, in, 0, 16, new byte[64], 0))
            .fails("certificate", 5006, () -> u.call(f.cert, in, 0, 16, new byte[64], 0))
            .fails("no message yet", 5005, () -> withKey(kv, null, k -> u.call(k, in, 0, 16, new byte[64], 0)))
            .fails("the other direction", 5005, () -> withKey(kv, !enc, k -> u.call(k, in, 0, 16, new byte[64], 0)));
        Object[][] ranges = {
            {"null input", null, 0, 0, 64, 0},
            {"null output", in, 0, 16, -1, 0},
            {"input offset -1", in, -1, 16, 64, 0},
            {"input offset MIN", in, MIN, 16, 64, 0},
            {"length -1", in, 0, -1, 64, 0},
            {"length MIN", in, 0, MIN, 64, 0},
            {"length past the input", in, 0, 65, 128, 0},
            {"offset and length past the input", in, 60, 8, 64, 0},
            {"offset + length wraps an int", in, MAX, MAX, 64, 0},
            {"length MAX", in, 1, MAX, 64, 0},
            {"output offset -1", in, 0, 16, 64, -1},
            {"output offset past the end", in, 0, 16, 64, 65},
            {"output offset MAX", in, 0, 16, 64, MAX},
            {"no room for the output", in, 0, 64, 64, 49},
            {"empty output array", in, 0, 48, 0, 0},
        };
        for (Object[] r : ranges) {
            byte[] src = (byte[]) r[1];
            int inOff = (Integer) r[2], len = (Integer) r[3], outLen = (Integer) r[4], outOff = (Integer) r[5];
            t.fails((String) r[0], 5005, () -> withKey(kv, enc, k -> u.call(k, src, inOff, len,
                                                                         outLen < 0 ? null : new byte[outLen], outOff)));
        }
        byte[] big = new byte[1 << 20];
        t.gives("1 MiB", 0, enc ? 1 << 20 : (1 << 20) - 16,
                () -> withKey(kv, enc, k -> u.call(k, big, 0, big.length, new byte[big.length + 16], 0)))
            .gives("in place", 0, 48, () -> withKey(kv, enc, k -> {
                byte[] buf = new byte[64];
                return u.call(k, buf, 0, enc ? 48 : 64, buf, 0);
            }))
            .gives("output ahead of the input in one array", 0, 48, () -> withKey(kv, enc, k -> {
                byte[] buf = new byte[128];
                return u.call(k, buf, 0, enc ? 48 : 64, buf, 8);
            }));
    }

    static void finals(HostileTable t, HostileFixture f, boolean enc, Final fin) {
        KVTokvault kv = t.kv;
        t.on(enc ? "XEncryptFinalX" : "XDecryptFinalX")
            .each("key", f.handles(), 5005, h -> fin.call(h, new byte[32], 0))
            .fails("certificate", 5006, () -> fin.call(f.cert, new byte[32], 0))
            .fails("no message yet", 5005, () -> withKey(kv, null, k -> fin.call(k, new byte[32], 0)))
            .fails("the other direction", 5005, () -> withKey(kv, !enc, k -> fin.call(k, new byte[32], 0)))
            .fails("null output", 5005, () -> withKey(kv, enc, k -> fin.call(k, null, 0)))
            .fails("output offset -1", 5005, () -> withKey(kv, enc, k -> fin.call(k, new byte[32], -1)))
            .fails("output offset past the end", 5005, () -> withKey(kv, enc, k -> fin.call(k, new byte[32], 33)))
            .fails("output offset MIN", 5005, () -> withKey(kv, enc, k -> fin.call(k, new byte[32], MIN)))
            .fails("output offset MAX", 5005, () -> withKey(kv, enc, k -> fin.call(k, new byte[32], MAX)));
        if (enc) {
            t.fails("no room for the padding block", 5005, () -> withKey(kv, true, k -> fin.call(k, new byte[32], 17)))
                .gives("empty message", 0, 16, () -> withKey(kv, true, k -> fin.call(k, new byte[16], 0)));
        } else {
            t.fails("empty message", 5064, () -> withKey(kv, false, k -> fin.call(k, new byte[16], 0)))
                .fails("empty message, empty output", 5064, () -> withKey(kv, false, k -> fin.call(k, new byte[0], 0)));
        }
    }
}
