// The secret-key and data-object glue on SoftHSM2 through the test module:
// generation, writing, reading, lookup, one-call ciphers against openssl,
// wrapping, relabelling and data objects.
#include "jni/glue/token_secret.h"

#include <gtest/gtest.h>

#include "token/attributes.h"
#include "token/sym_helpers.h"

using namespace kvtest;

namespace {

// Fixture whose helpers each make one glue call on t.session, compare its result with want and
// hand back the output bytes, which are empty when a cipher or MAC call is expected to fail. There
// is no SetUp: every test calls t.load() itself, because some must set module switches or place
// objects before it.
struct Secret : ::testing::Test {
  TokenObjects t;

  // The private flag defaults to 1 because the keys these tests write or generate are private, and
  // the flag is part of the lookup.
  bytes read(const char *label, uint32_t kind, xrc want = XRC_OK, uint8_t priv = 1) {
    XBlob b = {0, nullptr};
    EXPECT_EQ(want, zmxP11ReadSymKeyObject(&t.session, label, kind, priv, &b));
    // After a failed read the blob is expected to be still {0, nullptr}, which makes an empty
    // vector.
    bytes v(b.data, b.data + b.length);
    if (b.data) {
      EXPECT_EQ(0, b.data[b.length]);  // one more zero byte
    }
    zmxCryptFreeBlob(&b);
    return v;
  }
  // One-call cipher output into a buffer of room bytes.
  bytes encrypt(const char *label, uint32_t kind, const bytes &in, uint32_t mode,
                xrc want = XRC_OK) {
    // Padding adds at most one block, 16 bytes for AES: 37 bytes of input get room for 53 and need
    // 48. The call reads n as the room and stores the length it produced, hence the resize below.
    bytes out(in.size() + 16);
    uint32_t n = static_cast<uint32_t>(out.size());
    EXPECT_EQ(want,
              zmxP11SymEncryptByLabel(&t.session, label, kind, in.data(),
                                      static_cast<uint32_t>(in.size()), mode, out.data(), &n));
    out.resize(want == XRC_OK ? n : 0);
    return out;
  }
  bytes decrypt(const char *label, uint32_t kind, const bytes &in, uint32_t mode,
                xrc want = XRC_OK) {
    // Plaintext is never longer than its ciphertext, so the input size is room enough.
    bytes out(in.size());
    uint32_t n = static_cast<uint32_t>(out.size());
    EXPECT_EQ(want, zmxP11SymDecrypt(&t.session, label, kind, in.data(),
                                     static_cast<uint32_t>(in.size()), mode, out.data(), &n));
    out.resize(want == XRC_OK ? n : 0);
    return out;
  }
  bytes mac(const char *label, uint32_t kind, const char *iv, const bytes &in, uint32_t mode,
            xrc want = XRC_OK) {
    // Offers far more room than the output needs, so a refusal for size cannot come from this
    // buffer.
    bytes out(in.size() + 1024);
    uint32_t n = static_cast<uint32_t>(out.size());
    EXPECT_EQ(want, zmxP11GenerateMAC(&t.session, label, kind, iv, in.data(),
                                      static_cast<uint32_t>(in.size()), mode, out.data(), &n));
    out.resize(want == XRC_OK ? n : 0);
    return out;
  }
};

}  // namespace

TEST_F(Secret, GeneratedAndWrittenKeys) {
  // The switch is set before load(), as in the wrapping test; keep that order.
  p11test_env("KEYTYPE_RC4", "1");
  t.load();
  uint32_t h = 0, again = 0;
  ASSERT_EQ(XRC_OK,
            zmxP11GenerateSymKey(&t.session, "gen", 1, XP11_KIND_AES, XP11_EXTRACTABLE, &h));
  EXPECT_NE(0u, h);
  // No length is passed for the generated AES key; it comes out as 32 bytes, which is why the
  // tests below compare with aes-256.
  EXPECT_EQ(32u, read("gen", XP11_KIND_AES).size());
  // The identifier is made from the label: 67 65 6e are the ASCII codes of "gen".
  EXPECT_NE(std::string::npos, t.tool("--list-objects --type secrkey").find("ID:         67656e"));
  // A label is taken for other secret-key kinds too: the AES key "gen" blocks a DES3 key of that
  // name.
  EXPECT_EQ(XRC_P11_EXISTS, zmxP11GenerateSymKey(&t.session, "gen", 1, XP11_KIND_DES3, 0, &again));
  EXPECT_EQ(9023, zmxP11GenerateSymKey(&t.session, "cert", 1, XP11_KIND_CERT, 0, &again));
  // RC4 is asked for with length 0; this token refuses it.
  EXPECT_EQ(9054, zmxP11GenerateSymKey(&t.session, "rc4", 1, XP11_KIND_RC4, 0, &again));
  EXPECT_EQ(0u, kept_template("C_GenerateKey").value(CKA_VALUE_LEN));

  // A sensitive key cannot be read, but its handle is found.
  ASSERT_EQ(XRC_OK,
            zmxP11GenerateSymKey(&t.session, "hidden", 1, XP11_KIND_DES3, XP11_SENSITIVE, &h));
  (void)read("hidden", XP11_KIND_DES3, xrc_of(9011));
  // Finding a handle does not need the value, so the lookup returns the same handle that
  // generation gave for the sensitive key.
  ASSERT_EQ(XRC_OK, zmxP11GetSymmetricKey(&t.session, "hidden", XP11_KIND_DES3, 1, &again));
  EXPECT_EQ(h, again);
  // The same label and kind with the private flag at 0 is a different search and misses the key.
  EXPECT_EQ(XRC_P11_NOT_FOUND,
            zmxP11GetSymmetricKey(&t.session, "hidden", XP11_KIND_DES3, 0, &again));
  EXPECT_EQ(9023, zmxP11GetSymmetricKey(&t.session, "hidden", XP11_KIND_RSA_PRIVATE, 1, &again));

  // DES values get odd parity, in the caller's bytes too.
  bytes zeros(8, 0);
  // Each zero byte has an even number of set bits, so its lowest bit is set and 00 becomes 01. The
  // call changes the caller's buffer, which therefore must be writable.
  ASSERT_EQ(XRC_OK, zmxP11WriteSymKeyObject(&t.session, "des", XP11_KIND_DES, 1, zeros.data(), 8,
                                            XP11_EXTRACTABLE));
  EXPECT_EQ("0101010101010101", hex(zeros));
  EXPECT_EQ("0101010101010101", hex(read("des", XP11_KIND_DES)));
  bytes rc4 = pattern(16, 9);
  ASSERT_EQ(XRC_OK, zmxP11WriteSymKeyObject(&t.session, "rc4", XP11_KIND_RC4, 1, rc4.data(), 16,
                                            XP11_EXTRACTABLE));
  // Compared with a fresh pattern rather than with rc4, since a write can alter the bytes it is
  // given, as the DES case shows.
  EXPECT_EQ(hex(pattern(16, 9)), hex(read("rc4", XP11_KIND_RC4)));
  bytes aes(32, 1);
  // Writing an AES value is refused with the code that a certificate kind gets from generation.
  // Tests that need an AES key generate one and read it back.
  EXPECT_EQ(9023, zmxP11WriteSymKeyObject(&t.session, "aes", XP11_KIND_AES, 1, aes.data(), 32, 0));
  EXPECT_EQ(XRC_P11_EXISTS,
            zmxP11WriteSymKeyObject(&t.session, "des", XP11_KIND_DES, 1, zeros.data(), 8, 0));
  // One byte over the longest label accepted; the relabelling test shows that 255 still works.
  std::string tooLong(256, 'L');
  EXPECT_EQ(XRC_BAD_ARG, zmxP11WriteSymKeyObject(&t.session, tooLong.c_str(), XP11_KIND_DES, 1,
                                                 zeros.data(), 8, 0));
  EXPECT_EQ(XRC_BAD_ARG, zmxP11GenerateSymKey(&t.session, nullptr, 1, XP11_KIND_DES, 0, &h));
  (void)read("nowhere", XP11_KIND_DES, XRC_P11_NOT_FOUND);
}

TEST_F(Secret, OneCallCiphersMatchOpenssl) {
  t.load();
  bytes key = pattern(24, 0x61);
  ASSERT_EQ(XRC_OK, zmxP11WriteSymKeyObject(&t.session, "des3", XP11_KIND_DES3, 1, key.data(), 24,
                                            XP11_EXTRACTABLE));
  uint32_t aesHandle = 0;
  ASSERT_EQ(XRC_OK, zmxP11GenerateSymKey(&t.session, "aes", 1, XP11_KIND_AES, XP11_EXTRACTABLE,
                                         &aesHandle));
  // Reads the generated value so that openssl can run with the same key. This works only because
  // the key was made extractable and not sensitive.
  bytes aesKey = read("aes", XP11_KIND_AES);
  bytes plain = pattern(37, 2), zero8(8, 0), zero16(16, 0);

  // CBC with padding, the all-zero IV; decryption gets its last block back.
  bytes ct = encrypt("aes", XP11_KIND_AES, plain, 0x242);
  // The 37 bytes are padded to 48 here, and to 40 with the 8-byte blocks of DES3 below.
  EXPECT_EQ(hex(openssl_enc(t, "aes-256-cbc", aesKey, zero16, true, false, plain, false)), hex(ct));
  EXPECT_EQ(hex(plain), hex(decrypt("aes", XP11_KIND_AES, ct, 0x242)));
  bytes ct3 = encrypt("des3", XP11_KIND_DES3, plain, 0x222);
  EXPECT_EQ(hex(openssl_enc(t, "des-ede3-cbc", key, zero8, true, false, plain, false)), hex(ct3));
  EXPECT_EQ(hex(plain), hex(decrypt("des3", XP11_KIND_DES3, ct3, 0x222)));

  // By handle: the same ciphertext; handle 0 is refused before the token.
  bytes out(plain.size() + 16);
  uint32_t n = static_cast<uint32_t>(out.size());
  ASSERT_EQ(XRC_OK, zmxP11SymEncryptByHandle(&t.session, aesHandle, XP11_KIND_AES, plain.data(), 37,
                                             0x242, out.data(), &n));
  EXPECT_EQ(hex(ct), hex(bytes(out.begin(), out.begin() + n)));
  // Taken right before the call with handle 0, so an unchanged count proves that C_EncryptInit was
  // not reached.
  long inits = p11test_count("calls:C_EncryptInit");
  // n was overwritten with the output length by the call before, so the room is set again before
  // each call.
  n = static_cast<uint32_t>(out.size());
  EXPECT_EQ(XRC_WRONG_TYPE, zmxP11SymEncryptByHandle(&t.session, 0, XP11_KIND_AES, plain.data(), 37,
                                                     0x242, out.data(), &n));
  EXPECT_EQ(inits, p11test_count("calls:C_EncryptInit"));
  n = static_cast<uint32_t>(out.size());
  // SoftHSM2 answers an unknown key handle as an unknown object handle.
  EXPECT_EQ(9036, zmxP11SymEncryptByHandle(&t.session, 0x7FFFFFF0, XP11_KIND_AES, plain.data(), 37,
                                           0x242, out.data(), &n));

  // A failing step ends the operation: the session decrypts again at once.
  bytes junk = pattern(32, 0x77);
  (void)decrypt("aes", XP11_KIND_AES, junk, 0x242, xrc_of(9004));  // SoftHSM2: bad padding
  (void)encrypt("aes", XP11_KIND_AES, pattern(20, 1), 0x240, xrc_of(9015));
  // One failure came from bad padding, the other from 20 bytes that are not whole 16-byte blocks.
  // A PKCS#11 session refuses to start an operation while one of the same kind is active, so these
  // two calls would fail if either had been left open.
  EXPECT_EQ(hex(plain), hex(decrypt("aes", XP11_KIND_AES, ct, 0x242)));
  EXPECT_EQ(hex(ct), hex(encrypt("aes", XP11_KIND_AES, plain, 0x242)));
  // Room for the output is the caller's: too little is the module's answer.
  n = 20;
  EXPECT_EQ(9075, zmxP11SymEncryptByLabel(&t.session, "aes", XP11_KIND_AES, plain.data(), 37, 0x242,
                                          out.data(), &n));
  // In PKCS#11 a too small buffer does not end the encryption, so this call succeeds only if the
  // glue ended it itself.
  EXPECT_EQ(hex(ct), hex(encrypt("aes", XP11_KIND_AES, plain, 0x242)));
}

TEST_F(Secret, MacIsTheWholeCipherOutput) {
  t.load();
  bytes key = pattern(24, 0x15);
  ASSERT_EQ(XRC_OK, zmxP11WriteSymKeyObject(&t.session, "mac", XP11_KIND_DES3, 1, key.data(), 24,
                                            XP11_EXTRACTABLE));
  bytes data = pattern(40, 3);
  bytes iv = bytes_of("12345678");
  // Forty bytes are five whole DES blocks, so no padding is needed, and all 40 bytes of ciphertext
  // are returned rather than just the last block.
  EXPECT_EQ(hex(openssl_enc(t, "des-ede3-cbc", key, iv, false, false, data, false)),
            hex(mac("mac", XP11_KIND_DES3, "12345678", data, 0x221)));
  // Without IV text the result equals that of eight zero bytes.
  EXPECT_EQ(hex(openssl_enc(t, "des-ede3-cbc", key, bytes(8, 0), false, false, data, false)),
            hex(mac("mac", XP11_KIND_DES3, nullptr, data, 0x221)));
  // An IV text stops at its NUL: two bytes are no DES IV for SoftHSM2.
  (void)mac("mac", XP11_KIND_DES3,
            "12\0"
            "45678",
            data, 0x221, xrc_of(9034));
  // An AES key without IV text runs with a whole block of zeros.
  uint32_t h = 0;
  ASSERT_EQ(XRC_OK,
            zmxP11GenerateSymKey(&t.session, "aes", 1, XP11_KIND_AES, XP11_EXTRACTABLE, &h));
  bytes aes = read("aes", XP11_KIND_AES);
  bytes d32 = pattern(32, 8);
  EXPECT_EQ(hex(openssl_enc(t, "aes-256-cbc", aes, bytes(16, 0), false, false, d32, false)),
            hex(mac("aes", XP11_KIND_AES, nullptr, d32, 0x241)));
  // Past 1024 bytes of output: the module's 9075, and the session goes on.
  (void)mac("mac", XP11_KIND_DES3, nullptr, pattern(1032, 1), 0x221, xrc_of(9075));
  // The limit is inclusive: 1024 bytes pass, while 1032, the next multiple of eight, failed above
  // although the helper offered room for 2056.
  EXPECT_EQ(1024u, mac("mac", XP11_KIND_DES3, nullptr, pattern(1024, 1), 0x221).size());
}

TEST_F(Secret, WrapUnwrapRelabelAndExtractable) {
  p11test_env("SYM_WRAP", "1");
  write_file(t.file("pub"), pattern(16, 1));
  // Placed by the tool before load() as the one public key here, for the relabelling below.
  t.tool("--write-object '" + t.file("pub") + "' --type secrkey --key-type AES:16 --label public");
  t.load();
  bytes kek = pattern(24, 0x2A), key = pattern(16, 0x3B);
  ASSERT_EQ(XRC_OK, zmxP11WriteSymKeyObject(&t.session, "kek", XP11_KIND_DES3, 1, kek.data(), 24,
                                            XP11_WRAP | XP11_UNWRAP | XP11_EXTRACTABLE));
  ASSERT_EQ(XRC_OK, zmxP11WriteSymKeyObject(&t.session, "key", XP11_KIND_DES2, 1, key.data(), 16,
                                            XP11_EXTRACTABLE));
  bytes w(2048);
  uint32_t n = 2048;
  ASSERT_EQ(XRC_OK, zmxP11WrapKey(&t.session, "key", XP11_KIND_DES2, "kek", XP11_KIND_DES3,
                                  w.data(), &n, 0x222));
  w.resize(n);
  // Wrapping is plain CBC encryption of the key value: 16 key bytes and a full block of padding
  // give 24 bytes.
  EXPECT_EQ(hex(openssl_enc(t, "des-ede3-cbc", kek, bytes(8, 0), true, false, key, false)), hex(w));
  ASSERT_EQ(XRC_OK, zmxP11UnwrapKey(&t.session, "kek", XP11_KIND_DES3, w.data(), n, "copy",
                                    XP11_KIND_DES2, XP11_EXTRACTABLE, 0x222));
  kept_template tm("C_UnwrapKey");
  EXPECT_EQ(4u, tm.lengths[tm.at(CKA_ID)]);  // the new label's bytes
  // The call has no argument for this; an unwrapped key is made private, which is why read() finds
  // it with its default flag.
  EXPECT_EQ(1u, tm.value(CKA_PRIVATE));
  EXPECT_EQ(hex(key), hex(read("copy", XP11_KIND_DES2)));
  EXPECT_EQ(XRC_P11_EXISTS, zmxP11UnwrapKey(&t.session, "kek", XP11_KIND_DES3, w.data(), n, "copy",
                                            XP11_KIND_DES2, 0, 0x222));

  // Secret keys are relabelled whether private (as written here) or public.
  EXPECT_EQ(XRC_OK, zmxP11ChangeObjLabel(&t.session, "copy", XP11_KIND_DES2, "renamed"));
  EXPECT_EQ(hex(key), hex(read("renamed", XP11_KIND_DES2)));
  // This key was written as AES:16 yet is found with the DES2 kind, so relabelling does not tell
  // secret keys apart by their exact type.
  EXPECT_EQ(XRC_OK, zmxP11ChangeObjLabel(&t.session, "public", XP11_KIND_DES2, "public2"));
  EXPECT_NE(std::string::npos, t.tool("--list-objects --type secrkey").find("label:      public2"));
  EXPECT_EQ(XRC_P11_NOT_FOUND, zmxP11ChangeObjLabel(&t.session, "copy", XP11_KIND_DES2, "x"));
  std::string l255(255, 'n'), l256(256, 'n');
  // The same 256 characters give different codes as the new label and as the label to look up. The
  // refused change leaves the old name in place, since "renamed" is found again two calls later.
  EXPECT_EQ(9006, zmxP11ChangeObjLabel(&t.session, "renamed", XP11_KIND_DES2, l256.c_str()));
  EXPECT_EQ(XRC_BAD_ARG, zmxP11ChangeObjLabel(&t.session, l256.c_str(), XP11_KIND_DES2, "x"));
  EXPECT_EQ(XRC_OK, zmxP11ChangeObjLabel(&t.session, "renamed", XP11_KIND_DES2, l255.c_str()));

  // Once the flag is cleared the value is out of reach both ways: reading gives 9011 and wrapping
  // 9033, although the same wrap succeeded above. PKCS#11 does not let the flag be set again.
  ASSERT_EQ(XRC_OK, zmxP11SetObjExtractable(&t.session, "key", XP11_KIND_DES2, 0));
  (void)read("key", XP11_KIND_DES2, xrc_of(9011));
  n = 2048;
  EXPECT_EQ(9033, zmxP11WrapKey(&t.session, "key", XP11_KIND_DES2, "kek", XP11_KIND_DES3, w.data(),
                                &n, 0x222));
  // The flag must be 0 or 1.
  EXPECT_EQ(9006, zmxP11SetObjExtractable(&t.session, "key", XP11_KIND_DES2, 2));
}

TEST_F(Secret, DataObjects) {
  t.load();
  bytes v = pattern(300, 4);
  // Public and private data objects have separate names: the 300 public bytes and the 10 private
  // ones share the label "data", and only a second public object is refused.
  ASSERT_EQ(XRC_OK, zmxP11WriteDataObject(&t.session, "data", 0, v.data(), 300, 0));
  ASSERT_EQ(XRC_OK,
            zmxP11WriteDataObject(&t.session, "data", 1, v.data(), 10, 0));  // private: another
  EXPECT_EQ(XRC_P11_EXISTS, zmxP11WriteDataObject(&t.session, "data", 0, v.data(), 3, 0));
  std::string listed = t.tool("--list-objects --type data");
  // The test passes no such text to the write, so the library adds it to the object itself.
  EXPECT_NE(std::string::npos, listed.find("Orrery-P11"));
  XBlob b = {0, nullptr};
  ASSERT_EQ(XRC_OK, zmxP11ReadDataObject(&t.session, "data", 0, &b));
  EXPECT_EQ(hex(v), hex(bytes(b.data, b.data + b.length)));
  EXPECT_EQ(0, b.data[b.length]);
  zmxCryptFreeBlob(&b);
  ASSERT_EQ(XRC_OK, zmxP11ReadDataObject(&t.session, "data", 1, &b));
  // The length shows that the flag selected the private object and not the public one of the same
  // label.
  EXPECT_EQ(10u, b.length);
  zmxCryptFreeBlob(&b);
  // Preset with a length and a pointer that must never be freed: a failed read has to leave the
  // caller's blob as it was, so callers must initialise theirs.
  XBlob untouched = {7, reinterpret_cast<uint8_t *>(&b)};
  EXPECT_EQ(XRC_P11_NOT_FOUND, zmxP11ReadDataObject(&t.session, "none", 0, &untouched));
  EXPECT_EQ(7u, untouched.length);
  EXPECT_EQ(XRC_BAD_ARG, zmxP11ReadDataObject(&t.session, nullptr, 0, &untouched));
  EXPECT_EQ(XRC_BAD_ARG, zmxP11WriteDataObject(nullptr, "x", 0, v.data(), 3, 0));
}
