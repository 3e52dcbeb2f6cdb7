// Token symmetric operations against openssl enc -K -iv: every mode SoftHSM2
// runs (DES2, DES3, AES) on SoftHSM2 itself, single DES and RC4 on the test
// module; then the mechanism table's refusals and the module's rules.
#include "token/symmetric.h"

#include <gtest/gtest.h>

#include "sym_helpers.h"

using namespace kvtest;

namespace {

struct mode_case {
  const char *name;
  uint32_t kind, keyLength, mode;
  const char *cipher;  // openssl enc's name
  bool pad;
};

// Encrypts on the token, compares with openssl, decrypts on the token again
// and has openssl decrypt the token's ciphertext.
void check_modes(TokenObjects &t, const mode_case *cases, size_t n, bool legacy) {
  for (size_t i = 0; i < n; i++) {
    const mode_case &c = cases[i];
    SCOPED_TRACE(c.name);
    bool cbc = (c.mode & 0xF) != 0;
    size_t block = c.kind == XP11_KIND_AES ? 16 : c.kind == XP11_KIND_RC4 ? 1 : 8;
    bytes iv = cbc ? pattern(block, 0x90) : bytes();
    Key k(c.kind, c.name, pattern(c.keyLength, static_cast<uint8_t>(0x31 + i)), 1, iv);
    place(t, k);
    bytes plain = pattern(c.pad || c.kind == XP11_KIND_RC4 ? 37 : 48, 0x11);
    bytes ct, back;
    ASSERT_EQ(XRC_OK, token_crypt(&t.session, true, c.mode, &k.r, plain, &ct));
    EXPECT_NE(0u, k.r.handle);  // found by label and kept
    EXPECT_EQ(hex(openssl_enc(t, c.cipher, k.value, iv, c.pad, false, plain, legacy)), hex(ct));
    ASSERT_EQ(XRC_OK, token_crypt(&t.session, false, c.mode, &k.r, ct, &back, 17));
    EXPECT_EQ(hex(plain), hex(back));
    EXPECT_EQ(hex(plain), hex(openssl_enc(t, c.cipher, k.value, iv, c.pad, true, ct, legacy)));
  }
}

}  // namespace

TEST(TokenSymmetric, SoftHsmModesMatchOpenssl) {
  TokenObjects t;
  t.load(false);
  static const mode_case kCases[] = {
      {"des2-ecb", XP11_KIND_DES2, 16, 0x220, "des-ede-ecb", false},
      {"des2-cbc", XP11_KIND_DES2, 16, 0x221, "des-ede-cbc", false},
      {"des2-cbc-pad", XP11_KIND_DES2, 16, 0x222, "des-ede-cbc", true},
      {"des3-ecb", XP11_KIND_DES3, 24, 0x220, "des-ede3-ecb", false},
      {"des3-cbc", XP11_KIND_DES3, 24, 0x221, "des-ede3-cbc", false},
      {"des3-cbc-pad", XP11_KIND_DES3, 24, 0x222, "des-ede3-cbc", true},
      {"aes-ecb", XP11_KIND_AES, 32, 0x240, "aes-256-ecb", false},
      {"aes-cbc", XP11_KIND_AES, 32, 0x241, "aes-256-cbc", false},
      {"aes-cbc-pad", XP11_KIND_AES, 32, 0x242, "aes-256-cbc", true},
      {"aes128-cbc-pad", XP11_KIND_AES, 16, 0x242, "aes-128-cbc", true},
  };
  check_modes(t, kCases, sizeof(kCases) / sizeof(kCases[0]), false);
}

TEST(TokenSymmetric, DesAndRc4OnTheTestModuleMatchOpenssl) {
  TokenObjects t;
  p11test_env("DES_CIPHERS", "1");
  p11test_env("KEYTYPE_RC4", "1");
  t.load();
  static const mode_case kCases[] = {
      {"des-ecb", XP11_KIND_DES, 8, 0x210, "des-ecb", false},
      {"des-cbc", XP11_KIND_DES, 8, 0x211, "des-cbc", false},
      {"des-cbc-pad", XP11_KIND_DES, 8, 0x212, "des-cbc", true},
      // RC4 takes any mode value.
      {"rc4", XP11_KIND_RC4, 16, 0x12345, "rc4", false},
  };
  check_modes(t, kCases, sizeof(kCases) / sizeof(kCases[0]), true);
  EXPECT_GE(p11test_count("calls:C_EncryptInit"), 4);
}

TEST(TokenSymmetric, RefusalsBeforeTheModule) {
  TokenObjects t;
  // Two private keys under one label (written before the module is loaded).
  write_file(t.file("k24"), pattern(24, 4));
  for (int i = 0; i < 2; i++)
    t.tool("--write-object '" + t.file("k24") +
           "' --type secrkey --key-type DES3:24 --label twin --private");
  t.load();
  Key des(XP11_KIND_DES, "des", pattern(8, 1));
  place(t, des);
  Key rsa(XP11_KIND_RSA_PRIVATE, "rsa", bytes());
  static const struct {
    const char *name;
    XP11ObjectRecord *key;
    uint32_t mode;
  } kCases[] = {
      {"des with a des3 mode", &des.r, 0x220},
      {"des with an aes mode", &des.r, 0x241},
      {"des with no mode", &des.r, 0},
      {"rsa private key", &rsa.r, 0x210},
  };
  long before = p11test_count("calls:C_EncryptInit") + p11test_count("calls:C_DecryptInit");
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(9023, OrreryP11EncryptInit(&t.session, c.mode, c.key));
    EXPECT_EQ(9023, OrreryP11DecryptInit(&t.session, c.mode, c.key));
  }
  EXPECT_EQ(before, p11test_count("calls:C_EncryptInit") + p11test_count("calls:C_DecryptInit"));
  // No label on the token, or two: the finder's codes.
  Key none(XP11_KIND_DES3, "nowhere", bytes());
  EXPECT_EQ(9100, OrreryP11EncryptInit(&t.session, 0x220, &none.r));
  Key twin(XP11_KIND_DES3, "twin", bytes());
  EXPECT_EQ(9102, OrreryP11EncryptInit(&t.session, 0x220, &twin.r));

  // A closed session answers 9111 even for a kind no table holds.
  XP11SessionContext closed = {};
  EXPECT_EQ(9111, OrreryP11EncryptInit(&closed, 0x210, &rsa.r));
  uint32_t n = 8;
  uint8_t out[8];
  EXPECT_EQ(9111, OrreryP11EncryptUpdate(&closed, out, 8, out, &n));
  EXPECT_EQ(9111, OrreryP11DecryptFinal(&closed, out, &n));
  EXPECT_EQ(9006, OrreryP11EncryptUpdate(&t.session, out, 8, out, nullptr));
}

TEST(TokenSymmetric, ModuleRulesAndEndingAStuckOperation) {
  TokenObjects t;
  t.load();
  uint8_t buf[64] = {};
  uint32_t n = sizeof(buf);
  // Update and Final without an Init.
  EXPECT_EQ(9038, OrreryP11EncryptUpdate(&t.session, buf, 16, buf, &n));
  n = sizeof(buf);
  EXPECT_EQ(9038, OrreryP11DecryptFinal(&t.session, buf, &n));

  Key aes(XP11_KIND_AES, "aes", pattern(32, 9), 1, bytes(16, 0));
  place(t, aes);
  bytes ct;
  ASSERT_EQ(XRC_OK, token_crypt(&t.session, true, 0x242, &aes.r, pattern(20, 1), &ct));
  ASSERT_EQ(32u, ct.size());
  // A final step with too little room is refused and leaves the operation
  // active: a new Init is refused until it is ended.
  ASSERT_EQ(XRC_OK, OrreryP11DecryptInit(&t.session, 0x242, &aes.r));
  n = sizeof(buf);
  ASSERT_EQ(XRC_OK, OrreryP11DecryptUpdate(&t.session, ct.data(), 32, buf, &n));
  EXPECT_EQ(16u, n);
  uint32_t room = 10;
  EXPECT_EQ(9075, OrreryP11DecryptFinal(&t.session, buf + 16, &room));
  EXPECT_GT(room, 10u);  // the length the module asks for
  EXPECT_EQ(9037, OrreryP11DecryptInit(&t.session, 0x242, &aes.r));
  OrreryP11DecryptEnd(&t.session);
  OrreryP11DecryptEnd(&t.session);  // nothing active: harmless
  bytes back;
  ASSERT_EQ(XRC_OK, token_crypt(&t.session, false, 0x242, &aes.r, ct, &back));
  EXPECT_EQ(hex(pattern(20, 1)), hex(back));

  // Data that is no whole number of blocks: the module's 9015 at the end.
  bytes out;
  EXPECT_EQ(9015, token_crypt(&t.session, true, 0x240, &aes.r, pattern(20, 1), &out));
  // A wrong IV length is the module's answer at Init.
  Key shortIv(XP11_KIND_AES, "aes", bytes(), 1, bytes(8, 0));
  EXPECT_NE(XRC_OK, OrreryP11EncryptInit(&t.session, 0x241, &shortIv.r));
}
