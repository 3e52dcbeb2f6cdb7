// Token object readers on SoftHSM2 objects placed by pkcs11-tool, cross-checked
// with openssl; the test module supplies what SoftHSM2 cannot hold.
#include "token/readers.h"

#include <gtest/gtest.h>

#include <chrono>

#include "objects_fixture.h"

using namespace kvtest;

namespace {

// Removes everything but hex digits and lowercases, e.g. "Modulus=AB12\n".
std::string hex_digits(const std::string &s) {
  std::string out;
  for (char c : s)
    if (isxdigit(static_cast<unsigned char>(c))) out += static_cast<char>(tolower(c));
  return out;
}

struct Released {
  XP11ObjectRecord *r;
  ~Released() { OrreryP11FreeObjectRecord(r); }
};

}  // namespace

TEST(TokenReaders, CertificateReadsBackTheDerWrittenByPkcs11Tool) {
  TokenObjects t;
  t.place_rsa("k1", "a1b2");
  t.load();
  XP11ObjectRecord r = record_of(XP11_KIND_CERT, "k1");
  Released rel{&r};
  ASSERT_EQ(XRC_OK, OrreryP11ReadObject(&t.session, &r));
  EXPECT_NE(0u, r.handle);
  auto *v = static_cast<XP11CertValue *>(r.value);
  ASSERT_NE(nullptr, v);
  EXPECT_EQ(read_file(t.file("k1.cert.der")), bytes_of(v->value));
  EXPECT_EQ("a1b2", hex_of(v->id));
  EXPECT_EQ(bytes_of(v->subject), bytes_of(v->issuer));  // self-signed
  // CKA_SERIAL_NUMBER is the DER INTEGER of the serial openssl shows.
  std::string serial = hex_digits(must_run("openssl x509 -inform DER -noout -serial -in '" +
                                           t.file("k1.cert.der") + "' | cut -d= -f2"));
  ASSERT_GT(v->serial.length, 2u);
  std::string body = hex_of(v->serial).substr(4);
  EXPECT_EQ(serial, body.substr(body.size() - serial.size()));
}

TEST(TokenReaders, ModulusAndExponentMatchOpenssl) {
  TokenObjects t;
  t.place_rsa("k1", "01");
  t.load();
  std::string modulus = hex_digits(
      must_run("openssl rsa -noout -modulus -in '" + t.file("k1.key.pem") + "' | cut -d= -f2"));
  XP11ObjectRecord priv = record_of(XP11_KIND_RSA_PRIVATE, "k1", 1);
  XP11ObjectRecord pub = record_of(XP11_KIND_RSA_PUBLIC, "k1");
  Released r1{&priv}, r2{&pub};
  ASSERT_EQ(XRC_OK, OrreryP11ReadObject(&t.session, &priv));
  ASSERT_EQ(XRC_OK, OrreryP11ReadObject(&t.session, &pub));
  auto *pv = static_cast<XP11RsaPrivateValue *>(priv.value);
  auto *uv = static_cast<XP11RsaPublicValue *>(pub.value);
  EXPECT_EQ(modulus, hex_of(pv->modulus));
  EXPECT_EQ(modulus, hex_of(uv->modulus));
  EXPECT_EQ("010001", hex_of(pv->publicExponent));
  EXPECT_EQ("01", hex_of(pv->id));
  EXPECT_EQ(nullptr, pv->privateExponent.data);  // readers fill the first three only
}

TEST(TokenReaders, ByIdentifier) {
  TokenObjects t;
  t.place_rsa("k1", "c0ffee");
  t.load();
  uint8_t id[] = {0xc0, 0xff, 0xee};
  XP11Value ident[1] = {{id, sizeof(id)}};
  XP11ObjectRecord cert = record_of(XP11_KIND_CERT, "");
  cert.value = ident;
  Released r1{&cert};
  ASSERT_EQ(XRC_OK, OrreryP11ReadCertObjectById(&t.session, &cert));
  EXPECT_NE(static_cast<void *>(ident), cert.value);  // the caller's record is not taken over
  EXPECT_EQ(read_file(t.file("k1.cert.der")),
            bytes_of(static_cast<XP11CertValue *>(cert.value)->value));

  XP11ObjectRecord key = record_of(XP11_KIND_RSA_PRIVATE, "", 1);
  key.value = ident;
  Released r2{&key};
  ASSERT_EQ(XRC_OK, OrreryP11ReadRSAPrivateKeyById(&t.session, &key));
  auto *kv = static_cast<XP11RsaPrivateValue *>(key.value);
  EXPECT_EQ(nullptr, kv->id.data);
  EXPECT_EQ("010001", hex_of(kv->publicExponent));

  // Without the identifier record the search is refused, not dereferenced.
  XP11ObjectRecord none = record_of(XP11_KIND_RSA_PRIVATE, "", 1);
  EXPECT_EQ(9006, OrreryP11ReadRSAPrivateKeyById(&t.session, &none));
  uint8_t other[] = {0x01};
  XP11Value wrong[1] = {{other, 1}};
  none.value = wrong;
  EXPECT_EQ(9100, OrreryP11ReadCertObjectById(&t.session, &none));
}

TEST(TokenReaders, ZeroModulusOnFirstReadIsReadAgainAfterASecond) {
  TokenObjects t;
  t.place_rsa("k1", "01");
  p11test_env("ZERO_MODULUS", "1");
  t.load();
  std::string modulus = hex_digits(
      must_run("openssl rsa -noout -modulus -in '" + t.file("k1.key.pem") + "' | cut -d= -f2"));
  uint8_t id[] = {0x01};
  XP11Value ident[1] = {{id, 1}};
  XP11ObjectRecord key = record_of(XP11_KIND_RSA_PRIVATE, "", 1);
  key.value = ident;
  Released rel{&key};
  long before = p11test_count("calls:C_GetAttributeValue");
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(XRC_OK, OrreryP11ReadRSAPrivateKeyById(&t.session, &key));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_EQ(3, p11test_count("calls:C_GetAttributeValue") - before);
  EXPECT_EQ(modulus, hex_of(static_cast<XP11RsaPrivateValue *>(key.value)->modulus));
}

TEST(TokenReaders, HandleIsUsedWithoutSearchExceptForSecretKeys) {
  TokenObjects t;
  t.place_rsa("k1", "01");
  t.tool("--write-object '" + t.file("k1.cert.der") + "' --type data --label d1");
  t.tool("--keygen --key-type AES:16 --label a1 --id 02");
  t.load();
  XP11ObjectRecord d = record_of(XP11_KIND_DATA, "d1");
  ASSERT_EQ(XRC_OK, OrreryP11ReadObject(&t.session, &d));
  CK_OBJECT_HANDLE h = d.handle;
  OrreryP11FreeObjectRecord(&d);
  d.handle = h;
  std::strcpy(d.label, "no such label");
  long before = p11test_count("calls:C_FindObjectsInit");
  ASSERT_EQ(XRC_OK, OrreryP11ReadObject(&t.session, &d));
  EXPECT_EQ(0, p11test_count("calls:C_FindObjectsInit") - before);
  EXPECT_EQ(read_file(t.file("k1.cert.der")),
            bytes_of(static_cast<XP11DataValue *>(d.value)->value));
  OrreryP11FreeObjectRecord(&d);

  XP11ObjectRecord s = record_of(XP11_KIND_AES, "a1");
  s.handle = h;  // a secret-key reader always searches by label
  ASSERT_EQ(XRC_OK, OrreryP11ReadObject(&t.session, &s));
  EXPECT_NE(h, s.handle);
  EXPECT_EQ(1, p11test_count("calls:C_FindObjectsInit") - before);
  OrreryP11FreeObjectRecord(&s);
}

TEST(TokenReaders, SecretKeys) {
  TokenObjects t;
  t.must_write_key("aes.bin", 16, "AES:16", "a2", "03");
  t.must_write_key("des3.bin", 24, "DES3:24", "d3", "05");
  t.tool("--keygen --key-type AES:16 --label sens --id 04");  // value stays on the token
  t.load();
  struct {
    const char *name;
    uint32_t kind;
    const char *label, *file, *id;
  } cases[] = {
      {"aes", XP11_KIND_AES, "a2", "aes.bin", "03"},
      {"des3", XP11_KIND_DES3, "d3", "des3.bin", "05"},
      {"des-record-names-aes", XP11_KIND_DES, "a2", "aes.bin", "03"},
      {"sensitive", XP11_KIND_AES, "sens", nullptr, "04"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    XP11ObjectRecord r = record_of(c.kind, c.label);
    ASSERT_EQ(XRC_OK, OrreryP11ReadObject(&t.session, &r));
    auto *v = static_cast<XP11SecretValue *>(r.value);
    EXPECT_EQ(c.id, hex_of(v->id));
    EXPECT_NE(0u, r.handle);
    if (c.file) {
      EXPECT_EQ(read_file(t.file(c.file)), bytes_of(v->value));
    } else {
      EXPECT_TRUE(v->value.data == nullptr && v->value.length == 0);
    }
    OrreryP11FreeObjectRecord(&r);
  }
}

TEST(TokenReaders, Rc4KeysThroughTheTestModule) {
  TokenObjects t;
  t.tool("--keygen --key-type GENERIC:16 --label rc4 --id 06 --extractable");
  std::string value =
      t.tool("--read-object --type secrkey --label rc4 -o '" + t.file("rc4.bin") + "'");
  p11test_env("KEYTYPE_RC4", "1");
  t.load();
  XP11ObjectRecord r = record_of(XP11_KIND_RC4, "rc4");
  ASSERT_EQ(XRC_OK, OrreryP11ReadObject(&t.session, &r));
  EXPECT_EQ(read_file(t.file("rc4.bin")), bytes_of(static_cast<XP11SecretValue *>(r.value)->value));
  OrreryP11FreeObjectRecord(&r);

  // An RC4 object without CKA_VALUE_LEN cannot be read.
  p11test_setting("ATTR_MISSING", "0x161");
  r = record_of(XP11_KIND_RC4, "rc4");
  EXPECT_EQ(9012, OrreryP11ReadObject(&t.session, &r));
  EXPECT_EQ(0u, r.handle);
  EXPECT_EQ(nullptr, r.value);
}

TEST(TokenReaders, FailuresLeaveNoKindRecordAndNoHandle) {
  TokenObjects t;
  t.place_rsa("k1", "01");
  t.place_rsa("k2", "02");
  t.tool("--write-object '" + t.file("k1.cert.der") + "' --type data --label twice");
  t.tool("--write-object '" + t.file("k2.cert.der") + "' --type data --label twice");
  t.tool("--write-object '" + t.file("k2.cert.der") + "' --type data --label once");
  t.load();
  struct {
    const char *name;
    const char *setting, *value, *reset;  // test-module setting for this case
    uint32_t kind;
    const char *label;
    int32_t want;
  } cases[] = {
      {"no-issuer", "ATTR_MISSING", "0x81", "-1", XP11_KIND_CERT, "k1", 9012},
      {"length-unavailable", "LEN_VALUE", "0xffffffffffffffff", nullptr, XP11_KIND_DATA, "once",
       9004},
      {"length-beyond-32-bits", "LEN_VALUE", "0x200000000", nullptr, XP11_KIND_CERT, "k2", 9004},
      {"not-found", nullptr, nullptr, nullptr, XP11_KIND_CERT, "nobody", 9100},
      {"kind-0", nullptr, nullptr, nullptr, 0, "k1", 9023},
      {"kind-53", nullptr, nullptr, nullptr, 53, "k1", 9023},
      {"search-session-invalid", "RV_C_FindObjectsInit", "0xB3", "0", XP11_KIND_CERT, "k1", 9046},
      {"several", nullptr, nullptr, nullptr, XP11_KIND_DATA, "twice", 9102},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    bool length = c.setting && std::strcmp(c.setting, "LEN_VALUE") == 0;
    p11test_setting("LEN_ATTR", length ? "0x11" : "-1");  // CKA_VALUE
    if (c.setting) p11test_setting(c.setting, c.value);
    XP11ObjectRecord r = record_of(c.kind, c.label);
    EXPECT_EQ(c.want, OrreryP11ReadObject(&t.session, &r));
    EXPECT_EQ(0u, r.handle);
    EXPECT_EQ(nullptr, r.value);
    if (c.reset) p11test_setting(c.setting, c.reset);
  }
}

TEST(TokenReaders, PrivateObjectsNeedAUserLogin) {
  TokenObjects t;
  t.place_rsa("k1", "01");
  t.load(true, false);
  XP11ObjectRecord r = record_of(XP11_KIND_RSA_PRIVATE, "k1", 1);
  long before = p11test_count("calls:C_FindObjectsInit");
  EXPECT_EQ(9063, OrreryP11ReadObject(&t.session, &r));
  EXPECT_EQ(9063, OrreryP11ReadRSAPrivateKey(&t.session, &r));
  EXPECT_EQ(0, p11test_count("calls:C_FindObjectsInit") - before);
  // The public key reads without a login.
  XP11ObjectRecord pub = record_of(XP11_KIND_RSA_PUBLIC, "k1");
  EXPECT_EQ(XRC_OK, OrreryP11ReadObject(&t.session, &pub));
  OrreryP11FreeObjectRecord(&pub);
  // A closed session has no table.
  ASSERT_EQ(XRC_OK, OrreryP11CloseSession(&t.session));
  EXPECT_EQ(9111, OrreryP11ReadObject(&t.session, &pub));
}

TEST(TokenReaders, EmptyAttributeHasAnAllocatedBufferOfLengthZero) {
  TokenObjects t;
  t.place_rsa("k1", "01");
  t.tool("--write-object '" + t.file("k1.cert.der") + "' --type cert --label noid");
  t.load();
  XP11ObjectRecord r = record_of(XP11_KIND_CERT, "noid");
  ASSERT_EQ(XRC_OK, OrreryP11ReadObject(&t.session, &r));
  auto *v = static_cast<XP11CertValue *>(r.value);
  EXPECT_EQ(0u, v->id.length);
  EXPECT_NE(nullptr, v->id.data);
  OrreryP11FreeObjectRecord(&r);
}
