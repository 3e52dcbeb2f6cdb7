// Type tables and dispatchers: objects made by `openssl` decode from PEM and
// DER and encode back byte for byte; malformed input gives the type's code.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/testutil.h"
#include "pki/init.h"
#include "pki/pfx.h"
#include "pki/textcodec.h"
#include "pki/typecodec.h"
#include "pki/xhandle.h"

using kvtest::bytes;
using kvtest::must_run;

namespace {

struct Objects {
  kvtest::TempDir dir;
  std::string f(const std::string &n) const { return dir.file(n); }
  Objects() {
    const std::string d = dir.path;
    must_run("cd " + d +
             " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024"
             " -out p8.pem 2>/dev/null"
             " && openssl rsa -in p8.pem -traditional -out rsa.pem 2>/dev/null"
             " && openssl req -x509 -new -key p8.pem -subj /CN=kv -days 30 -out cert.pem"
             " && openssl req -new -key p8.pem -subj /CN=req -out req.pem"
             " && touch index.txt && echo 01 > crlnumber"
             " && printf '[ca]\\ndefault_ca=c\\n[c]\\ndatabase=index.txt\\ncrlnumber=crlnumber\\n"
             "default_md=sha256\\ndefault_crl_days=30\\n' > ca.cnf"
             " && openssl ca -gencrl -config ca.cnf -keyfile p8.pem -cert cert.pem -out crl.pem"
             " 2>/dev/null"
             " && openssl crl2pkcs7 -nocrl -certfile cert.pem -out p7.pem"
             " && openssl pkey -in p8.pem -pubout -out pub.pem"
             " && openssl pkcs8 -topk8 -in p8.pem -passout pass:secret -out ep8.pem"
             " && openssl pkcs12 -export -in cert.pem -inkey p8.pem -passout pass:pw -out p.p12");
    for (const char *n : {"cert", "req", "crl", "p7", "pub", "p8", "ep8", "rsa"})
      must_run("cd " + d + " && sed '1d;$d' " + n + ".pem | openssl base64 -d > " + n + ".der");
  }
  bytes read(const std::string &n) const { return kvtest::read_file(f(n)); }
};

const uint32_t kSel1 = 1, kSel2 = 2;

XHandle *decode(int32_t type, const bytes &in, uint32_t format, void *extra = nullptr) {
  XHandle *h = nullptr;
  xrc rc =
      zmxCryptDecodeObject(&h, type, in.data(), static_cast<uint32_t>(in.size()), format, extra);
  EXPECT_EQ(XRC_OK, rc) << "type " << type;
  return h;
}

int32_t decode_rc(int32_t type, const bytes &in, uint32_t format, void *extra = nullptr) {
  XHandle *h = reinterpret_cast<XHandle *>(8);
  xrc rc =
      zmxCryptDecodeObject(&h, type, in.data(), static_cast<uint32_t>(in.size()), format, extra);
  if (rc == XRC_OK) {
    zmxCryptFreeHandle(h);
  } else {
    EXPECT_EQ(nullptr, h);
  }
  return rc;
}

bytes encode(XHandle *h, uint32_t format, const void *extra = nullptr) {
  XBlob b = {0, nullptr};
  EXPECT_EQ(XRC_OK,
            zmxCryptEncodeObject(h, h ? h->type : 0, &b, format, const_cast<void *>(extra)));
  bytes out(b.data, b.data + b.length);
  if (b.data) {
    EXPECT_EQ(0, b.data[b.length]);
  }
  zmxCryptFreeBlob(&b);
  return out;
}

std::string body_of(const bytes &pem) {  // the Base64 lines of a PEM file
  std::string s = kvtest::text_of(pem);
  size_t a = s.find('\n') + 1, z = s.rfind("-----END");
  return s.substr(a, z - a);
}

}  // namespace

TEST(TypeCodec, OpensslObjectsRoundTripByteForByte) {
  Objects o;
  static const struct {
    int32_t type;
    const char *name;
    const void *extra;
  } kCases[] = {
      {XH_CERT, "cert", &kSel1},       {XH_REQUEST, "req", &kSel1},    {XH_CRL, "crl", &kSel1},
      {XH_PKCS7, "p7", &kSel1},        {XH_PUBLIC_KEY, "pub", &kSel1}, {XH_PKCS8, "p8", ""},
      {XH_ENCRYPTED_PKCS8, "ep8", ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    bytes pem = o.read(std::string(c.name) + ".pem"), der = o.read(std::string(c.name) + ".der");
    for (XHandle *h : {decode(c.type, pem, XFMT_TEXT_IN), decode(c.type, der, 0)}) {
      ASSERT_NE(nullptr, h);
      EXPECT_EQ(static_cast<uint32_t>(c.type), h->type);
      EXPECT_EQ(der, encode(h, 0));
      EXPECT_EQ(pem, encode(h, XFMT_TEXT_OUT, c.extra));
      EXPECT_EQ(body_of(pem), kvtest::text_of(encode(h, XFMT_TEXT_OUT)));
      zmxCryptFreeHandle(h);
    }
  }
}

TEST(TypeCodec, LabelsAndSelectors) {
  Objects o;
  bytes der = o.read("req.der");
  XHandle *h = decode(XH_REQUEST, der, 0);
  std::string fresh = kvtest::text_of(encode(h, XFMT_TEXT_OUT, &kSel2));
  EXPECT_EQ(0u, fresh.find("-----BEGIN NEW CERTIFICATE REQUEST-----\n"));
  XHandle *again = decode(XH_REQUEST, kvtest::bytes_of(fresh), XFMT_TEXT_IN);
  EXPECT_EQ(der, encode(again, 0));
  zmxCryptFreeHandle(again);
  zmxCryptFreeHandle(h);

  // "X509 CERTIFICATE" is accepted; a label outside the list is not Base64.
  std::string cert = kvtest::text_of(o.read("cert.pem"));
  std::string x509 = cert, trusted = cert;
  x509.replace(x509.find("BEGIN "), 6, "BEGIN X509 ");
  x509.replace(x509.find("END "), 4, "END X509 ");
  trusted.replace(trusted.find("BEGIN "), 6, "BEGIN TRUSTED ");
  trusted.replace(trusted.find("END "), 4, "END TRUSTED ");
  EXPECT_EQ(XRC_OK, decode_rc(XH_CERT, kvtest::bytes_of(x509), XFMT_TEXT_IN));
  EXPECT_EQ(XRC_BAD_BASE64, decode_rc(XH_CERT, kvtest::bytes_of(trusted), XFMT_TEXT_IN));
  // A matching BEGIN marker with a foreign END marker is the type's error.
  std::string crossed = cert;
  crossed.replace(crossed.find("END CERTIFICATE"), 15, "END X509 CRL");
  EXPECT_EQ(XRC_BAD_CERT, decode_rc(XH_CERT, kvtest::bytes_of(crossed), XFMT_TEXT_IN));

  // Public keys under the RSA and DSA labels carry SubjectPublicKeyInfo.
  std::string pub = kvtest::text_of(o.read("pub.pem"));
  pub.replace(pub.find("BEGIN "), 6, "BEGIN RSA ");
  pub.replace(pub.find("END "), 4, "END RSA ");
  EXPECT_EQ(XRC_OK, decode_rc(XH_PUBLIC_KEY, kvtest::bytes_of(pub), XFMT_TEXT_IN));
}

TEST(TypeCodec, DispatcherGuards) {
  Objects o;
  bytes der = o.read("cert.der");
  for (int32_t t : {0, 8, 9, 10, 14, -1}) EXPECT_EQ(XRC_BAD_ARG, decode_rc(t, der, 0)) << t;
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptDecodeObject(nullptr, 1, der.data(), 10, 0, nullptr));

  XHandle *h = decode(XH_CERT, der, 0);
  XBlob b = {0, nullptr};
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptEncodeObject(h, XH_REQUEST, &b, 0, nullptr));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptEncodeObject(h, XH_CERT, nullptr, 0, nullptr));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptEncodeObject(nullptr, XH_CERT, &b, 0, nullptr));
  XHandle empty = {XH_CERT, nullptr, zmCryptGetCertMethods(), nullptr};
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptEncodeObject(&empty, XH_CERT, &b, 0, nullptr));
  zmxCryptFreeHandle(h);

  XHandle *store = nullptr;
  ASSERT_EQ(XRC_OK, zmCryptNewHandle(&store, XH_STORE, X509_STORE_new(), nullptr, nullptr));
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptEncodeObject(store, XH_STORE, &b, 0, nullptr));
  zmxCryptFreeHandle(store);
  EXPECT_EQ(nullptr, b.data);
}

TEST(TypeCodec, CallerBuffers) {
  Objects o;
  bytes der = o.read("cert.der");
  XHandle *h = decode(XH_CERT, der, 0);
  for (uint32_t format : {0u, static_cast<uint32_t>(XFMT_TEXT_OUT)}) {
    SCOPED_TRACE(format);
    bytes want = encode(h, format, &kSel1);
    bytes buf(want.size());
    XBlob b = {static_cast<uint32_t>(want.size() - 1), buf.data()};
    EXPECT_EQ(XRC_BUFFER_TOO_SMALL, zmxCryptEncodeObject(h, XH_CERT, &b, format, (void *)&kSel1));
    EXPECT_EQ(want.size(), b.length);
    EXPECT_EQ(XRC_OK, zmxCryptEncodeObject(h, XH_CERT, &b, format, (void *)&kSel1));
    EXPECT_EQ(buf.data(), b.data);
    EXPECT_EQ(want, buf);
  }
  zmxCryptFreeHandle(h);
}

TEST(TypeCodec, MalformedInputGivesTheTypesCode) {
  Objects o;
  static const struct {
    int32_t type;
    const char *name;
    int32_t bad;
  } kCases[] = {
      {XH_CERT, "cert", 5040},
      {XH_REQUEST, "req", 5044},
      {XH_CRL, "crl", 5041},
      {XH_PKCS7, "p7", 5042},
      {XH_PUBLIC_KEY, "pub", 5043},
      {XH_PKCS8, "p8", 5043},
      {XH_ENCRYPTED_PKCS8, "ep8", 5043},
      {XH_PRIVATE_KEY, "rsa", 5043},
      {XH_SIGNER_INFO, "cert", 5045},
      {XH_PKCS12, "p12", 5046},
  };
  bytes noise(700);
  for (size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<uint8_t>(i * 131 + 7);
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    bytes der = c.type == XH_PKCS12 ? o.read("p.p12") : o.read(std::string(c.name) + ".der");
    if (c.type != XH_SIGNER_INFO) {
      EXPECT_EQ(XRC_OK, decode_rc(c.type, der, 0));
    }
    for (size_t cut : {size_t(0), size_t(1), size_t(2), der.size() / 2, der.size() - 1}) {
      bytes part(der.begin(), der.begin() + cut);
      EXPECT_EQ(c.bad, decode_rc(c.type, part, 0)) << cut;
    }
    EXPECT_EQ(c.bad, decode_rc(c.type, noise, 0));
    XHandle *h = reinterpret_cast<XHandle *>(8);
    EXPECT_EQ(c.bad, zmxCryptDecodeObject(&h, c.type, nullptr, 5, 0, nullptr));
    if (c.type == XH_PKCS12) continue;  // DER only
    EXPECT_EQ(5008, decode_rc(c.type, kvtest::bytes_of("QUJD*"), XFMT_TEXT_IN));
    EXPECT_EQ(c.bad, decode_rc(c.type, kvtest::bytes_of("QUJD"), XFMT_TEXT_IN));
  }
}

namespace {

bool openssl_accepts_rsa(const Objects &o, const bytes &pem, const char *pass) {
  kvtest::write_file(o.f("out.pem"), pem);
  std::string cmd = "openssl rsa -check -noout -in " + o.f("out.pem");
  if (pass) cmd += std::string(" -passin 'pass:") + pass + "'";
  std::string out;
  return kvtest::run(cmd + " 2>&1", &out) == 0 && out.find("RSA key ok") != std::string::npos;
}

}  // namespace

TEST(PrivateKeyCodec, TraditionalPemWithAndWithoutPassword) {
  Objects o;
  bytes rsa = o.read("rsa.pem");
  XHandle *k = decode(XH_PRIVATE_KEY, rsa, XFMT_TEXT_IN);
  ASSERT_NE(nullptr, k);
  EXPECT_EQ(zmCryptGetPrivateKeyOps(), k->ext);
  EXPECT_EQ(o.read("rsa.der"), encode(k, 0));
  EXPECT_EQ(rsa, encode(k, XFMT_TEXT_OUT, ""));  // empty password: plain traditional PEM
  EXPECT_EQ(body_of(rsa), kvtest::text_of(encode(k, XFMT_TEXT_OUT)));
  EXPECT_TRUE(openssl_accepts_rsa(o, encode(k, XFMT_TEXT_OUT, ""), nullptr));

  bytes enc = encode(k, XFMT_TEXT_OUT, "pass phrase");
  std::string text = kvtest::text_of(enc);
  EXPECT_EQ(0u, text.find("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
                          "DEK-Info: DES-EDE3-CBC,"));
  EXPECT_TRUE(openssl_accepts_rsa(o, enc, "pass phrase"));
  EXPECT_FALSE(openssl_accepts_rsa(o, enc, "wrong"));

  XHandle *back = decode(XH_PRIVATE_KEY, enc, XFMT_TEXT_IN, const_cast<char *>("pass phrase"));
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(o.read("rsa.der"), encode(back, 0));
  zmxCryptFreeHandle(back);
  EXPECT_EQ(XRC_BAD_KEY, decode_rc(XH_PRIVATE_KEY, enc, XFMT_TEXT_IN, const_cast<char *>("x")));
  EXPECT_EQ(XRC_BAD_KEY, decode_rc(XH_PRIVATE_KEY, enc, XFMT_TEXT_IN));
  EXPECT_EQ(XRC_BAD_KEY, decode_rc(XH_PRIVATE_KEY, enc, XFMT_TEXT_IN, const_cast<char *>("")));
  zmxCryptFreeHandle(k);

  // PKCS#8 DER (what `openssl genpkey` writes) is read as well.
  XHandle *p8 = decode(XH_PRIVATE_KEY, o.read("p8.der"), 0);
  EXPECT_EQ(o.read("rsa.der"), encode(p8, 0));
  zmxCryptFreeHandle(p8);
}

TEST(PrivateKeyCodec, DsaLabel) {
  Objects o;
  must_run("cd " + o.dir.path +
           " && openssl genpkey -genparam -algorithm DSA"
           " -pkeyopt dsa_paramgen_bits:1024 -out dsap.pem 2>/dev/null"
           " && openssl genpkey -paramfile dsap.pem -out dsa8.pem"
           " && openssl dsa -in dsa8.pem -out dsa.pem 2>/dev/null");
  bytes dsa = o.read("dsa.pem");
  ASSERT_EQ(0u, kvtest::text_of(dsa).find("-----BEGIN DSA PRIVATE KEY-----"));
  XHandle *k = decode(XH_PRIVATE_KEY, dsa, XFMT_TEXT_IN);
  ASSERT_NE(nullptr, k);
  EXPECT_EQ(dsa, encode(k, XFMT_TEXT_OUT, ""));
  zmxCryptFreeHandle(k);
}

TEST(PrivateKeyCodec, KeyWithoutPrivatePartIsRefused) {
  // Stand-in for a token-bound key: an RSA key that holds only n and e.
  Objects o;
  XHandle *pub = decode(XH_PUBLIC_KEY, o.read("pub.der"), 0);
  ASSERT_NE(nullptr, pub);
  XHandle fake = {XH_PRIVATE_KEY, pub->object, zmCryptGetPrivateKeyMethods(),
                  const_cast<XKeyOps *>(zmCryptGetPrivateKeyOps())};
  for (const char *pw : {static_cast<const char *>(nullptr), "", "pw"}) {
    for (uint32_t format : {0u, static_cast<uint32_t>(XFMT_TEXT_OUT)}) {
      XBlob b = {0, nullptr};
      EXPECT_EQ(XRC_BAD_ENCODING,
                zmxCryptEncodeObject(&fake, XH_PRIVATE_KEY, &b, format, const_cast<char *>(pw)));
      EXPECT_EQ(nullptr, b.data);
    }
  }
  zmxCryptFreeHandle(pub);
}

TEST(PfxCodec, DerOnlyAndContentsAreReleased) {
  Objects o;
  bytes p12 = o.read("p.p12");
  XHandle *h = decode(XH_PKCS12, p12, XFMT_TEXT_IN);  // the text flag is ignored
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(p12, encode(h, XFMT_TEXT_OUT, &kSel1));

  // Contents as an open leaves them; freeing the handle releases them.
  auto *c = static_cast<XPFXContents *>(zmxCryptMalloc(sizeof(XPFXContents)));
  c->keys = sk_EVP_PKEY_new_null();
  c->certs = sk_X509_new_null();
  XHandle *cert = decode(XH_CERT, o.read("cert.der"), 0);
  XHandle *key = decode(XH_PRIVATE_KEY, o.read("rsa.der"), 0);
  X509_up_ref(static_cast<X509 *>(cert->object));
  EVP_PKEY_up_ref(static_cast<EVP_PKEY *>(key->object));
  sk_X509_push(c->certs, static_cast<X509 *>(cert->object));
  sk_EVP_PKEY_push(c->keys, static_cast<EVP_PKEY *>(key->object));
  h->ext = c;
  zmxCryptFreeHandle(h);
  zmxCryptFreeHandle(cert);
  zmxCryptFreeHandle(key);
  zmCryptFreePFXContents(nullptr);
}

TEST(TypeCodec, PasswordCallback) {
  char buf[8];
  EXPECT_EQ(-1, zmCryptPEMPasswordCallback(buf, 8, 0, nullptr));
  EXPECT_EQ(3, zmCryptPEMPasswordCallback(buf, 8, 0, const_cast<char *>("abc")));
  EXPECT_EQ(0, std::memcmp(buf, "abc", 3));
  EXPECT_EQ(2, zmCryptPEMPasswordCallback(buf, 2, 1, const_cast<char *>("abc")));
}

// Every test runs in its own process, so these decodes are the first engine
// calls: each thread finds the start-up complete, whichever ran it.
TEST(StartUp, ConcurrentFirstDecodesSeeItsEffects) {
  static const char *const kAdded[] = {"1.3.6.1.4.1.311.20.2.2", "2.5.29.9",
                                       "2.16.886.1.100.2.51",    "2.16.886.1.100.2.1",
                                       "2.16.886.1.100.2.101",   "2.16.886.1.100.2.2",
                                       "2.16.886.1.100.2.102",   "2.16.886.1.100.2.202"};
  std::atomic<bool> go{false};
  std::atomic<int> missing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      XHandle *h = nullptr;
      if (zmxCryptDecodeObject(&h, XH_CERT, nullptr, 0, 0, nullptr) != XRC_BAD_CERT) missing++;
      for (const char *oid : kAdded)
        if (OBJ_txt2nid(oid) == NID_undef) missing++;
      // Single DES lives in the legacy provider only.
      EVP_CIPHER *des = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
      if (!des) missing++;
      EVP_CIPHER_free(des);
    });
  go = true;
  for (auto &t : threads) t.join();
  EXPECT_EQ(0, missing.load());
  // Identifiers new to the library are named by their own text.
  EXPECT_STREQ("2.16.886.1.100.2.202", OBJ_nid2sn(OBJ_txt2nid("2.16.886.1.100.2.202")));
  EXPECT_STREQ("msSmartcardLogin", OBJ_nid2sn(zmCryptSmartcardLoginNid()));
}
