// Signing and verifying certificates, requests and CRLs through their sign
// and verify slots, and the generic to-be-signed signer, checked with the
// openssl command line.
#define OPENSSL_SUPPRESS_DEPRECATED  // the test token key is an RSA_METHOD
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "keys_testkit.h"
#include "pki/item_sign.h"
#include "pki/tbs_sign.h"

using namespace kvkeys;
using kvtest::must_run;

namespace {

X509_NAME *name_of(const char *cn) {
  X509_NAME *n = X509_NAME_new();
  X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1,
                             -1, 0);
  return n;
}

XHandle *new_cert(EVP_PKEY *key) {
  X509 *x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 4711);
  X509_NAME *n = name_of("tbs signer");
  X509_set_subject_name(x, n);
  X509_set_issuer_name(x, n);
  X509_NAME_free(n);
  // Fixed times: two certificates made a second apart are the same bytes.
  ASN1_TIME_set_string(X509_getm_notBefore(x), "20260101000000Z");
  ASN1_TIME_set_string(X509_getm_notAfter(x), "20360101000000Z");
  X509_set_pubkey(x, key);
  XHandle *h = nullptr;
  EXPECT_EQ(XRC_OK, zmCryptNewHandle(&h, XH_CERT, x, zmCryptGetCertMethods(), nullptr));
  return h;
}

XHandle *new_request(EVP_PKEY *key) {
  X509_REQ *r = X509_REQ_new();
  X509_NAME *n = name_of("tbs request");
  X509_REQ_set_subject_name(r, n);
  X509_NAME_free(n);
  X509_REQ_set_pubkey(r, key);
  XHandle *h = nullptr;
  EXPECT_EQ(XRC_OK, zmCryptNewHandle(&h, XH_REQUEST, r, zmCryptGetCertRequestMethods(), nullptr));
  return h;
}

XHandle *new_crl() {
  X509_CRL *c = X509_CRL_new();
  X509_CRL_set_version(c, 1);
  X509_NAME *n = name_of("tbs signer");
  X509_CRL_set_issuer_name(c, n);
  X509_NAME_free(n);
  ASN1_TIME *t = X509_gmtime_adj(nullptr, 0);
  X509_CRL_set1_lastUpdate(c, t);
  X509_gmtime_adj(t, 86400);
  X509_CRL_set1_nextUpdate(c, t);
  ASN1_TIME_free(t);
  XHandle *h = nullptr;
  EXPECT_EQ(XRC_OK, zmCryptNewHandle(&h, XH_CRL, c, zmCryptGetCRLMethods(), nullptr));
  return h;
}

template <class T>
void write_pem(const std::string &path, T *obj, int (*writer)(BIO *, const T *)) {
  BIO *b = BIO_new_file(path.c_str(), "w");
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(1, writer(b, obj));
  BIO_free(b);
}

bytes cert_der(XHandle *h) {
  unsigned char *der = nullptr;
  int n = i2d_X509(static_cast<X509 *>(h->object), &der);
  bytes v(der, der + (n > 0 ? n : 0));
  OPENSSL_free(der);
  return v;
}

// Algorithm nid and whether its parameters are an ASN.1 NULL.
std::pair<int, bool> algo(const X509_ALGOR *a) {
  const ASN1_OBJECT *obj = nullptr;
  int ptype = 0;
  X509_ALGOR_get0(&obj, &ptype, nullptr, a);
  return {OBJ_obj2nid(obj), ptype == V_ASN1_NULL};
}

struct Tbs : ::testing::Test {
  kvtest::TempDir dir;
  KeyPair kp{dir, "ca", 2048};
  std::string f(const char *n) { return dir.file(n); }
};

const struct {
  uint32_t hash;
  int nid;
} kSigAlgs[] = {{0, NID_sha1WithRSAEncryption},   {1, NID_md5WithRSAEncryption},
                {2, NID_sha1WithRSAEncryption},   {3, NID_sha224WithRSAEncryption},
                {4, NID_sha256WithRSAEncryption}, {5, NID_sha384WithRSAEncryption},
                {6, NID_sha512WithRSAEncryption}};

}  // namespace

TEST_F(Tbs, CertificateSignsWithEveryIndexAndOpensslVerifiesIt) {
  for (const auto &c : kSigAlgs) {
    SCOPED_TRACE(c.hash);
    Handle cert(new_cert(kp.pkey()));
    ASSERT_EQ(XRC_OK, zmCryptCertSign(cert, kp.priv, c.hash | 0x100));
    X509 *x = static_cast<X509 *>(cert->object);
    const X509_ALGOR *outer = nullptr;
    X509_get0_signature(nullptr, &outer, x);
    EXPECT_EQ(std::make_pair(c.nid, true), algo(outer));
    EXPECT_EQ(std::make_pair(c.nid, true), algo(X509_get0_tbs_sigalg(x)));
    EXPECT_EQ(XRC_OK, zmCryptCertVerify(cert, kp.pubh));
  }
  Handle cert(new_cert(kp.pkey()));
  ASSERT_EQ(XRC_OK, zmCryptCertSign(cert, kp.priv, 4));
  write_pem(f("c.pem"), static_cast<X509 *>(cert->object), PEM_write_bio_X509);
  EXPECT_NE(
      std::string::npos,
      must_run("openssl verify -CAfile " + f("c.pem") + " " + f("c.pem") + " 2>&1").find(": OK"));
}

TEST_F(Tbs, RequestAndCrlSignAndVerifyWithOpenssl) {
  Handle req(new_request(kp.pkey()));
  ASSERT_EQ(XRC_OK, zmCryptCertRequestSign(req, kp.priv, 5));
  const X509_ALGOR *alg = nullptr;
  X509_REQ_get0_signature(static_cast<X509_REQ *>(req->object), nullptr, &alg);
  EXPECT_EQ(std::make_pair(static_cast<int>(NID_sha384WithRSAEncryption), true), algo(alg));
  EXPECT_EQ(XRC_OK, zmCryptCertRequestVerify(req, kp.pubh));
  write_pem(f("r.pem"), static_cast<X509_REQ *>(req->object), PEM_write_bio_X509_REQ);
  EXPECT_NE(std::string::npos,
            must_run("openssl req -verify -noout -in " + f("r.pem") + " 2>&1").find("OK"));

  Handle ca(new_cert(kp.pkey()));
  ASSERT_EQ(XRC_OK, zmCryptCertSign(ca, kp.priv, 4));
  write_pem(f("ca.pem"), static_cast<X509 *>(ca->object), PEM_write_bio_X509);
  Handle crl(new_crl());
  ASSERT_EQ(XRC_OK, zmCryptCRLSign(crl, kp.priv, 4));
  X509_CRL *c = static_cast<X509_CRL *>(crl->object);
  X509_CRL_get0_signature(c, nullptr, &alg);
  EXPECT_EQ(std::make_pair(static_cast<int>(NID_sha256WithRSAEncryption), true), algo(alg));
  EXPECT_EQ(XRC_OK, zmCryptCRLVerify(crl, kp.pubh));
  write_pem(f("crl.pem"), c, PEM_write_bio_X509_CRL);
  // Both algorithm identifiers (the list's own and the outer one) name it.
  std::string text = must_run("openssl crl -noout -text -in " + f("crl.pem"));
  size_t first = text.find("sha256WithRSAEncryption");
  ASSERT_NE(std::string::npos, first);
  EXPECT_NE(std::string::npos, text.find("sha256WithRSAEncryption", first + 1));
  EXPECT_NE(std::string::npos,
            must_run("openssl crl -noout -in " + f("crl.pem") + " -CAfile " + f("ca.pem") + " 2>&1")
                .find("verify OK"));
}

TEST_F(Tbs, SignFailures) {
  KeyPair dsa_like(dir, "other", 1024);
  must_run("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out " +
           f("p") + " 2>&1 && openssl genpkey -paramfile " + f("p") + " -out " + f("dsa") +
           " 2>&1");
  Handle dsa(wrap_private(read_private_pem(f("dsa"))));
  Handle cert(new_cert(kp.pkey()));
  Handle req(new_request(kp.pkey()));
  Handle crl(new_crl());
  struct {
    const char *name;
    XHandle *key;
    uint32_t flags;
  } cases[] = {{"index 7", kp.priv, 7},
               {"index 15", kp.priv, 15},
               {"no key", nullptr, 4},
               {"public key", kp.pubh, 4},
               {"dsa key", dsa, 4}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XRC_SIGN_FAILED, zmCryptCertSign(cert, c.key, c.flags));
    EXPECT_EQ(XRC_SIGN_FAILED, zmCryptCertRequestSign(req, c.key, c.flags));
    EXPECT_EQ(XRC_SIGN_FAILED, zmCryptCRLSign(crl, c.key, c.flags));
  }
  // Unsigned objects, wrong keys and object types do not verify.
  EXPECT_EQ(XRC_VERIFY_FAILED, zmCryptCertVerify(cert, kp.pubh));
  ASSERT_EQ(XRC_OK, zmCryptCertSign(cert, kp.priv, 4));
  EXPECT_EQ(XRC_VERIFY_FAILED, zmCryptCertVerify(cert, dsa_like.pubh));
  EXPECT_EQ(XRC_VERIFY_FAILED,
            zmCryptCertVerify(cert, kp.priv));  // a private key has no verify slot
  EXPECT_EQ(XRC_VERIFY_FAILED, zmCryptCertVerify(cert, nullptr));
  EXPECT_EQ(XRC_VERIFY_FAILED, zmCryptCRLVerify(cert, kp.pubh));
  EXPECT_EQ(XRC_SIGN_FAILED, zmCryptCRLSign(cert, kp.priv, 4));
}

TEST_F(Tbs, VerifiesOpensslSignedObjectsButOnlyPkcs1) {
  must_run("openssl req -x509 -key " + kp.pem +
           " -sha384 -subj /CN=peer -days 1 -outform DER -out " + f("v15.der") + " 2>&1");
  must_run("openssl req -x509 -key " + kp.pem +
           " -sha256 -sigopt rsa_padding_mode:pss -subj /CN=pss -days 1" + " -outform DER -out " +
           f("pss.der") + " 2>&1");
  for (auto [file, want] :
       {std::make_pair("v15.der", XRC_OK), std::make_pair("pss.der", XRC_VERIFY_FAILED)}) {
    SCOPED_TRACE(file);
    bytes der = kvtest::read_file(f(file));
    const unsigned char *p = der.data();
    X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(nullptr, x);
    XHandle *h = nullptr;
    ASSERT_EQ(XRC_OK, zmCryptNewHandle(&h, XH_CERT, x, zmCryptGetCertMethods(), nullptr));
    Handle cert(h);
    EXPECT_EQ(want, zmCryptCertVerify(cert, kp.pubh));
  }
  // A request as openssl encodes it.
  must_run("openssl req -new -key " + kp.pem + " -sha224 -subj /CN=peer-req -outform DER -out " +
           f("r.der") + " 2>&1");
  bytes der = kvtest::read_file(f("r.der"));
  const unsigned char *p = der.data();
  X509_REQ *r = d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(nullptr, r);
  XHandle *h = nullptr;
  ASSERT_EQ(XRC_OK, zmCryptNewHandle(&h, XH_REQUEST, r, zmCryptGetCertRequestMethods(), nullptr));
  Handle req(h);
  EXPECT_EQ(XRC_OK, zmCryptCertRequestVerify(req, kp.pubh));
}

// Verification runs through the key's verify slot over the encoded
// to-be-signed part, so a signature whose leading zero byte was dropped is
// accepted as raw verify accepts it, and a changed byte of the part is not.
TEST_F(Tbs, VerifyTakesTheEncodedPartAndAShortSignature) {
  KeyPair small(dir, "s", 512);
  for (long serial = 1; serial < 5000; serial++) {
    Handle cert(new_cert(small.pkey()));
    ASN1_INTEGER_set(X509_get_serialNumber(static_cast<X509 *>(cert->object)), serial);
    ASSERT_EQ(XRC_OK, zmCryptCertSign(cert, small.priv, 4));
    X509 *x = static_cast<X509 *>(cert->object);
    const ASN1_BIT_STRING *sig = nullptr;
    X509_get0_signature(&sig, nullptr, x);
    ASSERT_EQ(64, sig->length);
    if (sig->data[0] != 0) continue;
    bytes der = cert_der(cert);
    // The signature is the DER's last 64 bytes; drop its zero byte and
    // shorten the BIT STRING and the outer SEQUENCE by one.
    bytes shortened(der.begin(), der.end() - 64);
    shortened.insert(shortened.end(), der.end() - 63, der.end());
    ASSERT_EQ(0x03, shortened[shortened.size() - 63 - 3]);
    shortened[shortened.size() - 63 - 2]--;  // BIT STRING length
    ASSERT_EQ(0x82, shortened[1]);
    uint32_t outer = (shortened[2] << 8 | shortened[3]) - 1;
    shortened[2] = static_cast<uint8_t>(outer >> 8);
    shortened[3] = static_cast<uint8_t>(outer);
    const unsigned char *p = shortened.data();
    X509 *y = d2i_X509(nullptr, &p, static_cast<long>(shortened.size()));
    ASSERT_NE(nullptr, y);
    XHandle *h = nullptr;
    ASSERT_EQ(XRC_OK, zmCryptNewHandle(&h, XH_CERT, y, zmCryptGetCertMethods(), nullptr));
    Handle dropped(h);
    EXPECT_EQ(XRC_OK, zmCryptCertVerify(dropped, small.pubh));
    EXPECT_EQ(XRC_OK, zmCryptCertVerify(cert, small.pubh));
    // One changed byte inside the to-be-signed part (in the issuer name).
    bytes changed = der;
    size_t at = kvtest::text_of(changed).find("tbs signer");
    ASSERT_NE(std::string::npos, at);
    changed[at] ^= 1;
    p = changed.data();
    X509 *z = d2i_X509(nullptr, &p, static_cast<long>(changed.size()));
    ASSERT_NE(nullptr, z);
    ASSERT_EQ(XRC_OK, zmCryptNewHandle(&h, XH_CERT, z, zmCryptGetCertMethods(), nullptr));
    Handle tampered(h);
    EXPECT_EQ(XRC_VERIFY_FAILED, zmCryptCertVerify(tampered, small.pubh));
    return;
  }
  FAIL() << "no signature with a leading zero byte";
}

// A key whose RSA runs elsewhere signs through the same slot: same bytes as
// the software key, one call of its method, and openssl accepts the result.
TEST_F(Tbs, TokenKeySignsCertificates) {
  TokenKey token(kp.pkey());
  Handle soft(new_cert(kp.pkey()));
  Handle tok(new_cert(kp.pkey()));
  ASSERT_EQ(XRC_OK, zmCryptCertSign(soft, kp.priv, 4));
  ASSERT_EQ(XRC_OK, zmCryptCertSign(tok, token.priv, 4));
  EXPECT_EQ(1, TokenKey::calls().load());
  EXPECT_EQ(hex(cert_der(soft)), hex(cert_der(tok)));
  write_pem(f("t.pem"), static_cast<X509 *>(tok->object), PEM_write_bio_X509);
  EXPECT_NE(
      std::string::npos,
      must_run("openssl verify -CAfile " + f("t.pem") + " " + f("t.pem") + " 2>&1").find(": OK"));

  Handle req(new_request(kp.pkey()));
  ASSERT_EQ(XRC_OK, zmCryptCertRequestSign(req, token.priv, 0));
  Handle crl(new_crl());
  ASSERT_EQ(XRC_OK, zmCryptCRLSign(crl, token.priv, 6));
  EXPECT_EQ(3, TokenKey::calls().load());
  EXPECT_EQ(XRC_OK, zmCryptCertRequestVerify(req, kp.pubh));
  EXPECT_EQ(XRC_OK, zmCryptCRLVerify(crl, kp.pubh));
}

TEST_F(Tbs, ItemSignerSignsTheDerLikeOpensslDgst) {
  X509_NAME *name = name_of("item");
  unsigned char *der = nullptr;
  int n = i2d_X509_NAME(name, &der);
  kvtest::write_file(f("name.der"), bytes(der, der + n));
  OPENSSL_free(der);
  must_run("openssl dgst -sha256 -sign " + kp.pem + " -out " + f("sig") + " " + f("name.der"));

  auto *i2d = reinterpret_cast<zmx_i2d_fn *>(i2d_X509_NAME);
  X509_ALGOR *a1 = X509_ALGOR_new(), *a2 = X509_ALGOR_new();
  X509_ALGOR_set0(a1, OBJ_nid2obj(NID_md5), V_ASN1_UNDEF, nullptr);
  ASN1_BIT_STRING *sig = ASN1_BIT_STRING_new();
  TokenKey token(kp.pkey());
  EXPECT_EQ(256, zmx_ASN1_item_sign(i2d, a1, a2, sig, name, token.priv, 4));
  EXPECT_EQ(1, TokenKey::calls().load());
  EXPECT_EQ(hex(kvtest::read_file(f("sig"))), hex(sig->data, static_cast<size_t>(sig->length)));
  EXPECT_EQ(ASN1_STRING_FLAG_BITS_LEFT, sig->flags & 0x0F);
  EXPECT_EQ(std::make_pair(static_cast<int>(NID_sha256WithRSAEncryption), true), algo(a1));
  EXPECT_EQ(std::make_pair(static_cast<int>(NID_sha256WithRSAEncryption), true), algo(a2));

  EXPECT_EQ(1, zmx_ASN1_item_verify(i2d, a1, sig, name, kp.pubh));
  EXPECT_EQ(-1, zmx_ASN1_item_verify(i2d, a1, sig, name, kp.priv));
  X509_NAME *other = name_of("other");
  EXPECT_EQ(-1, zmx_ASN1_item_verify(i2d, a1, sig, other, kp.pubh));

  ERR_clear_error();
  EXPECT_EQ(0, zmx_ASN1_item_sign(i2d, a1, nullptr, sig, name, kp.pubh, 4));
  EXPECT_EQ(6, ERR_GET_REASON(ERR_peek_last_error()));
  EXPECT_EQ(0, zmx_ASN1_item_sign(i2d, a1, nullptr, sig, name, kp.priv, 7));
  EXPECT_EQ(256, zmx_ASN1_item_sign(i2d, nullptr, nullptr, sig, name, kp.priv, 1));
  X509_ALGOR_set0(a1, OBJ_nid2obj(NID_md5WithRSAEncryption), V_ASN1_NULL, nullptr);
  EXPECT_EQ(1, zmx_ASN1_item_verify(i2d, a1, sig, name, kp.pubh));
  X509_ALGOR_set0(a1, OBJ_nid2obj(NID_sha256), V_ASN1_NULL,
                  nullptr);  // a digest, not a signature algorithm
  EXPECT_EQ(-1, zmx_ASN1_item_verify(i2d, a1, sig, name, kp.pubh));

  X509_NAME_free(other);
  X509_NAME_free(name);
  ASN1_BIT_STRING_free(sig);
  X509_ALGOR_free(a1);
  X509_ALGOR_free(a2);
}
