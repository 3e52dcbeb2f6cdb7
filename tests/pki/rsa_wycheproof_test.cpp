// Public RSA PKCS#1 v1.5 vectors (read at run time from KV_VECTORS_DIR).
//
// "acceptable" verification vectors are signatures whose DigestInfo leaves
// out the NULL parameters; the verifier compares against the DER encoding
// with NULL and refuses them, as it refuses any other encoding.
#define OPENSSL_SUPPRESS_DEPRECATED  // the test token key is an RSA_METHOD
#include <gtest/gtest.h>

#include <iostream>
#include <map>

#include "keys_testkit.h"
#include "rsa_wycheproof_json.h"

using namespace kvkeys;

namespace {

// Runs RSA verification, signing and decryption over JSON vector files. Each test loads a file,
// builds a key handle for each group from its hex DER, and runs the group's vectors with their id
// and comment as the trace. For signatures, the group's hash name becomes an index that is
// combined with 0x10000, so the message itself is passed rather than its digest. Counts at the end
// of each test keep a file without usable vectors from passing unnoticed.
kvjson::Value load(const char *name) {
  std::string path = std::string(KV_VECTORS_DIR) + "/wycheproof/" + name;
  bytes text = kvtest::read_file(path);
  EXPECT_FALSE(text.empty()) << path;
  return kvjson::parse(kvtest::text_of(text));
}

uint32_t hash_index(const std::string &sha) {
  static const std::map<std::string, uint32_t> kIndex = {
      {"SHA-1", 2}, {"SHA-224", 3}, {"SHA-256", 4}, {"SHA-384", 5}, {"SHA-512", 6}};
  auto it = kIndex.find(sha);
  EXPECT_NE(it, kIndex.end()) << sha;
  // An unknown name has already failed the expectation above. 15 is among the indexes that signing
  // and verifying refuse with XRC_BAD_ARG, so no vector is checked under some other hash.
  return it == kIndex.end() ? 15 : it->second;
}

XHandle *public_key(const std::string &der_hex) {
  bytes der = unhex(der_hex);
  // d2i_PUBKEY moves the pointer it is given past the bytes it reads, so it needs a variable of
  // its own.
  const unsigned char *p = der.data();
  EVP_PKEY *k = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
  EXPECT_NE(nullptr, k);
  // A null result is caught by the caller's ASSERT_NE, which ends the test before the key is used.
  return k ? wrap_public(k) : nullptr;
}

XHandle *private_key(const std::string &pkcs8_hex) {
  bytes der = unhex(pkcs8_hex);
  const unsigned char *p = der.data();
  // Detects the key's encoding by itself, PKCS#8 included, so the type need not be named.
  EVP_PKEY *k = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
  EXPECT_NE(nullptr, k);
  return k ? wrap_private(k) : nullptr;
}

std::string label(const kvjson::Value &t) {
  return "tcId " + std::to_string(static_cast<int>(t["tcId"].num)) + ": " + t["comment"].str;
}

class Verify : public ::testing::TestWithParam<const char *> {};

}  // namespace

TEST_P(Verify, InvalidRefusedValidAccepted) {
  kvjson::Value file = load(GetParam());
  std::map<int, int> refusals;
  int valid = 0;
  for (const auto &g : file["testGroups"].arr) {
    Handle key(public_key(g["publicKeyDer"].str));
    ASSERT_NE(nullptr, key.h);
    // For "SHA-256" this is 4 | 0x10000 = 0x10004.
    uint32_t flags = hash_index(g["sha"].str) | 0x10000;
    for (const auto &t : g["tests"].arr) {
      SCOPED_TRACE(label(t));
      bytes msg = unhex(t["msg"].str), sig = unhex(t["sig"].str);
      xrc rc = zmxCryptPureVerify(key, sig.data(), static_cast<uint32_t>(sig.size()), msg.data(),
                                  static_cast<uint32_t>(msg.size()), flags);
      if (t["result"].str == "valid") {
        EXPECT_EQ(XRC_OK, rc);
        valid++;
        continue;
      }
      // invalid and acceptable alike: refused, with one of the refusal codes.
      EXPECT_TRUE(rc == XRC_VERIFY_FAILED || rc == XRC_RECOVER_FAILED || rc == XRC_BAD_ARG) << rc;
      // Counted per code for the printout only: the vectors say that a signature is bad, not which
      // of the three codes it should get.
      refusals[rc]++;
    }
  }
  EXPECT_GT(valid, 0);
  for (const auto &r : refusals)
    std::cout << "refused with " << r.first << ": " << r.second << "\n";
}

// Each file is an instance of its own, so a key that fails to load ends the run for that file and
// not for the others.
INSTANTIATE_TEST_SUITE_P(Wycheproof, Verify,
                         ::testing::Values("rsa_signature_2048_sha224_test.json",
                                           "rsa_signature_2048_sha256_test.json",
                                           "rsa_signature_2048_sha384_test.json",
                                           "rsa_signature_2048_sha512_test.json",
                                           "rsa_signature_3072_sha256_test.json"));

TEST(Wycheproof, SignatureGenerationIsByteExact) {
  kvjson::Value file = load("rsa_pkcs1_2048_sig_gen_test.json");
  int n = 0;
  for (const auto &g : file["testGroups"].arr) {
    Handle key(private_key(g["privateKeyPkcs8"].str));
    ASSERT_NE(nullptr, key.h);
    XHandle *pub = nullptr;
    // The public half comes from the private key, so verifying each new signature below also
    // exercises this derivation.
    ASSERT_EQ(XRC_OK, zmxCryptPrivateKeyGetPublicKey(key, &pub));
    Handle pubh(pub);
    uint32_t flags = hash_index(g["sha"].str) | 0x10000;
    for (const auto &t : g["tests"].arr) {
      SCOPED_TRACE(label(t));
      bytes msg = unhex(t["msg"].str);
      XBlob out = {0, nullptr};
      ASSERT_EQ(XRC_OK,
                zmxCryptPureSign(key, msg.data(), static_cast<uint32_t>(msg.size()), flags, &out));
      // PKCS#1 v1.5 signing uses no randomness, so one key, hash and message have exactly one
      // signature and the hex texts can be compared.
      EXPECT_EQ(t["sig"].str, hex(out));
      EXPECT_EQ(XRC_OK, zmxCryptPureVerify(pubh, out.data, out.length, msg.data(),
                                           static_cast<uint32_t>(msg.size()), flags));
      zmxCryptFreeBlob(&out);
      n++;
    }
  }
  // Pins the number of vectors over all groups; it has to change along with the vector file.
  EXPECT_EQ(43, n);
}

// Every bad padding or ciphertext fails alike, so that the result code is no
// padding oracle.
TEST(Wycheproof, DecryptionFailuresAreIndistinguishable) {
  kvjson::Value file = load("rsa_pkcs1_2048_test.json");
  int valid = 0, invalid = 0;
  for (const auto &g : file["testGroups"].arr) {
    Handle key(private_key(g["privateKeyPkcs8"].str));
    ASSERT_NE(nullptr, key.h);
    for (const auto &t : g["tests"].arr) {
      SCOPED_TRACE(label(t));
      bytes ct = unhex(t["ct"].str);
      XBlob out = {0, nullptr};
      xrc rc = zmCryptPrivateDecrypt(key, ct.data(), static_cast<uint32_t>(ct.size()), 0, &out);
      if (t["result"].str == "valid") {
        ASSERT_EQ(XRC_OK, rc);
        EXPECT_EQ(t["msg"].str, hex(out));
        valid++;
      } else {
        EXPECT_EQ(XRC_DECRYPT_FAILED, rc);
        // A failed decryption must leave the blob as it was initialised, with no partial
        // plaintext. The free below therefore also runs on an empty blob.
        EXPECT_EQ(nullptr, out.data);
        invalid++;
      }
      zmxCryptFreeBlob(&out);
    }
  }
  // Both totals are pinned. Any result other than "valid" has been counted as invalid.
  EXPECT_EQ(42, valid);
  EXPECT_EQ(25, invalid);
}
