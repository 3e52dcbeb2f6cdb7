// Object writers and key generation on SoftHSM2 (through the test module,
// which keeps the templates it was handed), with pkcs11-tool as the oracle.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <map>

#include "objects_fixture.h"
#include "token/readers.h"
#include "token/writers.h"

using namespace kvtest;

namespace {

// Writes and generates objects, then checks the return code, the attribute template the test
// module kept for the call, and the object as read back or as pkcs11-tool lists and uses it. Input
// goes from byte vectors through borrowed pointers into a record, so the vectors must outlive the
// call. A later call of the same function replaces the template the checks see, so each is fetched
// right after its call. The module's call counters show which refusals come before it is reached.
struct entry {
  unsigned long type, length, value;
};

// Asks the module through dlsym, with three parallel arrays of up to 64 attributes. For a call
// that takes two templates, which picks one: with C_GenerateKeyPair 0 is the public key's and 1
// the private key's. A missing symbol gives n = -1 and so an empty vector.
std::vector<entry> last_template(const char *fn, int which = 0) {
  auto get = reinterpret_cast<long (*)(const char *, int, unsigned long *, unsigned long *,
                                       unsigned long *, long)>(
      dlsym(p11test_handle(), "p11test_template"));
  unsigned long t[64], l[64], v[64];
  long n = get ? get(fn, which, t, l, v, 64) : -1;
  std::vector<entry> out;
  for (long i = 0; i < n; i++) out.push_back({t[i], l[i], v[i]});
  return out;
}

// The result points into the caller's vector, which must stay alive and unchanged while it is
// used. Null means the attribute was left out, which the tests tell apart from one present with
// value 0.
const entry *find(const std::vector<entry> &t, unsigned long type) {
  for (const auto &e : t)
    if (e.type == type) return &e;
  return nullptr;
}

// Kind records that point at the test's own bytes.
struct Secret {
  // These vectors own the bytes that v points to, and r points to v. A copied Secret would still
  // point into the original, so it is used in place.
  bytes id, value;
  XP11SecretValue v{};
  XP11ObjectRecord r;
  Secret(uint32_t kind, const std::string &label, bytes key, uint8_t priv = 0)
      : id(bytes_of("id-" + label)), value(std::move(key)), r(record_of(kind, label, priv)) {
    v.id = {id.data(), static_cast<uint32_t>(id.size())};
    v.value = {value.data(), static_cast<uint32_t>(value.size())};
    r.value = &v;
  }
};

XP11Value val(bytes &b) { return {b.data(), static_cast<uint32_t>(b.size())}; }

struct Writers : ::testing::Test {
  TokenObjects t;
  void SetUp() override { t.load(); }
  xrc write(XP11ObjectRecord *r, uint32_t flags = 0) {
    return OrreryP11WriteObject(&t.session, r, flags);
  }
};

}  // namespace

TEST_F(Writers, SecretTemplatesFollowTheFlags) {
  // The entry counts follow from the flags. 0xF0000 leaves out all four optional attributes,
  // giving 11 for DES3; RC4 adds CKA_VALUE_LEN for 12. 0x1000 | 0x20000 drops only unwrap, so 11 +
  // 3 = 14, and 0xF000 keeps all four, so 11 + 4 = 15.
  static const struct {
    const char *name;
    uint32_t kind, flags;
    size_t entries;
    int wrap, unwrap, sensitive, extractable;  // -1: left out
  } kCases[] = {
      {"all left out", XP11_KIND_DES3, 0xF0000, 11, -1, -1, -1, -1},
      {"rc4 all left out", XP11_KIND_RC4, 0xF0000, 12, -1, -1, -1, -1},
      {"wrap, no unwrap", XP11_KIND_DES3, 0x1000 | 0x20000, 14, 1, -1, 0, 0},
      {"every value", XP11_KIND_DES2, 0xF000, 15, 1, 1, 1, 1},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    // The case name doubles as the label, so the two DES3 writes do not collide.
    Secret k(c.kind, c.name, bytes(c.kind == XP11_KIND_DES2 ? 16 : 24, 0x5A));
    (void)write(&k.r, c.flags);  // SoftHSM2 may refuse RC4: the template is what counts
    auto tm = last_template("C_CreateObject");
    ASSERT_EQ(c.entries, tm.size());
    const unsigned long types[] = {CKA_WRAP, CKA_UNWRAP, CKA_SENSITIVE, CKA_EXTRACTABLE};
    const int want[] = {c.wrap, c.unwrap, c.sensitive, c.extractable};
    for (int i = 0; i < 4; i++) {
      const entry *e = find(tm, types[i]);
      if (want[i] < 0)
        EXPECT_EQ(nullptr, e) << types[i];
      else
        EXPECT_TRUE(e && e->length == 1 && e->value == static_cast<unsigned long>(want[i]))
            << types[i];
    }
    if (c.kind == XP11_KIND_RC4) {
      EXPECT_EQ(24u, find(tm, CKA_VALUE_LEN)->value);
    }
  }
}

TEST_F(Writers, EveryKindLandsOnTheTokenAndReadsBack) {
  std::string key = t.file("k.pem"), cert = t.file("c.der");
  must_run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + key +
           " 2>/dev/null");
  must_run("openssl req -x509 -new -key " + key + " -subj /CN=written -days 2 -outform DER -out " +
           cert);
  // RSA components as openssl prints them.
  std::map<std::string, bytes> comp;
  // In this output a heading starts in the first column and the hex bytes of its number follow on
  // indented lines, so name holds the component that those lines add to.
  std::string text = must_run("openssl rsa -in " + key + " -noout -text 2>/dev/null");
  std::string name;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (line.empty()) continue;
    if (line[0] != ' ') {
      name = line.substr(0, line.find(':'));
      // The public exponent is printed in decimal on its heading line. It is split into three
      // big-endian bytes: 65537 becomes 01 00 01.
      if (name.rfind("publicExponent", 0) == 0) {
        unsigned long e = std::stoul(line.substr(line.find(' ') + 1));
        comp["publicExponent"] = {static_cast<uint8_t>(e >> 16), static_cast<uint8_t>(e >> 8),
                                  static_cast<uint8_t>(e)};
      }
      continue;
    }
    for (size_t i = 0; i + 1 < line.size(); i++)
      if (isxdigit(line[i]) && isxdigit(line[i + 1])) {
        comp[name].push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
        i += 2;
      }
  }
  // openssl prints a 00 byte before a number whose top bit is set. Dropping it takes the 1024-bit
  // modulus from 129 bytes to 128.
  for (auto &kv : comp)
    if (kv.first != "publicExponent" && kv.second.size() > 1 && kv.second[0] == 0)
      kv.second.erase(kv.second.begin());
  bytes id = bytes_of("K1"), der = read_file(cert);
  // The values point into id and the vectors in comp, so neither may change while priv is in use.
  XP11RsaPrivateValue pv{val(id), val(comp["modulus"]), val(comp["publicExponent"]),
                         val(comp["privateExponent"]), val(comp["prime1"]), val(comp["prime2"]),
                         val(comp["exponent1"]), val(comp["exponent2"]), val(comp["coefficient"])};
  XP11ObjectRecord priv = record_of(XP11_KIND_RSA_PRIVATE, "written", 1);
  priv.value = &pv;
  ASSERT_EQ(XRC_OK, write(&priv, XP11_SENSITIVE));
  EXPECT_EQ(19u, last_template("C_CreateObject").size());
  EXPECT_EQ(XRC_P11_EXISTS, write(&priv, XP11_SENSITIVE));

  // A certificate under the same label does not clash with the key.
  const unsigned char *p = der.data();
  X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  unsigned char *subj = nullptr;
  // With subj null, i2d_X509_NAME allocates the buffer. cv.subject borrows it, so it is freed only
  // after the write.
  int sn = i2d_X509_NAME(X509_get_subject_name(x), &subj);
  XP11CertValue cv{};
  cv.subject = {subj, static_cast<uint32_t>(sn)};
  cv.value = val(der);
  cv.id = val(id);
  XP11ObjectRecord c = record_of(XP11_KIND_CERT, "written");
  c.value = &cv;
  ASSERT_EQ(XRC_OK, write(&c));
  auto ct = last_template("C_CreateObject");
  ASSERT_EQ(8u, ct.size());
  EXPECT_EQ(static_cast<unsigned long>(CKA_ID), ct[7].type);
  OPENSSL_free(subj);
  X509_free(x);

  // The public object gets CKA_PRIVATE 0 although priv is flagged private. The second call below
  // finds its label taken.
  ASSERT_EQ(XRC_OK, OrreryP11WritePublicFromPrivate(&t.session, &priv));
  auto pt = last_template("C_CreateObject");
  ASSERT_EQ(12u, pt.size());
  EXPECT_EQ(0u, find(pt, CKA_PRIVATE)->value);
  EXPECT_EQ(1u, find(pt, CKA_WRAP)->value);
  EXPECT_EQ(XRC_P11_EXISTS, OrreryP11WritePublicFromPrivate(&t.session, &priv));

  bytes data = bytes_of("data object bytes");
  XP11DataValue dv{val(data)};
  XP11ObjectRecord d = record_of(XP11_KIND_DATA, "written");
  d.value = &dv;
  ASSERT_EQ(XRC_OK, write(&d));
  auto dt = last_template("C_CreateObject");
  const entry *app = find(dt, CKA_APPLICATION);
  ASSERT_NE(nullptr, app);
  EXPECT_EQ(11u, app->length);

  std::string listed = t.tool("--list-objects");
  EXPECT_NE(std::string::npos, listed.find("Private Key Object; RSA"));
  EXPECT_NE(std::string::npos, listed.find("Public Key Object; RSA 1024 bits"));
  EXPECT_NE(std::string::npos, listed.find("Certificate Object; type = X.509 cert"));
  EXPECT_NE(std::string::npos, listed.find("Data object"));
  EXPECT_NE(std::string::npos, listed.find("Orrery-P11"));
  // The key signs for pkcs11-tool; openssl checks it with the certificate's key.
  write_file(t.file("m"), std::string("message"));
  // A good signature shows that the private components reached the token intact, without reading
  // the sensitive key back.
  t.tool("--sign -m SHA256-RSA-PKCS --label written -i " + t.file("m") + " -o " + t.file("sig"));
  must_run("openssl x509 -inform DER -in " + cert + " -pubkey -noout > " + t.file("pub.pem"));
  must_run("openssl dgst -sha256 -verify " + t.file("pub.pem") + " -signature " + t.file("sig") +
           " " + t.file("m"));
  XP11ObjectRecord back = record_of(XP11_KIND_CERT, "written");
  ASSERT_EQ(XRC_OK, OrreryP11ReadCertObject(&t.session, &back));
  EXPECT_EQ(der, bytes_of(static_cast<XP11CertValue *>(back.value)->value));
  OrreryP11FreeObjectRecord(&back);
}

TEST_F(Writers, DispatchParityAndSessionState) {
  // Counted to show that the three refusals below come before the module's C_CreateObject. The
  // secret-key writer refuses a data record, a kind the general writer takes.
  long before = p11test_count("calls:C_CreateObject");
  Secret aes(XP11_KIND_AES, "aes", bytes(32, 1));
  EXPECT_EQ(9023, write(&aes.r));
  EXPECT_EQ(9023, OrreryP11WriteSecretKey(&t.session, &aes.r, 0));
  XP11DataValue dv{};
  XP11ObjectRecord d = record_of(XP11_KIND_DATA, "d");
  d.value = &dv;
  EXPECT_EQ(9023, OrreryP11WriteSecretKey(&t.session, &d, 0));
  EXPECT_EQ(before, p11test_count("calls:C_CreateObject"));

  // Zero bytes have even parity, so the writer sets the low bit and 00 becomes 01. It does this in
  // the caller's buffer, which is why des.value itself changes.
  Secret des(XP11_KIND_DES, "parity", bytes(8, 0x00));
  ASSERT_EQ(XRC_OK, write(&des.r, XP11_EXTRACTABLE));
  EXPECT_EQ(bytes(8, 0x01), des.value);
  // Parity is fixed even though the label is taken. 03 has two bits set and becomes 02, 00 becomes
  // 01 and FF becomes FE; bytes with an odd count, such as 7F with seven, stay.
  Secret again(XP11_KIND_DES, "parity", bytes{0x03, 0x02, 0x01, 0x00, 0xFE, 0xFF, 0x80, 0x7F});
  EXPECT_EQ(XRC_P11_EXISTS, write(&again.r, XP11_EXTRACTABLE));
  EXPECT_EQ((bytes{0x02, 0x02, 0x01, 0x01, 0xFE, 0xFE, 0x80, 0x7F}), again.value);
  // The token still holds the first key: the refused write replaced nothing.
  XP11ObjectRecord back = record_of(XP11_KIND_DES, "parity");
  ASSERT_EQ(XRC_OK, OrreryP11ReadSecretKey(&t.session, &back));
  EXPECT_EQ(bytes(8, 0x01), bytes_of(static_cast<XP11SecretValue *>(back.value)->value));
  OrreryP11FreeObjectRecord(&back);

  ASSERT_EQ(XRC_OK, OrreryP11Logout(&t.session));
  XP11RsaPrivateValue pv{};
  XP11ObjectRecord priv = record_of(XP11_KIND_RSA_PRIVATE, "nologin", 1);
  priv.value = &pv;
  EXPECT_EQ(9063, write(&priv));
  XP11SessionContext closed = {};
  EXPECT_EQ(XRC_P11_NO_TABLE, OrreryP11WriteObject(&closed, &des.r, 0));
}

TEST_F(Writers, GeneratedKeysAndTheirTemplates) {
  bytes pid = bytes_of("pair"), kid = bytes_of("pair");
  XP11RsaPublicValue pub{};
  pub.id = val(pid);
  // 2048 bits give the 256 modulus bytes checked below. The exponent is left empty, yet the
  // generated key reads back with 65537, the bytes 01 00 01.
  pub.modulusBits = 2048;
  XP11RsaPrivateValue priv{};
  priv.id = val(kid);
  XP11ObjectRecord pr = record_of(XP11_KIND_RSA_PUBLIC, "pair"),
                   kr = record_of(XP11_KIND_RSA_PRIVATE, "pair", 1);
  pr.value = &pub;
  kr.value = &priv;
  ASSERT_EQ(XRC_OK, OrreryP11GenerateKeyPair(&t.session, &pr, &kr, 0xF0000));
  EXPECT_EQ(9u, last_template("C_GenerateKeyPair", 0).size());
  EXPECT_EQ(7u, last_template("C_GenerateKeyPair", 1).size());
  XP11ObjectRecord back = record_of(XP11_KIND_RSA_PUBLIC, "pair");
  ASSERT_EQ(XRC_OK, OrreryP11ReadRSAPublicKey(&t.session, &back));
  auto *bv = static_cast<XP11RsaPublicValue *>(back.value);
  EXPECT_EQ(256u, bv->modulus.length);
  EXPECT_EQ((bytes{1, 0, 1}), bytes_of(bv->exponent));
  OrreryP11FreeObjectRecord(&back);

  // Public label taken, private free: both searched, nothing generated.
  long finds = p11test_count("calls:C_FindObjectsInit");
  long gens = p11test_count("calls:C_GenerateKeyPair");
  XP11ObjectRecord kr2 = record_of(XP11_KIND_RSA_PRIVATE, "other", 1);
  kr2.value = &priv;
  EXPECT_EQ(XRC_P11_EXISTS, OrreryP11GenerateKeyPair(&t.session, &pr, &kr2, 0));
  EXPECT_EQ(finds + 2, p11test_count("calls:C_FindObjectsInit"));
  EXPECT_EQ(gens, p11test_count("calls:C_GenerateKeyPair"));
  // The records are swapped: a private record in the public key's place is refused by its kind.
  EXPECT_EQ(9023, OrreryP11GenerateKeyPair(&t.session, &kr2, &pr, 0));

  // A refused first attempt is retried once with fixed flag values.
  XP11ObjectRecord pr3 = record_of(XP11_KIND_RSA_PUBLIC, "retry"),
                   kr3 = record_of(XP11_KIND_RSA_PRIVATE, "retry", 1);
  pr3.value = &pub;
  kr3.value = &priv;
  // The module is set to answer 0x13, CKR_ATTRIBUTE_VALUE_INVALID, to one call, so the first
  // attempt fails and the second goes through.
  p11test_setting("RV_C_GenerateKeyPair", "0x13");
  p11test_setting("RV_C_GenerateKeyPair_TIMES", "1");
  ASSERT_EQ(XRC_OK, OrreryP11GenerateKeyPair(&t.session, &pr3, &kr3, 0xF000));
  // 0xF000 asks for 1 in these attributes, so the zeros below can only come from the retry's own
  // template.
  auto k3 = last_template("C_GenerateKeyPair", 1);
  EXPECT_EQ(1u, find(k3, CKA_SENSITIVE)->value);
  EXPECT_EQ(0u, find(k3, CKA_UNWRAP)->value);
  EXPECT_EQ(0u, find(k3, CKA_EXTRACTABLE)->value);
  auto p3 = last_template("C_GenerateKeyPair", 0);
  EXPECT_EQ(0u, find(p3, CKA_WRAP)->value);
  XP11ObjectRecord pr4 = record_of(XP11_KIND_RSA_PUBLIC, "twice"),
                   kr4 = record_of(XP11_KIND_RSA_PRIVATE, "twice", 1);
  pr4.value = &pub;
  kr4.value = &priv;
  // A count of 0 makes the failure last, so the retry fails as well and the call returns 9013.
  p11test_setting("RV_C_GenerateKeyPair_TIMES", "0");
  EXPECT_EQ(9013, OrreryP11GenerateKeyPair(&t.session, &pr4, &kr4, 0));
  p11test_setting("RV_C_GenerateKeyPair", "0");

  // The four bytes given do not set the AES key's size: the template asks for 32. With flags of 0
  // CKA_WRAP is still 1 here, while the DES3 key below gets 0.
  Secret aes(XP11_KIND_AES, "gen-aes", bytes(4, 0));
  ASSERT_EQ(XRC_OK, OrreryP11GenerateSecretKey(&t.session, &aes.r, 0));
  auto at = last_template("C_GenerateKey");
  ASSERT_EQ(15u, at.size());
  EXPECT_EQ(32u, find(at, CKA_VALUE_LEN)->value);
  EXPECT_EQ(0u, find(at, CKA_SIGN)->value);
  EXPECT_EQ(1u, find(at, CKA_WRAP)->value);
  EXPECT_EQ(XRC_P11_EXISTS, OrreryP11GenerateSecretKey(&t.session, &aes.r, 0));

  Secret des3(XP11_KIND_DES3, "gen-des3", bytes());
  ASSERT_EQ(XRC_OK, OrreryP11GenerateSecretKey(&t.session, &des3.r, 0));
  auto dt = last_template("C_GenerateKey");
  EXPECT_EQ(12u, dt.size());
  for (unsigned long type : {CKA_WRAP, CKA_UNWRAP, CKA_SENSITIVE, CKA_EXTRACTABLE})
    EXPECT_EQ(0u, find(dt, type)->value) << type;
  EXPECT_NE(std::string::npos, t.tool("--list-objects --type secrkey").find("gen-des3"));

  // RC4 takes its length from the record's value, here 16 bytes. The module keeps the template
  // even though the generation fails, so it can still be checked.
  Secret rc4(XP11_KIND_RC4, "gen-rc4", bytes(16, 0));
  EXPECT_EQ(9034, OrreryP11GenerateSecretKey(&t.session, &rc4.r, 0));  // SoftHSM2 has no RC4
  auto rt = last_template("C_GenerateKey");
  EXPECT_EQ(13u, rt.size());
  EXPECT_EQ(16u, find(rt, CKA_VALUE_LEN)->value);
  Secret other(XP11_KIND_CERT, "gen-cert", bytes());
  EXPECT_EQ(9023, OrreryP11GenerateSecretKey(&t.session, &other.r, 0));
}
