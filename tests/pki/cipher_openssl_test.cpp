// Symmetric keys against the openssl command line: derived key and IV equal
// what `openssl enc -P` and `openssl kdf` print, and messages cross between
// the engine and `openssl enc` in both directions for every cipher.
#include <algorithm>
#include <cctype>

#include "cipher_testkit.h"

using namespace kvsym;
using kvtest::must_run;

namespace {

const char kProviders[] = " -provider legacy -provider default";

struct Row {
  const char *name;  // openssl enc's cipher
  uint32_t alg, flags;
  bool cbc;
};

const Row kRows[] = {
    {"des-cbc", 0, 0x00, true},      {"des-ecb", 1, 0x10, false},
    {"des-ede3-cbc", 2, 0x20, true}, {"des-ede3", 2, 0x10, false},
    {"rc4", 4, 0x00, false},         {"aes-128-cbc", 5, 0x00, true},
    {"aes-128-ecb", 5, 0x10, false}, {"aes-192-cbc", 6, 0x00, true},
    {"aes-192-ecb", 6, 0x10, false}, {"aes-256-cbc", 7, 0x20, true},
    {"aes-256-ecb", 7, 0x10, false},
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The value of "name=" in openssl enc -P output, lower-case hex.
std::string field(const std::string &out, const std::string &name) {
  std::string text = "\n" + out;
  size_t at = text.find("\n" + name + "=");
  if (at == std::string::npos) return "";
  size_t from = at + name.size() + 2, to = text.find('\n', from);
  return lower(text.substr(from, to == std::string::npos ? std::string::npos : to - from));
}

// openssl enc derives no IV for ciphers without one (ECB, RC4).
void expect_derived(const std::string &out, XHandle *k, bool cbc) {
  EXPECT_EQ(field(out, "key"), hex(key_bytes(k)));
  if (cbc) {
    EXPECT_EQ(field(out, "iv "), hex(iv_bytes(k)));
  }
}

std::string enc_print(const Row &r, const std::string &args) {
  return must_run(std::string("openssl enc -") + r.name + " " + args + " -P" + kProviders +
                  " 2>/dev/null");
}

// key || IV from openssl kdf PBKDF2 with HMAC-SHA-1.
std::string kdf(const bytes &password, const bytes &salt, uint32_t iterations, size_t n) {
  std::string out = must_run("openssl kdf -keylen " + std::to_string(n) +
                             " -kdfopt digest:SHA1 -kdfopt hexpass:" + hex(password) +
                             " -kdfopt hexsalt:" + hex(salt) +
                             " -kdfopt iter:" + std::to_string(iterations) + " PBKDF2");
  std::string h;
  for (char c : out)
    if (std::isxdigit(static_cast<unsigned char>(c))) h += static_cast<char>(std::tolower(c));
  return h;
}

class Cipher : public ::testing::TestWithParam<Row> {};

TEST_P(Cipher, Pbkdf2KeyAndIvMatchOpensslEnc) {
  const Row &r = GetParam();
  const bytes salt = unhex("a1b2c3d4e5f60718");
  for (uint32_t it : {0u, 1u, 1000u}) {
    SCOPED_TRACE(testing::Message() << "iterations " << it);
    Handle k(make_key(r.alg, "pässwörd", salt, it, r.flags));
    ASSERT_NE(nullptr, k.h);
    std::string out = enc_print(r, "-pbkdf2 -md sha1 -iter " + std::to_string(it ? it : 1) +
                                       " -S " + hex(salt) + " -pass 'pass:pässwörd'");
    expect_derived(out, k, r.cbc);
  }
  // No salt at all.
  Handle k(make_key(r.alg, "pw", {}, 7, r.flags));
  std::string out = enc_print(r, "-pbkdf2 -md sha1 -iter 7 -nosalt -pass pass:pw");
  expect_derived(out, k, r.cbc);
}

TEST_P(Cipher, EngineCiphertextDecryptsWithOpensslAndBack) {
  const Row &r = GetParam();
  kvtest::TempDir dir;
  Handle k(make_key(r.alg, "pw", unhex("0001020304050607"), 10, r.flags));
  ASSERT_NE(nullptr, k.h);
  std::string keyArgs = " -K " + hex(key_bytes(k)) + (r.cbc ? " -iv " + hex(iv_bytes(k)) : "");
  uint32_t block = sym(k).block;
  struct Case {
    size_t len;
    uint32_t flags;
  };
  std::vector<Case> cases = {{0, 0}, {5, 0}, {16, 0}, {1001, 0}};
  if (block > 1)
    cases.insert(cases.end(),
                 {{0, XSYM_NO_PADDING}, {16, XSYM_NO_PADDING}, {1024, XSYM_NO_PADDING}});
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.len << " flags " << c.flags);
    std::string pad = c.flags ? " -nopad" : "";
    bytes msg = counting(c.len), ours, back;
    ASSERT_EQ(XRC_OK, run_message(k, true, msg, 300, &ours, c.flags));
    kvtest::write_file(dir.file("ours"), ours);
    must_run(std::string("openssl enc -d -") + r.name + keyArgs + pad + kProviders + " -in " +
             dir.file("ours") + " -out " + dir.file("pt") + " 2>&1");
    EXPECT_EQ(hex(msg), hex(kvtest::read_file(dir.file("pt"))));

    kvtest::write_file(dir.file("msg"), msg);
    must_run(std::string("openssl enc -e -") + r.name + keyArgs + pad + kProviders + " -in " +
             dir.file("msg") + " -out " + dir.file("theirs") + " 2>&1");
    bytes theirs = kvtest::read_file(dir.file("theirs"));
    EXPECT_EQ(hex(theirs), hex(ours));
    ASSERT_EQ(XRC_OK, run_message(k, false, theirs, 7, &back, c.flags));
    EXPECT_EQ(hex(msg), hex(back));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, Cipher, ::testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &i) {
                           std::string n = i.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

TEST(SymDerive, Pbkdf2MatchesOpensslKdfForAnySalt) {
  static const struct {
    const char *password;
    const char *salt;  // hex
    uint32_t iterations;
  } kCases[] = {{"pw", "", 1},
                {"", "73616c74", 2},
                {"a longer password of more than one SHA-1 block, 64 bytes and then some", "ff", 5},
                {"pw", "000102030405060708090a0b0c0d0e0f10111213", 4096}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.password);
    bytes salt = unhex(c.salt);
    Handle k(make_key(7, c.password, salt, c.iterations, 0));
    ASSERT_NE(nullptr, k.h);
    std::string pw = c.password;
    EXPECT_EQ(kdf(bytes(pw.begin(), pw.end()), salt, c.iterations, 48),
              hex(key_bytes(k)) + hex(iv_bytes(k)));
  }
}

// One pass of the iterated digest is openssl enc's key derivation without
// -pbkdf2 (as long as key and IV fit into one digest).
TEST(SymDerive, DigestMethodMatchesOpensslEnc) {
  static const struct {
    uint32_t row, hash;
    const char *md;
  } kCases[] = {{0, 1, "md5"},    {0, 2, "sha1"},   {4, 3, "sha224"}, {2, 4, "sha256"},
                {5, 4, "sha256"}, {6, 5, "sha384"}, {9, 6, "sha512"}, {0, 0, "sha1"}};
  const bytes salt = unhex("0102030405060708");
  for (const auto &c : kCases) {
    const Row &r = kRows[c.row];
    SCOPED_TRACE(testing::Message() << r.name << " " << c.md);
    Handle k(make_key(r.alg, "pw", salt, 1, r.flags | 0x100 | c.hash));
    ASSERT_NE(nullptr, k.h);
    std::string out =
        enc_print(r, std::string("-md ") + c.md + " -S " + hex(salt) + " -pass pass:pw");
    expect_derived(out, k, r.cbc);
  }
}

// Further passes digest the whole previous digest: openssl dgst in a chain.
TEST(SymDerive, DigestMethodIteratesTheWholeDigest) {
  kvtest::TempDir dir;
  const bytes salt = unhex("0102030405060708");
  bytes first = kvtest::bytes_of("pw");
  first.insert(first.end(), salt.begin(), salt.end());
  kvtest::write_file(dir.file("in"), first);
  std::string chain = "openssl dgst -sha512 -binary " + dir.file("in");
  for (int i = 1; i < 4; i++) chain += " | openssl dgst -sha512 -binary";
  std::string d = must_run(chain + " | od -An -tx1 | tr -d ' \\n'");
  Handle k(make_key(7, "pw", salt, 4, 0x100 | 6));
  ASSERT_NE(nullptr, k.h);
  EXPECT_EQ(d.substr(0, 96), hex(key_bytes(k)) + hex(iv_bytes(k)));
}

// From password to ciphertext on both sides.
TEST(SymDerive, OpensslEncDecryptsWithThePasswordAlone) {
  kvtest::TempDir dir;
  const bytes salt = unhex("1122334455667788");
  bytes msg = counting(77), ct;
  Handle k(make_key(7, "open sesame", salt, 2048, 0));
  ASSERT_EQ(XRC_OK, run_message(k, true, msg, 77, &ct));
  kvtest::write_file(dir.file("ct"), ct);
  must_run("openssl enc -d -aes-256-cbc -pbkdf2 -md sha1 -iter 2048 -S " + hex(salt) +
           " -pass 'pass:open sesame' -in " + dir.file("ct") + " -out " + dir.file("pt"));
  EXPECT_EQ(hex(msg), hex(kvtest::read_file(dir.file("pt"))));

  Handle d(make_key(2, "pw", salt, 1, 0x100 | 5));
  ASSERT_EQ(XRC_OK, run_message(d, true, msg, 10, &ct));
  kvtest::write_file(dir.file("ct"), ct);
  must_run("openssl enc -d -des-ede3-cbc -md sha384 -S " + hex(salt) + " -pass pass:pw -in " +
           dir.file("ct") + " -out " + dir.file("pt") + " 2>/dev/null");
  EXPECT_EQ(hex(msg), hex(kvtest::read_file(dir.file("pt"))));
}

}  // namespace
