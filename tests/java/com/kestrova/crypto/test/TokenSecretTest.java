package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import com.kestrova.crypto.KVTokvault;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.HexFormat;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** Token secret keys and data objects from Java, on SoftHSM2 through the test module. */
class TokenSecretTest {
    static final String PIN = "123456";
    static final int DES = 20, DES3 = 36, AES = 38, RSA_PRIVATE = 19;
    static final int EXTRACTABLE = 0x8000, WRAP = 0x1000, UNWRAP = 0x2000;
    static final byte[] ZERO8 = new byte[8], ZERO16 = new byte[16];
    static String serial;
    final KVTokvault kv = new KVTokvault();
    long module;

    static void tool(String... args) {
        String[] head = {"pkcs11-tool", "--module", Tools.softhsmModule(), "--token-label", "secrets",
                         "--login", "--pin", PIN};
        String[] cmd = Arrays.copyOf(head, head.length + args.length);
        System.arraycopy(args, 0, cmd, head.length, args.length);
        Tools.must(cmd);
    }

    /** Objects that other processes write are placed before any module is loaded. */
    @BeforeAll
    static void token() {
        serial = Tools.initToken("secrets", "12345678", PIN);
        Tools.write("basic", bytes(40, 1));
        Tools.write("hop", bytes(7, 2));
        tool("--write-object", "basic", "--type", "data", "--label", "HCA_BASIC");
        tool("--write-object", "hop", "--type", "data", "--label", "HCA_HOP_BASIC1");
    }

    @AfterEach
    void finalise() {
        if (module != 0) kv.XP11FinalX(module);
        Tools.write("p11test.conf", new byte[0]);
    }

    /** The test module with these settings, a session logged in as user. */
    long open(String settings) {
        Tools.write("p11test.conf", settings.getBytes(StandardCharsets.UTF_8));
        module = kv.XP11InitX(System.getenv("KV_BUILD_DIR") + "/testlibs/libp11test.so");
        assertEquals(0, kv.ErrorCode);
        Tools.selectToken(kv, module, serial);
        long s = kv.XP11OpenSessionX(module);
        assertEquals(0, kv.XP11LoginX(s, PIN));
        return s;
    }

    static byte[] bytes(int n, int seed) {
        byte[] b = new byte[n];
        for (int i = 0; i < n; i++) b[i] = (byte) (seed + 7 * i);
        return b;
    }

    static String hex(byte[] b) {
        return HexFormat.of().formatHex(b);
    }

    /** openssl enc -K -iv (decrypt: -d), padding as asked. */
    static byte[] enc(String cipher, byte[] key, byte[] iv, boolean pad, boolean decrypt, byte[] in) {
        Tools.write("enc.in", in);
        java.util.List<String> cmd = new java.util.ArrayList<>(java.util.List.of(
            "enc", "-" + cipher, "-K", hex(key), "-in", "enc.in", "-out", "enc.out"));
        if (iv != null) cmd.addAll(java.util.List.of("-iv", hex(iv)));
        if (!pad) cmd.add("-nopad");
        if (decrypt) cmd.add("-d");
        Tools.openssl(cmd.toArray(new String[0]));
        return Tools.read("enc.out");
    }

    @Test
    void generatedAndWrittenKeys() {
        long s = open("");
        long h = kv.P11GenerateSymKeyX(s, "gen-aes", AES, EXTRACTABLE);
        assertEquals(0, kv.ErrorCode);
        assertNotEquals(0L, h);
        assertEquals(32, kv.P11ReadSymKeyObjectX(s, "gen-aes", AES, 0).length);
        assertEquals((int) h, kv.XTokvaultGetSymmetricKeyX(s, "gen-aes", 7, 1));
        assertEquals(0, kv.XTokvaultGetSymmetricKeyX(s, "gen-aes", 7, 0));
        assertEquals(9100, kv.ErrorCode);
        assertEquals(9023L, kv.P11GenerateSymKeyX(s, "gen-other", 99, 0));
        assertEquals(9023, kv.ErrorCode);
        assertEquals(9101L, kv.P11GenerateSymKeyX(s, "gen-aes", AES, 0));
        for (int type : new int[] {3, 5, 6, -1, 8}) {
            assertEquals(0, kv.XTokvaultGetSymmetricKeyX(s, "gen-aes", type, 1));
            assertEquals(5005, kv.ErrorCode);
        }

        // A DES value of zeros comes back with odd parity, in the array too.
        byte[] zeros = new byte[8];
        assertEquals(0, kv.P11WriteSymKeyObjectX(s, "gen-des", DES, zeros, EXTRACTABLE));
        assertEquals("0101010101010101", hex(zeros));
        assertEquals("0101010101010101", hex(kv.P11ReadSymKeyObjectExX(s, "gen-des", DES, 1, 0)));
        assertNotEquals(0, kv.XTokvaultGetSymmetricKeyX(s, "gen-des", 0, 1));
        assertNull(kv.P11ReadSymKeyObjectExX(s, "gen-des", DES, 0, 0));
        assertEquals(9100, kv.ErrorCode);
        assertEquals(9023, kv.P11WriteSymKeyObjectX(s, "gen-aes2", AES, new byte[32], 0));
        // Not extractable: the token's refusal.
        kv.P11GenerateSymKeyX(s, "gen-kept", DES3, 0);
        assertNull(kv.P11ReadSymKeyObjectX(s, "gen-kept", DES3, 0));
        assertEquals(9011, kv.ErrorCode);
    }

    @Test
    void ciphersUseTheZeroIvWhateverTheArrayHolds() {
        long s = open("");
        byte[] key = bytes(24, 0x41);
        assertEquals(0, kv.P11WriteSymKeyObjectX(s, "k", DES3, key, EXTRACTABLE));
        byte[] plain = bytes(37, 3), junkIv = bytes(8, 0x55);
        byte[] ct = kv.P11SymEncryptExX(s, "k", 0, DES3, junkIv, plain, 0x222);
        assertNull(ct);
        assertEquals(5006, kv.ErrorCode);  // handle 0: no search by label
        // A handle the token rejects: the key is found by its label.
        ct = kv.P11SymEncryptExX(s, "k", 0x7FFFFFF0, DES3, junkIv, plain, 0x222);
        assertEquals(0, kv.ErrorCode);
        assertEquals(hex(enc("des-ede3-cbc", key, ZERO8, true, false, plain)), hex(ct));
        int h = kv.XTokvaultGetSymmetricKeyX(s, "k", 2, 1);
        assertArrayEquals(ct, kv.P11SymEncryptExX(s, "nothing", h, DES3, null, plain, 0x222));
        assertArrayEquals(plain, kv.P11SymDecryptX(s, "k", DES3, junkIv, ct, 0x222));
        assertEquals(0, kv.ErrorCode);

        long aes = kv.P11GenerateSymKeyX(s, "aes", AES, EXTRACTABLE);
        assertNotEquals(0L, aes);
        byte[] aesKey = kv.P11ReadSymKeyObjectX(s, "aes", AES, 0);
        byte[] act = kv.P11SymEncryptExX(s, "aes", (int) aes, AES, null, plain, 0x242);
        assertEquals(hex(enc("aes-256-cbc", aesKey, ZERO16, true, false, plain)), hex(act));
        assertArrayEquals(plain, kv.P11SymDecryptX(s, "aes", AES, null, act, 0x242));
        // A failed decryption leaves the session able to decrypt.
        assertNull(kv.P11SymDecryptX(s, "aes", AES, null, bytes(32, 9), 0x242));
        assertNotEquals(0, kv.ErrorCode);
        assertArrayEquals(plain, kv.P11SymDecryptX(s, "aes", AES, null, act, 0x242));
        assertNull(kv.P11SymDecryptX(s, "aes", 19, null, act, 0x242));
        assertEquals(9023, kv.ErrorCode);
    }

    @Test
    void macs() {
        long s = open("");
        byte[] key = bytes(24, 0x23), data = bytes(48, 5);
        assertEquals(0, kv.P11WriteSymKeyObjectX(s, "mac", DES3, key, EXTRACTABLE));
        byte[] iv = "abcdefgh".getBytes(StandardCharsets.US_ASCII);
        assertEquals(hex(enc("des-ede3-cbc", key, iv, false, false, data)),
                     hex(kv.P11GenerateMACX(s, "mac", DES3, iv, data, 0, 0x221)));
        assertEquals(hex(enc("des-ede3-cbc", key, ZERO8, false, false, data)),
                     hex(kv.P11GenerateMACX(s, "mac", DES3, null, data, 0, 0x221)));
        // The IV stops at the first zero byte: two bytes, which the token refuses.
        byte[] cut = {'a', 'b', 0, 'd', 'e', 'f', 'g', 'h'};
        assertNull(kv.P11GenerateMACX(s, "mac", DES3, cut, data, 0, 0x221));
        assertEquals(9034, kv.ErrorCode);
        assertNull(kv.P11GenerateMACX(s, "mac", DES3, null, bytes(1100, 1), 0, 0x221));
        assertEquals(9075, kv.ErrorCode);
        assertEquals(16, kv.P11GenerateMACX(s, "mac", DES3, null, bytes(16, 1), 0, 0x220).length);
    }

    @Test
    void wrapUnwrapAndLabels() {
        long s = open("SYM_WRAP=1\n");
        byte[] kek = bytes(16, 0x61), key = bytes(24, 0x17);
        assertEquals(0, kv.P11WriteSymKeyObjectX(s, "kek", 21, kek, WRAP | UNWRAP | EXTRACTABLE));
        assertEquals(0, kv.P11WriteSymKeyObjectX(s, "key", DES3, key, EXTRACTABLE));
        byte[] wrapped = kv.P11WrapKeyX(s, "key", DES3, "kek", 21, 0, 0x220);
        assertEquals(0, kv.ErrorCode);
        assertEquals(hex(enc("des-ede-ecb", kek, null, false, false, key)), hex(wrapped));
        assertEquals(0, kv.P11UnWrapKeyX(s, "kek", 21, wrapped, "copy", DES3, EXTRACTABLE, 0x220));
        assertArrayEquals(key, kv.P11ReadSymKeyObjectX(s, "copy", DES3, 0));
        assertEquals(9101, kv.P11UnWrapKeyX(s, "kek", 21, wrapped, "copy", DES3, 0, 0x220));
        assertNull(kv.P11WrapKeyX(s, "key", 52, "kek", 21, 0, 0x220));
        assertEquals(9023, kv.ErrorCode);

        // Relabelling: a private secret key is found; a used label is refused.
        assertEquals(0, kv.P11ChangeObjLabelX(s, "copy", DES3, "renamed", 0));
        assertEquals(9101, kv.P11ChangeObjLabelX(s, "renamed", DES3, "key", 0));
        assertEquals(9100, kv.P11ChangeObjLabelX(s, "copy", DES3, "again", 0));
        assertEquals(9006, kv.P11ChangeObjLabelX(s, "renamed", DES3, "x".repeat(256), 0));
        assertEquals(5005, kv.P11ChangeObjLabelX(s, "renamed", DES3, null, 0));
        assertEquals(0, kv.P11SetObjExtractableX(s, "renamed", DES3, false));
        assertNull(kv.P11ReadSymKeyObjectX(s, "renamed", DES3, 0));
        assertEquals(9011, kv.ErrorCode);

        // A wrapped form past 2048 bytes (a 4096-bit key that openssl wrapped
        // for the token): the token's own refusal comes back.
        Tools.openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:4096", "-out",
                      Tools.file("big.pem").toString());
        byte[] p8 = Tools.openssl("pkcs8", "-topk8", "-nocrypt", "-in", "big.pem", "-outform", "DER");
        kv.P11GenerateSymKeyX(s, "big-kek", AES, EXTRACTABLE);
        byte[] aesKek = kv.P11ReadSymKeyObjectX(s, "big-kek", AES, 0);
        byte[] bigWrapped = enc("aes-256-cbc", aesKek, ZERO16, true, false, p8);
        assertEquals(0, kv.P11UnWrapKeyX(s, "big-kek", AES, bigWrapped, "big", RSA_PRIVATE, EXTRACTABLE, 0x242));
        assertNull(kv.P11WrapKeyX(s, "big", RSA_PRIVATE, "big-kek", AES, 0, 0x242));
        assertEquals(9075, kv.ErrorCode);
    }

    @Test
    void dataObjectsAndHealthCardData() {
        long s = open("DATA_CLASS=0x80484341\n");
        byte[] three = {1, 2, 3};
        assertEquals(0, kv.P11WriteDataObjectX(s, "d", 1, three, 0));
        assertArrayEquals(three, kv.P11ReadDataObjectX(s, "d", 1, 0));
        assertEquals("AQID\n", new String(kv.P11ReadDataObjectX(s, "d", 1, 0x1000), StandardCharsets.US_ASCII));
        assertNull(kv.P11ReadDataObjectX(s, "d", 0, 0));
        assertEquals(9100, kv.ErrorCode);
        assertEquals(0, kv.P11WriteDataObjectX(s, "b64", 0, "AQID\n".getBytes(StandardCharsets.US_ASCII), 0x1000));
        assertArrayEquals(three, kv.P11ReadDataObjectX(s, "b64", 0, 0));
        byte[] pem = "-----BEGIN X-----\nAQID\n-----END X-----\n".getBytes(StandardCharsets.US_ASCII);
        assertEquals(5008, kv.P11WriteDataObjectX(s, "pem", 0, pem, 0x1000));
        assertNull(kv.P11ReadDataObjectX(s, "pem", 0, 0));
        assertEquals(9100, kv.ErrorCode);

        for (int which : new int[] {0, -1, Integer.MIN_VALUE})
            assertArrayEquals(bytes(40, 1), kv.P11HCAGetBasicDataX(s, which));
        for (int which : new int[] {1, 7, Integer.MAX_VALUE})
            assertArrayEquals(bytes(7, 2), kv.P11HCAGetBasicDataX(s, which));
        assertEquals(0, kv.ErrorCode);
    }

    @Test
    void unwrappedPrivateKeySigns() {
        long s = open("SYM_WRAP=1\n");
        // openssl wraps a private key under the token's AES key; the token unwraps it.
        Tools.openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out",
                      Tools.file("u.pem").toString());
        byte[] p8 = Tools.openssl("pkcs8", "-topk8", "-nocrypt", "-in", "u.pem", "-outform", "DER");
        kv.P11GenerateSymKeyX(s, "aes-kek", AES, EXTRACTABLE | UNWRAP);
        assertEquals(0, kv.ErrorCode);
        byte[] kek = kv.P11ReadSymKeyObjectX(s, "aes-kek", AES, 0);
        byte[] wrapped = enc("aes-256-cbc", kek, ZERO16, true, false, p8);
        assertEquals(0, kv.P11UnWrapKeyX(s, "aes-kek", AES, wrapped, "unwrapped", RSA_PRIVATE, 0, 0x242));
        long key = kv.XTokvaultGetPrivateKeyX(s, "unwrapped", 0);
        assertEquals(0, kv.ErrorCode);
        byte[] data = "unwrapped signs".getBytes(StandardCharsets.US_ASCII);
        byte[] sig = kv.XPureSignX(key, data, 0x10000 | 4);
        assertEquals(0, kv.ErrorCode);
        Tools.write("m", data);
        Tools.write("sig", sig);
        Tools.openssl("pkey", "-in", "u.pem", "-pubout", "-out", "u.pub");
        Tools.openssl("dgst", "-sha256", "-verify", "u.pub", "-signature", "sig", "m");
        // Its public key was written beside it, under the label as CKA_ID.
        assertNotEquals(0, kv.XTokvaultGetPublicKeyX(s, "unwrapped", 0));
        assertNotEquals(0, kv.XTokvaultGetPrivateKeyX(s, hex("unwrapped".getBytes(StandardCharsets.US_ASCII)), 0x01000000));
        kv.XFreeHandleX(key);
    }
}
