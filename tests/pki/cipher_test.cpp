// Symmetric key handles and their messages: key making, derivation rules,
// the steps' state and size checks.
#include <openssl/evp.h>

#include "cipher_testkit.h"
#include "pki/digest.h"

using namespace kvsym;

namespace {

// These tests drive the symmetric key handle from creation to the end of a message. Keys come from
// a password, the salt below, an iteration count and flags, through PBKDF2 or a single digest. A
// message then runs Init, Updates and Final on the same handle, which carries the direction, the
// IV in use and any partial block between calls. Later tests call the zmx_sym cores, which also
// take the room in the output, and check that a step refused for lack of room changes nothing.
const bytes kSalt = {1, 2, 3, 4, 5, 6, 7, 8};

// With the digest method (0x100), key and IV must fit in one hash output. AES-128 needs 16 + 16 =
// 32 bytes, exactly SHA-256; AES-192 needs 24 + 16 = 40 and is refused; 3DES needs 24 + 8 = 32,
// too many for SHA-1's 20.
TEST(SymKey, MakingAnswersTheTableCodes) {
  static const struct {
    const char *name;
    // The flags pack three fields: the mode in 0x30, the derivation method in 0xF00 and the hash
    // index in 0x0F. The hash index matters just for the digest method, so 0x00F with PBKDF2 is
    // accepted.
    uint32_t alg, flags, iterations;
    xrc want;
  } kCases[] = {
      {"des-cbc", 0, 0x00, 1, XRC_OK},
      {"des alias", 1, 0x10, 1, XRC_OK},
      {"3des cbc alt mode", 2, 0x20, 1, XRC_OK},
      {"index 3", 3, 0x00, 1, XRC_NOT_SUPPORTED},
      {"index 3 any mode", 3, 0x30, 1, XRC_NOT_SUPPORTED},
      {"index 8", 8, 0x00, 1, XRC_BAD_ARG},
      {"index max", 0xFFFFFFFF, 0x00, 1, XRC_BAD_ARG},
      {"aes mode 0x30", 5, 0x30, 1, XRC_BAD_ARG},
      {"des mode 0x30", 0, 0x30, 1, XRC_BAD_ARG},
      {"rc4 mode 0x30", 4, 0x30, 1, XRC_OK},
      {"kdf 0x200", 7, 0x200, 1, XRC_OK},
      {"kdf 0x300", 7, 0x300, 1, XRC_BAD_ARG},
      {"kdf 0xF00", 5, 0xF00, 1, XRC_BAD_ARG},
      {"3des sha-1 too short", 2, 0x100 | 0, 1, XRC_BAD_ARG},
      {"3des sha-256", 2, 0x100 | 4, 1, XRC_OK},
      {"aes-128 sha-256 exactly", 5, 0x100 | 4, 1, XRC_OK},
      {"aes-192 sha-256 short", 6, 0x100 | 4, 1, XRC_BAD_ARG},
      {"aes-256 sha-384", 7, 0x100 | 5, 1, XRC_OK},
      {"des md5", 0, 0x100 | 1, 1, XRC_OK},
      {"aes-128 md5 short", 5, 0x100 | 1, 1, XRC_BAD_ARG},
      {"rc4 sha-224", 4, 0x100 | 3, 1, XRC_OK},
      {"hash index 7", 0, 0x100 | 7, 1, XRC_BAD_ARG},
      {"hash index 15", 0, 0x100 | 15, 1, XRC_BAD_ARG},
      {"hash bits ignored by pbkdf2", 0, 0x00F, 1, XRC_OK},
      {"iterations beyond int", 5, 0, 0x80000000u, XRC_BAD_ARG},
      {"iterations beyond int, digest", 5, 0x100 | 6, 0xFFFFFFFFu, XRC_BAD_ARG},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    // The marker is not a real object, so the handle may be freed on the success path alone.
    XHandle *h = reinterpret_cast<XHandle *>(0x1);  // untouched on failure
    xrc rc = zmxCryptGenerateKey(c.alg, "pw", kSalt.data(), 8, c.iterations, c.flags, &h);
    EXPECT_EQ(c.want, rc);
    if (rc == XRC_OK) {
      EXPECT_EQ(XH_SYMKEY, h->type);
      zmxCryptFreeHandle(h);
    } else {
      EXPECT_EQ(reinterpret_cast<XHandle *>(0x1), h);
    }
  }
  // The other arguments are valid here, a null salt of length 0 included, so the refusal comes
  // from the missing output pointer.
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptGenerateKey(0, "pw", nullptr, 0, 1, 0, nullptr));
}

// The rows pin the sizes later steps count with. RC4 is a stream cipher, so it has no IV and a
// block of 1, and changing the mode bits leaves the sizes of an algorithm as they are.
TEST(SymKey, SizesFollowTheAlgorithm) {
  static const struct {
    uint32_t alg, flags, key, iv, block;
  } kRows[] = {{0, 0, 8, 8, 8},     {0, 0x10, 8, 8, 8},    {2, 0, 24, 8, 8},
               {2, 0x10, 24, 8, 8}, {4, 0, 16, 0, 1},      {4, 0x10, 16, 0, 1},
               {5, 0, 16, 16, 16},  {6, 0x10, 24, 16, 16}, {7, 0x20, 32, 16, 16}};
  for (const auto &r : kRows) {
    SCOPED_TRACE(testing::Message() << "alg " << r.alg << " flags " << r.flags);
    Handle k(make_key(r.alg, "pw", kSalt, 10, r.flags));
    ASSERT_NE(nullptr, k.h);
    EXPECT_EQ(r.key, sym(k).keyLength);
    EXPECT_EQ(r.iv, sym(k).ivLength);
    EXPECT_EQ(r.block, sym(k).block);
  }
}

// Checks that key and IV are consecutive slices of one derived stream, then that pairs of
// different inputs end in the same bytes.
TEST(SymKey, DerivationEquivalences) {
  // alg 0, flags 0: 16 bytes of PBKDF2-HMAC-SHA-1, key then IV.
  Handle des(make_key(0, "secret", kSalt, 100, 0));
  ASSERT_NE(nullptr, des.h);
  uint8_t dk[16];
  // DES takes 8 bytes of key and 8 of IV, hence 16. The password length 6 leaves out the
  // terminating NUL; counting it would derive other bytes.
  ASSERT_EQ(XRC_OK, zmx_pbkdf2(EVP_sha1(), "secret", 6, kSalt.data(), 8, 100, dk, 16));
  EXPECT_EQ(hex(dk, 8), hex(key_bytes(des)));
  EXPECT_EQ(hex(dk + 8, 8), hex(iv_bytes(des)));

  // Each row derives two keys with the same algorithm and salt, so a difference can come from
  // nothing but the password, the count or the flags. A count of 0 has to act as 1, and a null
  // password as an empty one.
  static const struct {
    const char *name;
    uint32_t alg;
    const char *pwA;
    uint32_t itA, flagsA;
    const char *pwB;
    uint32_t itB, flagsB;
  } kSame[] = {
      {"pbkdf2 0x000 and 0x200", 0, "secret", 100, 0x000, "secret", 100, 0x200},
      {"pbkdf2 iterations 0 and 1", 7, "secret", 0, 0, "secret", 1, 0},
      {"digest iterations 0 and 1", 7, "secret", 0, 0x106, "secret", 1, 0x106},
      {"null and empty password", 5, nullptr, 3, 0, "", 3, 0},
      {"null and empty password, digest", 5, nullptr, 3, 0x104, "", 3, 0x104},
      {"bits outside mode, method, hash", 5, "x", 2, 0x10000 | 0x1000 | 0x40, "x", 2, 0},
      {"mode bits leave the key alone", 5, "x", 2, 0x10, "x", 2, 0x20},
  };
  for (const auto &c : kSame) {
    SCOPED_TRACE(c.name);
    Handle a(make_key(c.alg, c.pwA, kSalt, c.itA, c.flagsA));
    Handle b(make_key(c.alg, c.pwB, kSalt, c.itB, c.flagsB));
    ASSERT_TRUE(a.h && b.h);
    EXPECT_EQ(hex(key_bytes(a)), hex(key_bytes(b)));
    EXPECT_EQ(hex(iv_bytes(a)), hex(iv_bytes(b)));
  }
  // And the iteration count does count.
  Handle one(make_key(7, "secret", kSalt, 1, 0)), two(make_key(7, "secret", kSalt, 2, 0));
  // Without this check the rows for iterations 0 and 1 would also pass if the count were ignored
  // altogether.
  EXPECT_NE(hex(key_bytes(one)), hex(key_bytes(two)));
}

// The derivation cores take raw buffers and signed lengths, so they have to refuse what a key
// handle would never ask for. A null salt is fine with length 0 but not with length 4.
TEST(SymKey, DeriveCoresCheckTheirArguments) {
  uint8_t key[64], iv[16];
  const EVP_MD *sha1 = zmx_hash_md(2);
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptDeriveKeyPBKDF2("p", 1, nullptr, 0, 1, key, -1, iv, 8));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptDeriveKeyPBKDF2("p", 1, nullptr, 0, 1, nullptr, 8, iv, 8));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptDeriveKeyPBKDF2("p", 1, nullptr, 4, 1, key, 8, iv, 8));
  // 16 + 8 = 24 bytes are more than the 20 of a SHA-1 digest. The accepted call further down asks
  // for 12 + 8 = 20, the exact limit.
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptDeriveKeyByDigest(sha1, "p", 1, nullptr, 0, 1, key, 16, iv, 8));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptDeriveKeyByDigest(nullptr, "p", 1, nullptr, 0, 1, key, 8, iv, 8));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptDeriveKeyByDigest(sha1, "p", -1, nullptr, 0, 1, key, 8, iv, 8));
  EXPECT_EQ(XRC_OK, zmxCryptDeriveKeyByDigest(sha1, "p", 1, nullptr, 0, 1, key, 12, iv, 8));
  // 0x400 selects a method outside the accepted ones, and the dispatcher refuses it instead of
  // falling back to PBKDF2.
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptDeriveKey("p", 1, nullptr, 0, 1, 0x400, key, 8, iv, 8));

  // Output beyond the stack buffer: the same bytes as one long PBKDF2.
  bytes big(1500), want(1500);
  // Key and IV are laid side by side, 1490 + 10 = 1500 bytes, so they can be compared with a
  // single run. SHA-1 gives 20 bytes a block and 1490 is 74 blocks and a half, so the IV starts in
  // the middle of a block.
  ASSERT_EQ(XRC_OK, zmxCryptDeriveKeyPBKDF2("p", 1, kSalt.data(), 8, 2, big.data(), 1490,
                                            big.data() + 1490, 10));
  ASSERT_EQ(1, PKCS5_PBKDF2_HMAC_SHA1("p", 1, kSalt.data(), 8, 2, 1500, want.data()));
  EXPECT_EQ(hex(want), hex(big));
  // A password given by length may hold NUL bytes; by string it ends there.
  uint8_t a[16], b[16], c[16];
  // Five bytes are hashed here, the NUL among them. The next call passes kSymPasswordString as the
  // length, which stops at the NUL and must therefore equal the plain two-byte "ab".
  ASSERT_EQ(XRC_OK, zmxCryptDeriveKey("ab\0cd", 5, nullptr, 0, 1, 0, a, 8, a + 8, 8));
  ASSERT_EQ(XRC_OK,
            zmxCryptDeriveKey("ab\0cd", kSymPasswordString, nullptr, 0, 1, 0, b, 8, b + 8, 8));
  ASSERT_EQ(XRC_OK, zmxCryptDeriveKey("ab", 2, nullptr, 0, 1, 0, c, 8, c + 8, 8));
  EXPECT_NE(hex(a, 16), hex(b, 16));
  EXPECT_EQ(hex(c, 16), hex(b, 16));
}

// A message of one whole block still gets a full block of padding, so 16 bytes become 32. When
// decrypting, Update holds back the last block because it may be padding: 32 bytes in give 16 out,
// and Final then finds nothing but padding.
TEST(SymMessage, AesBlockCountsAndRoundTrip) {
  Handle k(make_key(5, "pw", kSalt, 1, 0));
  ASSERT_NE(nullptr, k.h);
  bytes msg = counting(16);
  uint8_t out[64];
  uint32_t n = 0;
  ASSERT_EQ(XRC_OK, zmxCryptEncryptInit(k, nullptr, 0));
  ASSERT_EQ(XRC_OK, zmxCryptEncryptUpdate(k, msg.data(), 16, out, &n));
  EXPECT_EQ(16u, n);
  ASSERT_EQ(XRC_OK, zmxCryptEncryptFinal(k, out + 16, &n, 0));
  EXPECT_EQ(16u, n);

  uint8_t back[64];
  ASSERT_EQ(XRC_OK, zmxCryptDecryptInit(k, nullptr, 0));
  ASSERT_EQ(XRC_OK, zmxCryptDecryptUpdate(k, out, 32, back, &n));
  EXPECT_EQ(16u, n);
  // Preset to a value Final cannot produce, so that the 0 below proves the count was written.
  uint32_t last = 99;
  ASSERT_EQ(XRC_OK, zmxCryptDecryptFinal(k, back + 16, &last, 0));
  EXPECT_EQ(0u, last);
  EXPECT_EQ(hex(msg), hex(back, 16));
}

// The ciphertext must not depend on how the input is cut. One handle serves all lengths and chunks
// of a cipher, so each Init also has to clear what the previous message left behind.
TEST(SymMessage, RoundTripsInAnyChunkingForEveryCipher) {
  static const uint32_t kKeys[][2] = {{0, 0},    {0, 0x10}, {2, 0},    {2, 0x10},
                                      {4, 0},    {5, 0},    {5, 0x10}, {6, 0},
                                      {6, 0x10}, {7, 0},    {7, 0x10}, {7, 0x20}};
  for (const auto &kf : kKeys) {
    Handle k(make_key(kf[0], "pw", kSalt, 3, kf[1]));
    ASSERT_NE(nullptr, k.h);
    // The lengths sit on and around the 8 and 16 byte blocks. With length 0 no Update is made at
    // all, and Final alone produces the output.
    for (size_t len : {0, 1, 7, 8, 16, 17, 100}) {
      SCOPED_TRACE(testing::Message() << "alg " << kf[0] << " flags " << kf[1] << " len " << len);
      bytes msg = counting(len), whole, back;
      // The message in a single Update is the reference for the chunked runs below.
      ASSERT_EQ(XRC_OK, run_message(k, true, msg, len ? len : 1, &whole));
      // Chunks of 5 keep a partial block pending across calls, while 33 spans two AES blocks and
      // leaves a byte over.
      for (size_t chunk : {1, 5, 8, 16, 33}) {
        bytes ct;
        ASSERT_EQ(XRC_OK, run_message(k, true, msg, chunk, &ct));
        EXPECT_EQ(hex(whole), hex(ct)) << chunk;
        ASSERT_EQ(XRC_OK, run_message(k, false, ct, chunk, &back));
        EXPECT_EQ(hex(msg), hex(back)) << chunk;
      }
    }
  }
}

// A wrong key shows up just through the padding, which is checked in Final; the Updates before it
// succeed and deliver garbage.
TEST(SymMessage, WrongPasswordOrDataFailsAtFinal) {
  Handle k(make_key(7, "right", kSalt, 5, 0));
  Handle other(make_key(7, "wrong", kSalt, 5, 0));
  bytes msg = counting(40), ct, back;
  ASSERT_EQ(XRC_OK, run_message(k, true, msg, 40, &ct));
  // The garbled last block can end in bytes that form a valid padding, a final 01 for example.
  // Success is therefore allowed here, provided the text differs.
  xrc rc = run_message(other, false, ct, 40, &back);
  if (rc == XRC_OK) {
    EXPECT_NE(hex(msg), hex(back));  // a padding that looks valid, by chance
  } else {
    EXPECT_EQ(XRC_DECRYPT_FAILED, rc);
  }
  // A ciphertext cut to a partial block, and an empty one.
  bytes cut(ct.begin(), ct.end() - 1), none;
  // The 40 bytes encrypt to 48, so the cut leaves 47 and Final meets a block of 15 bytes. The
  // empty ciphertext lacks even the block that must hold the padding.
  EXPECT_EQ(XRC_DECRYPT_FAILED, run_message(k, false, cut, 16, &back));
  EXPECT_EQ(XRC_DECRYPT_FAILED, run_message(k, false, none, 16, &back));
  // The handle is ready for the next message.
  ASSERT_EQ(XRC_OK, run_message(k, false, ct, 7, &back));
  EXPECT_EQ(hex(msg), hex(back));
}

TEST(SymMessage, ExplicitIvs) {
  Handle k(make_key(5, "pw", kSalt, 1, 0));
  bytes msg = counting(32), a, b, derived, stored;
  bytes iv1(16, 0x11), iv2(16, 0x22);
  // The Init calls behind run_message take the IV as a bare pointer with no length, so the buffer
  // has to hold the key's full IV length, 16 bytes for AES.
  ASSERT_EQ(XRC_OK, run_message(k, true, msg, 32, &a, 0, iv1.data()));
  ASSERT_EQ(XRC_OK, run_message(k, true, msg, 32, &b, 0, iv2.data()));
  EXPECT_NE(hex(a), hex(b));
  bytes iv = iv_bytes(k);
  // Passing the derived IV explicitly must match passing none, which shows that a null IV means
  // the one stored in the key.
  ASSERT_EQ(XRC_OK, run_message(k, true, msg, 32, &derived, 0, iv.data()));
  ASSERT_EQ(XRC_OK, run_message(k, true, msg, 32, &stored));
  EXPECT_EQ(hex(derived), hex(stored));
  // A given IV must hold the key's IV length; RC4 takes any (or none).
  EXPECT_EQ(XRC_BAD_ARG, zmx_sym_init(k, true, iv1.data(), 15, 0));
  EXPECT_EQ(XRC_OK, zmx_sym_init(k, true, iv1.data(), 16, 0));
  EXPECT_EQ(XRC_OK, zmx_sym_init(k, true, nullptr, 0, 0));
  Handle rc4(make_key(4, "pw", kSalt, 1, 0));
  EXPECT_EQ(XRC_OK, zmx_sym_init(rc4, false, iv1.data(), 0, 0));
}

// A stream cipher has nothing to hold back: 37 bytes go in, 37 come out of Update, and Final adds
// none. Mode 0x30 is accepted for RC4, though AES and DES refuse it.
TEST(SymMessage, Rc4WritesWhatItIsGiven) {
  Handle k(make_key(4, "pw", kSalt, 1, 0x30));
  ASSERT_NE(nullptr, k.h);
  bytes msg = counting(37);
  uint8_t out[64];
  uint32_t n = 0;
  ASSERT_EQ(XRC_OK, zmxCryptEncryptInit(k, nullptr, 0));
  ASSERT_EQ(XRC_OK, zmxCryptEncryptUpdate(k, msg.data(), 37, out, &n));
  EXPECT_EQ(37u, n);
  ASSERT_EQ(XRC_OK, zmxCryptEncryptFinal(k, out + 37, &n, 0));
  EXPECT_EQ(0u, n);
}

TEST(SymMessage, NoPadding) {
  Handle k(make_key(5, "pw", kSalt, 1, 0));
  bytes msg = counting(32), ct, back;
  // run_message hands the flag to both Init and Final. Without padding the 32 bytes stay 32, even
  // when fed in chunks of 5.
  ASSERT_EQ(XRC_OK, run_message(k, true, msg, 5, &ct, XSYM_NO_PADDING));
  EXPECT_EQ(32u, ct.size());
  ASSERT_EQ(XRC_OK, run_message(k, false, ct, 5, &back, XSYM_NO_PADDING));
  EXPECT_EQ(hex(msg), hex(back));
  // A partial block at a no-padding Final, whichever step asked for it.
  bytes odd = counting(20);
  // Of the 20 bytes, 16 leave as a block and 4 remain, which cannot be written without padding.
  EXPECT_EQ(XRC_BAD_ARG, run_message(k, true, odd, 20, &ct, XSYM_NO_PADDING));
  uint8_t out[64];
  uint32_t n = 0;
  ASSERT_EQ(XRC_OK, zmxCryptEncryptInit(k, nullptr, 0));
  ASSERT_EQ(XRC_OK, zmxCryptEncryptUpdate(k, odd.data(), 20, out, &n));
  // Here Init did not ask for no padding, so the flag at Final alone has to bring the refusal.
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptEncryptFinal(k, out, &n, XSYM_NO_PADDING));
  // The message is still open: a padded Final ends it.
  EXPECT_EQ(XRC_OK, zmxCryptEncryptFinal(k, out, &n, 0));
  // The 4 bytes still pending plus 12 of padding make one block, so the refused Final lost
  // nothing.
  EXPECT_EQ(16u, n);
}

// A step must find a symmetric key handle with a message open in its own direction. Null and empty
// handles are bad arguments, whereas a live handle of another kind gets its own code.
TEST(SymMessage, StepsKeepToTheirMessage) {
  Handle k(make_key(5, "pw", kSalt, 1, 0));
  XHandle *digest = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptDigestInit(&digest, 4));
  Handle d(digest);
  // A handle of the right type with nothing in it. It is a plain local because the Handle wrapper
  // would pass it to zmxCryptFreeHandle.
  XHandle empty = {XH_SYMKEY, nullptr, nullptr, nullptr};
  uint8_t in[16] = {0}, out[64];
  uint32_t n = 0;
  static const struct {
    const char *name;
    XHandle *h;
    xrc want;
  } kHandles[] = {{"null", nullptr, XRC_BAD_ARG},
                  {"empty", &empty, XRC_BAD_ARG},
                  {"digest", digest, XRC_WRONG_TYPE}};
  for (const auto &c : kHandles) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, zmxCryptEncryptInit(c.h, nullptr, 0));
    EXPECT_EQ(c.want, zmxCryptDecryptInit(c.h, nullptr, 0));
    EXPECT_EQ(c.want, zmxCryptEncryptUpdate(c.h, in, 16, out, &n));
    EXPECT_EQ(c.want, zmxCryptDecryptUpdate(c.h, in, 16, out, &n));
    EXPECT_EQ(c.want, zmxCryptEncryptFinal(c.h, out, &n, 0));
    EXPECT_EQ(c.want, zmxCryptDecryptFinal(c.h, out, &n, 0));
  }
  // Before any Init, after a Final, and against the direction of the Init.
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptEncryptUpdate(k, in, 16, out, &n));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptDecryptFinal(k, out, &n, 0));
  ASSERT_EQ(XRC_OK, zmxCryptDecryptInit(k, nullptr, 0));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptEncryptUpdate(k, in, 16, out, &n));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptEncryptFinal(k, out, &n, 0));
  // An Init replaces the message in progress, here an unfinished decryption, and sets the new
  // direction. After its Final the handle needs another Init before it accepts further steps.
  ASSERT_EQ(XRC_OK, zmxCryptEncryptInit(k, nullptr, 0));
  ASSERT_EQ(XRC_OK, zmxCryptEncryptFinal(k, out, &n, 0));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptEncryptFinal(k, out, &n, 0));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptEncryptUpdate(k, in, 16, out, &n));
}

// Updates of every size on every kind of message: the count promised before
// the step is the count written, and an output one byte too small is refused
// without consuming anything.
TEST(SymSizes, UpdateCountIsKnownAndTooLittleRoomConsumesNothing) {
  static const struct {
    uint32_t alg;
    bool encrypt;
    uint32_t flags;
  } kKinds[] = {{5, true, 0},  {5, false, 0}, {5, false, XSYM_NO_PADDING},
                {0, false, 0}, {2, true, 0},  {4, false, 0}};
  // The running totals avoid whole blocks until the last size: 0, 1, 4, 12, 27 and so on to 171,
  // then 5 more make 176, or 11 blocks of 16. There encryption releases the last block while
  // padded decryption must hold it back.
  const size_t kSizes[] = {0, 1, 3, 8, 15, 16, 17, 31, 32, 48, 5};
  for (const auto &c : kKinds) {
    SCOPED_TRACE(testing::Message()
                 << "alg " << c.alg << (c.encrypt ? " enc" : " dec") << " flags " << c.flags);
    // Both handles derive the same key and see the same data, but ref is never given too little
    // room. Had a refused Update consumed input, the outputs of the two would drift apart.
    Handle k(make_key(c.alg, "pw", kSalt, 1, 0)), ref(make_key(c.alg, "pw", kSalt, 1, 0));
    bytes data = counting(512);
    ASSERT_EQ(XRC_OK, zmx_sym_init(k, c.encrypt, nullptr, 0, c.flags));
    ASSERT_EQ(XRC_OK, zmx_sym_init(ref, c.encrypt, nullptr, 0, c.flags));
    size_t at = 0;
    for (size_t n : kSizes) {
      size_t want = 0;
      // The count depends on what is pending. In AES encryption with 12 bytes held, 15 more make
      // 27, so 16 are promised and 11 stay.
      ASSERT_EQ(XRC_OK, zmx_sym_update_size(k, c.encrypt, n, &want));
      // One spare byte behind the promised room serves as a guard, and it also keeps the buffer
      // from being empty when the promise is 0.
      bytes out(want + 1, 0xEE), expect(n + 32);
      uint32_t w = 0, wr = 0;
      // With a promise of 0 there is no smaller room to try, and want - 1 would wrap to a huge
      // size.
      if (want > 0) {
        EXPECT_EQ(XRC_BAD_ARG,
                  zmx_sym_update(k, c.encrypt, data.data() + at, n, out.data(), want - 1, &w));
        EXPECT_EQ(0xEE, out[0]);
      }
      ASSERT_EQ(XRC_OK, zmx_sym_update(k, c.encrypt, data.data() + at, n, out.data(), want, &w));
      ASSERT_EQ(XRC_OK, zmx_sym_update(ref, c.encrypt, data.data() + at, n, expect.data(),
                                       expect.size(), &wr));
      EXPECT_EQ(want, w) << n;
      EXPECT_EQ(hex(expect.data(), wr), hex(out.data(), w)) << n;
      EXPECT_EQ(0xEE, out[want]) << n;
      at += n;
    }
  }
}

// Final has to learn how much it will write before it closes the message; otherwise a caller with
// too small a buffer could not try again.
TEST(SymSizes, FinalRoomIsCheckedBeforeTheMessageEnds) {
  Handle k(make_key(5, "pw", kSalt, 1, 0));
  bytes msg = counting(21), ct;
  ASSERT_EQ(XRC_OK, run_message(k, true, msg, 21, &ct));
  uint8_t out[64];
  uint32_t w = 0;
  // Encryption: the padded block needs a whole block of room.
  ASSERT_EQ(XRC_OK, zmx_sym_init(k, true, nullptr, 0, 0));
  ASSERT_EQ(XRC_OK, zmx_sym_update(k, true, msg.data(), 21, out, sizeof(out), &w));
  // 16 of the 21 bytes are already out, and the remaining 5 are padded to a full block, so 15
  // bytes of room are one short. The retry writes its offset as 16 because w was handed to the
  // refused call.
  EXPECT_EQ(XRC_BAD_ARG, zmx_sym_final(k, true, out + w, 15, &w, 0));
  ASSERT_EQ(XRC_OK, zmx_sym_final(k, true, out + 16, 16, &w, 0));
  EXPECT_EQ(hex(ct), hex(out, 32));
  // Decryption: 5 bytes come out of the last block; less room keeps it open.
  ASSERT_EQ(XRC_OK, zmx_sym_init(k, false, nullptr, 0, 0));
  ASSERT_EQ(XRC_OK, zmx_sym_update(k, false, ct.data(), 32, out, sizeof(out), &w));
  EXPECT_EQ(16u, w);
  memset(out + 16, 0xEE, 8);
  // The last block holds 5 bytes of text and 11 of padding. Room is measured against the text, so
  // 4 is refused and 5 is enough.
  EXPECT_EQ(XRC_BAD_ARG, zmx_sym_final(k, false, out + 16, 4, &w, 0));
  EXPECT_EQ(0xEE, out[16]);
  ASSERT_EQ(XRC_OK, zmx_sym_final(k, false, out + 16, 5, &w, 0));
  EXPECT_EQ(5u, w);
  EXPECT_EQ(hex(msg), hex(out, 21));
  // A wrong padding seen on the trial copy still ends the message.
  ct[31] ^= 1;
  ASSERT_EQ(XRC_OK, zmx_sym_init(k, false, nullptr, 0, 0));
  ASSERT_EQ(XRC_OK, zmx_sym_update(k, false, ct.data(), 32, out, sizeof(out), &w));
  // The changed byte garbles the whole last block. Bad padding gives XRC_DECRYPT_FAILED even with
  // no room; if the garbage happens to look padded, its text needs room and the answer is
  // XRC_BAD_ARG.
  xrc rc = zmx_sym_final(k, false, out + 16, 0, &w, 0);
  EXPECT_TRUE(rc == XRC_DECRYPT_FAILED || rc == XRC_BAD_ARG) << rc;
  if (rc == XRC_DECRYPT_FAILED) {
    EXPECT_EQ(XRC_BAD_ARG, zmx_sym_final(k, false, out, 16, &w, 0));  // ended
  }
}

TEST(SymSizes, OverlappingInputAndOutput) {
  Handle k(make_key(7, "pw", kSalt, 1, 0));
  bytes msg = counting(100), ct, back;
  ASSERT_EQ(XRC_OK, run_message(k, true, msg, 100, &ct));
  // The message placed at an offset in one buffer, the output at shifts
  // around it: in place, ahead, behind.
  for (int shift : {0, 1, -1, 16, -16, 40, -40}) {
    // Both directions run at each shift, because their lengths differ: 100 bytes of text against
    // 112 of ciphertext.
    for (bool encrypt : {true, false}) {
      SCOPED_TRACE(testing::Message() << "shift " << shift << (encrypt ? " enc" : " dec"));
      const bytes &in = encrypt ? msg : ct;
      const bytes &want = encrypt ? ct : msg;
      // The margins hold the extremes: at shift 40 the output starts at 190 and its 112 bytes end
      // at 302; at shift -40 it starts at 110.
      bytes buf(400, 0);
      size_t inAt = 150, outAt = static_cast<size_t>(150 + shift);
      memcpy(buf.data() + inAt, in.data(), in.size());
      uint32_t w = 0, w2 = 0, f = 0;
      ASSERT_EQ(XRC_OK, zmx_sym_init(k, encrypt, nullptr, 0, 0));
      // Output behind the input may come in two steps, the second starting
      // with bytes held back; output ahead of it overwrites what a later
      // step would read, so it comes in one.
      size_t first = shift > 0 ? in.size() : 37;
      // A first step of 37 bytes writes 32 and keeps 5. In place, the second step then writes from
      // 5 bytes before the point where it reads, an overlap that is not aligned to blocks.
      ASSERT_EQ(XRC_OK, zmx_sym_update(k, encrypt, buf.data() + inAt, first, buf.data() + outAt,
                                       buf.size() - outAt, &w));
      // For positive shifts nothing is left, so this is an Update of 0 bytes, which must succeed
      // and leave the pending data alone.
      ASSERT_EQ(XRC_OK, zmx_sym_update(k, encrypt, buf.data() + inAt + first, in.size() - first,
                                       buf.data() + outAt + w, buf.size() - outAt - w, &w2));
      ASSERT_EQ(XRC_OK, zmx_sym_final(k, encrypt, buf.data() + outAt + w + w2, 16, &f, 0));
      EXPECT_EQ(hex(want), hex(buf.data() + outAt, w + w2 + f));
    }
  }
}

}  // namespace
