// Writing engine certificates and keys to SoftHSM2, PFX import, generated
// pairs, deletion and the GPKI lookup, with pkcs11-tool as the oracle.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <string>

#include "jni/glue/token_keys.h"
#include "jni/glue/token_write.h"
#include "pki/keys.h"
#include "token/objects_fixture.h"

using namespace kvtest;

namespace {

struct Write : ::testing::Test {
  TokenObjects t;
  void SetUp() override { t.load(); }

  XHandle *decode(int type, const std::string &path, uint32_t format = 0) {
    bytes d = read_file(path);
    XHandle *h = nullptr;
    EXPECT_EQ(XRC_OK, zmxCryptDecodeObject(&h, type, d.data(), static_cast<uint32_t>(d.size()),
                                           format, nullptr));
    return h;
  }
  std::string objects() { return t.tool("--list-objects"); }
};

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

}  // namespace

TEST_F(Write, CertificatesAndKeysUnderOneLabelAndId) {
  t.place_rsa("src", "01");  // files only matter here
  must_run("openssl req -x509 -key " + t.file("src.key.pem") +
           " -subj /CN=written -days 3 -out " + t.file("w.pem"));
  XHandle *cert = decode(XH_CERT, t.file("w.pem"), XFMT_TEXT_IN);
  XHandle *key = decode(XH_PRIVATE_KEY, t.file("src.key.der"));
  ASSERT_EQ(XRC_OK, zmxP11WritePrivateKey(&t.session, key, "mine", "ab", 0));
  ASSERT_EQ(XRC_OK, zmxP11WriteCertificate(&t.session, cert, "mine", "ab", 0));
  EXPECT_EQ(XRC_P11_EXISTS, zmxP11WriteCertificate(&t.session, cert, "mine", "ab", 0));
  ASSERT_EQ(XRC_OK, zmxP11WriteCertificate(&t.session, cert, "noid", nullptr, 0));
  std::string listed = objects();
  EXPECT_EQ(3u, count_of(listed, "ID:         6162"));  // private, public, certificate
  // The written key signs for pkcs11-tool; openssl checks it.
  write_file(t.file("m"), std::string("m"));
  t.tool("--sign -m SHA256-RSA-PKCS --label mine -i " + t.file("m") + " -o " + t.file("sig"));
  must_run("openssl dgst -sha256 -verify " + t.file("src.pub.pem") + " -signature " +
           t.file("sig") + " " + t.file("m"));
  // Found again by the lookups: by label, and by the identifier in hexadecimal.
  XHandle *byId = nullptr;
  ASSERT_EQ(XRC_OK, zmxP11GetPrivateKey(&t.session, "6162", XP11_BY_ID, &byId));
  zmxCryptFreeHandle(byId);

  XHandle *pub = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptPrivateKeyGetPublicKey(key, &pub));
  EXPECT_EQ(XRC_WRONG_TYPE, zmxP11WritePrivateKey(&t.session, pub, "x", "1", 0));
  EXPECT_EQ(XRC_OK, zmxP11WritePublicKey(&t.session, pub, "pubonly", nullptr, 0));
  std::string longLabel(256, 'L');
  EXPECT_EQ(XRC_BAD_ARG, zmxP11WriteCertificate(&t.session, cert, longLabel.c_str(), nullptr, 0));
  EXPECT_EQ(XRC_BAD_ARG, zmxP11GetCertificate(&t.session, longLabel.c_str(), 0, &byId));
  EXPECT_EQ(XRC_BAD_ARG, zmxP11WriteCertificate(&t.session, cert, nullptr, nullptr, 0));
  EXPECT_EQ(XRC_WRONG_TYPE, zmxP11WriteCertificate(&t.session, key, "k", nullptr, 0));
  for (XHandle *h : {cert, key, pub}) zmxCryptFreeHandle(h);
}

TEST_F(Write, TextPkcs7AndPfxImports) {
  t.place_rsa("src", "01");
  std::string k = t.file("src.key.pem");
  must_run("openssl req -x509 -key " + k + " -subj /CN=imported -days 3 -out " + t.file("c.pem"));
  std::string pem = text_of(read_file(t.file("c.pem")));
  EXPECT_EQ(XRC_OK, zmxP11WriteX509Cert(&t.session, pem.c_str(), "text", nullptr, 0));
  EXPECT_EQ(XRC_BAD_ARG, zmxP11WriteX509Cert(&t.session, "", "text", nullptr, 0));
  must_run("openssl crl2pkcs7 -nocrl -certfile " + t.file("c.pem") + " -out " + t.file("c.p7"));
  std::string p7 = text_of(read_file(t.file("c.p7")));
  EXPECT_EQ(XRC_OK, zmxP11WriteP7Cert(&t.session, p7.c_str(), "from p7", nullptr, 0));

  must_run("openssl pkcs12 -export -inkey " + k + " -in " + t.file("c.pem") +
           " -passout pass:pw -out " + t.file("p.p12"));
  bytes pfx = read_file(t.file("p.p12"));
  auto n = static_cast<uint32_t>(pfx.size());
  EXPECT_EQ(XRC_PFX_MAC, zmxP11WritePFX(&t.session, pfx.data(), n, "wrong", "pfx", "id", 0));
  EXPECT_EQ(0u, count_of(objects(), "label:      pfx"));
  ASSERT_EQ(XRC_OK, zmxP11WritePFX(&t.session, pfx.data(), n, "pw", "pfx", "id", 0));
  std::string listed = objects();
  EXPECT_EQ(3u, count_of(listed, "label:      pfx"));
  EXPECT_EQ(3u, count_of(listed, "ID:         6964"));
}

TEST_F(Write, GeneratedPairsAndDeletion) {
  XHandle *key = nullptr;
  ASSERT_EQ(XRC_OK, zmxP11GenerateKeyPair(&t.session, "pair", nullptr, "pair", "A", 1024, 0, &key));
  // The default identifier, in hexadecimal, finds the private key.
  std::string hexDefault;
  for (const char *c = kXP11DefaultId; *c; c++) {
    char b[3];
    std::snprintf(b, sizeof(b), "%02x", static_cast<unsigned char>(*c));
    hexDefault += b;
  }
  XHandle *again = nullptr;
  ASSERT_EQ(XRC_OK, zmxP11GetPrivateKey(&t.session, hexDefault.c_str(), XP11_BY_ID, &again));
  XHandle *pub = nullptr;
  ASSERT_EQ(XRC_OK, zmxP11GetPublicKey(&t.session, "pair", &pub));
  const uint8_t d[20] = {};
  XBlob sig = {0, nullptr};
  EXPECT_EQ(XRC_OK, zmxCryptPureSign(key, d, 20, 0x20000, &sig));
  zmxCryptFreeBlob(&sig);
  XHandle *none = nullptr;
  EXPECT_EQ(XRC_P11_EXISTS, zmxP11GenerateKeyPair(&t.session, "pair", "x", "other", "y", 1024, 0, &none));
  // The key behind a handle is deleted; the handle stays to be released.
  EXPECT_EQ(XRC_OK, zmxP11DeleteKey(&t.session, key));
  EXPECT_EQ(XRC_P11_NOT_FOUND, zmxP11GetPrivateKey(&t.session, "pair", 0, &none));
  XHandle *soft = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptPrivateKeyGetPublicKey(again, &soft));  // a software key
  EXPECT_EQ(XRC_WRONG_TYPE, zmxP11DeleteKey(&t.session, soft));
  for (XHandle *h : {key, again, pub, soft}) zmxCryptFreeHandle(h);

  for (int i = 0; i < 3; i++) {
    write_file(t.file("d"), std::string("data ") + std::to_string(i));
    t.tool("--write-object " + t.file("d") + " --type data --label A");
  }
  EXPECT_EQ(XRC_BAD_HEX, zmxP11DeleteObject(&t.session, "414", XP11_KIND_DATA, 0, XP11_BY_ID));
  EXPECT_EQ(XRC_OK, zmxP11DeleteObject(&t.session, "41", XP11_KIND_DATA, 0, XP11_BY_ID));
  EXPECT_EQ(0u, count_of(objects(), "label:      A\n"));
  EXPECT_EQ(XRC_P11_NOT_FOUND, zmxP11DeleteObject(&t.session, "A", XP11_KIND_DATA, 0, 0));
  EXPECT_EQ(XRC_OK, zmxP11DeleteObject(&t.session, "pair", XP11_KIND_RSA_PUBLIC, 0, 0));
}

TEST_F(Write, GpkiPicksByKeyUsageAndLatestNotAfter) {
  XHandle *h = nullptr;
  EXPECT_EQ(XRC_GPKI_NONE, zmxP11GpkiGetCertificate(&t.session, 0x80, &h));
  struct cert {
    const char *name, *usage, *days, *id;
  } kCerts[] = {{"sign-early", "digitalSignature", "10", "01"},
                {"sign-late", "digitalSignature", "40", "02"},
                {"enc-latest", "keyEncipherment", "90", "03"},
                {"no-usage", "", "900", "04"}};
  for (const auto &c : kCerts) {
    std::string k = t.file(std::string(c.name) + ".key");
    must_run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + k +
             " 2>/dev/null");
    std::string ext = *c.usage ? std::string(" -addext keyUsage=") + c.usage : "";
    must_run("openssl req -x509 -key " + k + " -subj /CN=" + c.name + ext + " -days " + c.days +
             " -outform DER -out " + t.file(std::string(c.name) + ".der"));
    must_run("openssl rsa -in " + k + " -outform DER -out " + k + ".der 2>/dev/null");
    t.tool("--write-object " + t.file(std::string(c.name) + ".der") + " --type cert --label " +
           c.name + " --id " + c.id);
    t.tool("--write-object " + k + ".der --type privkey --label " + c.name + " --id " + c.id);
  }
  auto subject = [](XHandle *x) {
    char buf[128];
    X509_NAME_oneline(X509_get_subject_name(static_cast<X509 *>(x->object)), buf, sizeof(buf));
    return std::string(buf);
  };
  ASSERT_EQ(XRC_OK, zmxP11GpkiGetCertificate(&t.session, 0x80, &h));
  EXPECT_EQ("/CN=sign-late", subject(h));
  zmxCryptFreeHandle(h);
  ASSERT_EQ(XRC_OK, zmxP11GpkiGetCertificate(&t.session, 0, &h));
  EXPECT_EQ("/CN=enc-latest", subject(h));  // the one without keyUsage never qualifies
  zmxCryptFreeHandle(h);
  XHandle *key = nullptr;
  ASSERT_EQ(XRC_OK, zmxP11GpkiGetPrivateKey(&t.session, 0x20, &key));
  EXPECT_EQ(&t.session, zmxP11TokenKeySession(key));
  zmxCryptFreeHandle(key);
  EXPECT_EQ(XRC_GPKI_NONE, zmxP11GpkiGetCertificate(&t.session, 0x04, &h));
  // A module whose searches ignore the class lists a data object too: only
  // certificate records are read as certificates.
  t.tool("--write-object " + t.file("enc-latest.der") + " --type data --label data");
  p11test_setting("FIND_ANY_CLASS", "1");
  ASSERT_EQ(XRC_OK, zmxP11GpkiGetCertificate(&t.session, 0x80, &h));
  EXPECT_EQ("/CN=sign-late", subject(h));
  zmxCryptFreeHandle(h);
  p11test_setting("FIND_ANY_CLASS", "0");
  // "cert1" answers a signing mask whatever its key usage.
  t.tool("--write-object " + t.file("no-usage.der") + " --type cert --label cert1 --id 04");
  ASSERT_EQ(XRC_OK, zmxP11GpkiGetCertificate(&t.session, 0x80, &h));
  EXPECT_EQ("/CN=no-usage", subject(h));
  zmxCryptFreeHandle(h);
  ASSERT_EQ(XRC_OK, zmxP11GpkiGetPrivateKey(&t.session, 0x80, &key));
  zmxCryptFreeHandle(key);
}
