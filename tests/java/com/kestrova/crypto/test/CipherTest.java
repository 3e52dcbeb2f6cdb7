package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kestrova.crypto.KVTokvault;
import java.io.ByteArrayOutputStream;
import java.io.DataOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.HexFormat;
import javax.crypto.Cipher;
import javax.crypto.SecretKeyFactory;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.PBEKeySpec;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.Test;

/** Password-based symmetric ciphers from Java, against the JDK and openssl. */
class CipherTest {
    static final byte[] SALT = HexFormat.of().parseHex("0011223344556677");
    static final HexFormat HEX = HexFormat.of();
    final KVTokvault kv = new KVTokvault();

    static byte[] message(int n) {
        byte[] b = new byte[n];
        for (int i = 0; i < n; i++) b[i] = (byte) (i * 13 + 5);
        return b;
    }

    long key(int alg, String password, int iterations, int flags) {
        long k = kv.XGenerateKeyX(alg, password, SALT, iterations, flags);
        assertEquals(0, kv.ErrorCode);
        assertTrue(k > 100000, "a handle, not a code");
        return k;
    }

    /** A whole message through Init, Updates of chunk bytes at odd offsets, and Final. */
    byte[] run(long k, boolean encrypt, byte[] in, int chunk) {
        assertEquals(0, encrypt ? kv.XEncryptInitX(k, null) : kv.XDecryptInitX(k, null));
        byte[] src = new byte[in.length + 3];
        System.arraycopy(in, 0, src, 3, in.length);
        ByteArrayOutputStream all = new ByteArrayOutputStream();
        for (int at = 0; at < in.length; at += chunk) {
            int n = Math.min(chunk, in.length - at);
            byte[] out = new byte[n + 5 + 16];
            int w = encrypt ? kv.XEncryptUpdateX(k, src, 3 + at, n, out, 5)
                            : kv.XDecryptUpdateX(k, src, 3 + at, n, out, 5);
            assertEquals(0, kv.ErrorCode);
            all.write(out, 5, w);
        }
        byte[] last = new byte[2 + 16];
        int w = encrypt ? kv.XEncryptFinalX(k, last, 2) : kv.XDecryptFinalX(k, last, 2);
        assertEquals(0, kv.ErrorCode);
        all.write(last, 2, w);
        return all.toByteArray();
    }

    @Test
    void aesMatchesTheJdkFromPasswordToCiphertext() throws Exception {
        String password = "pässwörd";
        for (int[] c : new int[][] {{5, 16}, {6, 24}, {7, 32}}) {
            long k = key(c[0], password, 1000, 0);
            PBEKeySpec spec = new PBEKeySpec(password.toCharArray(), SALT, 1000, (c[1] + 16) * 8);
            byte[] dk = SecretKeyFactory.getInstance("PBKDF2WithHmacSHA1").generateSecret(spec)
                            .getEncoded();
            Cipher jdk = Cipher.getInstance("AES/CBC/PKCS5Padding");
            jdk.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(dk, 0, c[1], "AES"),
                     new IvParameterSpec(dk, c[1], 16));
            for (int len : new int[] {0, 15, 16, 1000}) {
                byte[] msg = message(len);
                byte[] theirs = jdk.doFinal(msg);
                assertArrayEquals(theirs, run(k, true, msg, 7));
                assertArrayEquals(msg, run(k, false, theirs, 64));
            }
            kv.XFreeHandleX(k);
        }
    }

    /** The password's bytes are its modified UTF-8: NUL is C0 80, a supplementary character two 3-byte halves. */
    @Test
    void passwordBytesAreModifiedUtf8() throws Exception {
        String password = "a\u0000b\uD83D\uDE00";
        ByteArrayOutputStream b = new ByteArrayOutputStream();
        new DataOutputStream(b).writeUTF(password);
        byte[] mutf8 = Arrays.copyOfRange(b.toByteArray(), 2, b.size());
        String want = new String(Tools.openssl("kdf", "-keylen", "48", "-kdfopt", "digest:SHA1",
                                               "-kdfopt", "hexpass:" + HEX.formatHex(mutf8),
                                               "-kdfopt", "hexsalt:" + HEX.formatHex(SALT),
                                               "-kdfopt", "iter:3", "PBKDF2"));
        byte[] dk = HEX.parseHex(want.replaceAll("[^0-9A-Fa-f]", ""));
        long k = key(7, password, 3, 0);
        byte[] msg = message(40);
        Cipher jdk = Cipher.getInstance("AES/CBC/PKCS5Padding");
        jdk.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(dk, 0, 32, "AES"), new IvParameterSpec(dk, 32, 16));
        assertArrayEquals(jdk.doFinal(msg), run(k, true, msg, 40));
        kv.XFreeHandleX(k);
    }

    @Test
    void legacyCiphersCrossWithOpenssl() {
        String[][] rows = {{"0", "des-cbc"}, {"2", "des-ede3-cbc"}, {"4", "rc4"}};
        byte[] msg = message(333);
        Tools.write("msg", msg);
        for (String[] r : rows) {
            long k = key(Integer.parseInt(r[0]), "legacy pw", 77, 0);
            String[] common = {"-" + r[1], "-pbkdf2", "-md", "sha1", "-iter", "77", "-S",
                               HEX.formatHex(SALT), "-pass", "pass:legacy pw", "-provider", "legacy",
                               "-provider", "default"};
            Tools.write("ours", run(k, true, msg, 100));
            assertArrayEquals(msg, Tools.openssl(concat(new String[] {"enc", "-d", "-in",
                                                        Tools.file("ours").toString()}, common)));
            byte[] theirs = Tools.openssl(concat(new String[] {"enc", "-e", "-in",
                                                 Tools.file("msg").toString()}, common));
            assertArrayEquals(msg, run(k, false, theirs, 9));
            kv.XFreeHandleX(k);
        }
    }

    static String[] concat(String[] a, String[] b) {
        String[] r = Arrays.copyOf(a, a.length + b.length);
        System.arraycopy(b, 0, r, a.length, b.length);
        return r;
    }

    @Test
    void stepsWriteAtTheOutputOffset() {
        long k = key(5, "pw", 1, 0);
        assertEquals(0, kv.XEncryptInitX(k, null));
        byte[] out = new byte[64];
        Arrays.fill(out, (byte) 0x55);
        assertEquals(16, kv.XEncryptUpdateX(k, message(20), 0, 20, out, 10));
        assertEquals(16, kv.XEncryptFinalX(k, out, 26));
        for (int i = 0; i < 10; i++) assertEquals(0x55, out[i]);
        for (int i = 42; i < 64; i++) assertEquals(0x55, out[i]);
        assertArrayEquals(Arrays.copyOfRange(out, 10, 42), run(k, true, message(20), 20));
        // RC4: as many bytes as given, and nothing at Final.
        long rc4 = key(4, "pw", 1, 0x30);
        assertEquals(0, kv.XEncryptInitX(rc4, new byte[0]));
        assertEquals(37, kv.XEncryptUpdateX(rc4, message(37), 0, 37, new byte[37], 0));
        assertEquals(0, kv.XEncryptFinalX(rc4, new byte[0], 0));
        kv.XFreeHandleX(rc4);
        kv.XFreeHandleX(k);
    }

    @Test
    void ivs() {
        long k = key(5, "pw", 1, 0);
        byte[] msg = message(32);
        byte[] stored = run(k, true, msg, 32);
        byte[][] results = new byte[2][];
        byte[][] ivs = {new byte[16], new byte[17]};
        ivs[1][3] = 1;
        for (int i = 0; i < 2; i++) {
            assertEquals(0, kv.XEncryptInitX(k, ivs[i]));
            byte[] out = new byte[64];
            int n = kv.XEncryptUpdateX(k, msg, 0, 32, out, 0);
            n += kv.XEncryptFinalX(k, out, n);
            results[i] = Arrays.copyOf(out, n);
        }
        assertNotEquals(HEX.formatHex(results[0]), HEX.formatHex(results[1]));
        assertNotEquals(HEX.formatHex(stored), HEX.formatHex(results[0]));
        assertEquals(5005, kv.XEncryptInitX(k, new byte[15]));
        assertEquals(5005, kv.ErrorCode);
        assertEquals(5005, kv.XDecryptInitX(k, new byte[0]));
        kv.XFreeHandleX(k);
    }

    /** Every range that leaves its array, and output without room: -1, 5005, nothing written. */
    @Test
    void rangesOutsideTheArraysAreRefused() {
        long k = key(7, "pw", 1, 0);
        byte[] in = message(64);
        int max = Integer.MAX_VALUE;
        Object[][] updates = {
            {"negative input offset", in, -1, 16, 64, 0},
            {"length -1", in, 0, -1, 64, 0},
            {"past the input", in, 60, 5, 64, 0},
            {"offset + length wraps", in, max, max, 64, 0},
            {"length wraps", in, 1, max, 64, 0},
            {"negative output offset", in, 0, 16, 64, -1},
            {"output offset past the end", in, 0, 16, 64, 65},
            {"no room for a block", in, 0, 32, 64, 49},
            {"null input", null, 0, 0, 64, 0},
            {"null output", in, 0, 16, -1, 0},
        };
        for (boolean encrypt : new boolean[] {true, false}) {
            for (Object[] u : updates) {
                assertEquals(0, encrypt ? kv.XEncryptInitX(k, null) : kv.XDecryptInitX(k, null));
                int outLen = (Integer) u[4];
                byte[] out = outLen < 0 ? null : new byte[outLen];
                byte[] src = (byte[]) u[1];
                int off = (Integer) u[2], len = (Integer) u[3], outOff = (Integer) u[5];
                int r = encrypt ? kv.XEncryptUpdateX(k, src, off, len, out, outOff)
                                : kv.XDecryptUpdateX(k, src, off, len, out, outOff);
                assertEquals(-1, r, (String) u[0]);
                assertEquals(5005, kv.ErrorCode, (String) u[0]);
                if (out != null) assertArrayEquals(new byte[outLen], out, (String) u[0]);
            }
            for (int[] f : new int[][] {{16, -1}, {16, 17}, {-1, 0}}) {
                byte[] out = f[0] < 0 ? null : new byte[f[0]];
                assertEquals(-1, encrypt ? kv.XEncryptFinalX(k, out, f[1]) : kv.XDecryptFinalX(k, out, f[1]));
                assertEquals(5005, kv.ErrorCode);
            }
        }
        kv.XFreeHandleX(k);
    }

    /** Output that would not fit is refused before the step, so the message goes on. */
    @Test
    void tooLittleRoomLeavesTheMessageOpen() {
        long k = key(7, "pw", 1, 0);
        byte[] msg = message(40);
        byte[] want = run(k, true, msg, 40);
        assertEquals(0, kv.XEncryptInitX(k, null));
        byte[] out = new byte[48];
        assertEquals(-1, kv.XEncryptUpdateX(k, msg, 0, 40, out, 17));  // 32 bytes into 31
        assertEquals(5005, kv.ErrorCode);
        assertEquals(32, kv.XEncryptUpdateX(k, msg, 0, 40, out, 0));
        assertEquals(-1, kv.XEncryptFinalX(k, out, 33));
        assertEquals(5005, kv.ErrorCode);
        assertEquals(16, kv.XEncryptFinalX(k, out, 32));
        assertArrayEquals(want, out);
        // Decryption: 8 bytes come out of the last block.
        assertEquals(0, kv.XDecryptInitX(k, null));
        byte[] back = new byte[40];
        assertEquals(32, kv.XDecryptUpdateX(k, want, 0, 48, back, 0));
        assertEquals(-1, kv.XDecryptFinalX(k, back, 33));
        assertEquals(5005, kv.ErrorCode);
        assertArrayEquals(new byte[8], Arrays.copyOfRange(back, 32, 40));
        assertEquals(8, kv.XDecryptFinalX(k, back, 32));
        assertArrayEquals(msg, back);
        kv.XFreeHandleX(k);
    }

    @Test
    void inPlaceAndOverlappingRanges() {
        long k = key(6, "pw", 1, 0);
        byte[] msg = message(100);
        byte[] want = run(k, true, msg, 100);
        for (int shift : new int[] {0, 1, -1, 16, -16, -40}) {
            byte[] buf = new byte[300];
            System.arraycopy(msg, 0, buf, 100, 100);
            assertEquals(0, kv.XEncryptInitX(k, null));
            int n = kv.XEncryptUpdateX(k, buf, 100, 100, buf, 100 + shift);
            assertEquals(96, n, "shift " + shift);
            n += kv.XEncryptFinalX(k, buf, 100 + shift + n);
            assertArrayEquals(want, Arrays.copyOfRange(buf, 100 + shift, 100 + shift + n), "shift " + shift);
            assertEquals(0, kv.XDecryptInitX(k, null));
            int m = kv.XDecryptUpdateX(k, buf, 100 + shift, n, buf, 100);
            m += kv.XDecryptFinalX(k, buf, 100 + m);
            assertArrayEquals(msg, Arrays.copyOfRange(buf, 100, 100 + m), "shift " + shift);
        }
        kv.XFreeHandleX(k);
    }

    @Test
    void handlesAndCodes() {
        long k = key(5, "pw", 1, 0);
        long store = kv.XLoadStoreX(null, null);
        assertEquals(0, kv.ErrorCode);
        long released = key(5, "pw", 1, 0);
        kv.XFreeHandleX(released);
        byte[] buf = new byte[64];
        long[][] handles = {{0, 5005}, {released, 5005}, {12345, 5005}, {store, 5006}};
        for (long[] h : handles) {
            String what = "handle " + h[0];
            assertEquals(h[1], kv.XEncryptInitX(h[0], null), what);
            assertEquals(h[1], kv.XDecryptInitX(h[0], null), what);
            assertEquals(-1, kv.XEncryptUpdateX(h[0], buf, 0, 16, buf, 16), what);
            assertEquals(h[1], kv.ErrorCode, what);
            assertEquals(-1, kv.XDecryptFinalX(h[0], buf, 0), what);
            assertEquals(h[1], kv.ErrorCode, what);
        }
        // Out of order: no message yet, the other direction.
        assertEquals(-1, kv.XEncryptUpdateX(k, buf, 0, 16, buf, 16));
        assertEquals(5005, kv.ErrorCode);
        assertEquals(0, kv.XDecryptInitX(k, null));
        assertEquals(-1, kv.XEncryptFinalX(k, buf, 0));
        assertEquals(5005, kv.ErrorCode);
        // Making keys: the code comes back as the long as well.
        int[][] bad = {{3, 0, 5004}, {8, 0, 5005}, {5, 0x30, 5005}, {7, 0x100 | 4, 5005}, {0, 0x400, 5005}};
        for (int[] b : bad) {
            assertEquals(b[2], kv.XGenerateKeyX(b[0], "pw", SALT, 1, b[1]));
            assertEquals(b[2], kv.ErrorCode);
        }
        // Iterations are unsigned: -1 is far beyond what the library counts.
        assertEquals(5005, kv.XGenerateKeyX(5, "pw", SALT, -1, 0));
        // A null password and salt are empty ones.
        long a = kv.XGenerateKeyX(5, null, null, 1, 0);
        long b = kv.XGenerateKeyX(5, "", new byte[0], 1, 0);
        assertArrayEquals(run(a, true, message(5), 5), run(b, true, message(5), 5));
        // Has no effect, and leaves the code alone.
        kv.ErrorCode = 4321;
        kv.XCheckKeyUsage(7);
        assertEquals(4321, kv.ErrorCode);
        for (long h : new long[] {a, b, k, store}) kv.XFreeHandleX(h);
    }
}
