// The counting key of keys_testkit.h uses the RSA_METHOD calls.
#define OPENSSL_SUPPRESS_DEPRECATED
// PKCS#7 signing: our signed data checked by `openssl cms -verify` and
// `openssl smime -verify`, the certificates listed by `openssl pkcs7`, the
// signature value compared with `openssl dgst -sign`, and the failure codes.
#include "pki/pkcs7_sign.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include "pkcs7_fixture.h"
#include "pki/pkcs7.h"
#include "pki/textcodec.h"

using namespace p7test;
using namespace storetest;
using kvtest::must_run;
using kvtest::read_file;
using kvtest::write_file;

namespace {

// A signer with its matching key, and a store of CA certificates from which the chain is collected
// when the flags ask for it.
struct Signer {
  Handle cert{chain_object(XH_CERT, "good.pem")};
  Handle key{chain_key("good")};
  Handle store{load_store(chain_text("cas.pem"), "")};
  bytes data = binary_content(1024);
};

// Signs with the handles of s and returns the DER. After a failure the result is empty, so a
// caller that parses it gets null and stops at its own ASSERT.
bytes sign(const Signer &s, uint32_t flags, uint32_t hash, const bytes &data) {
  Handle p7;
  EXPECT_EQ(XRC_OK, zmxCryptPKCS7Sign(s.cert, s.key, s.store, data.data(),
                                      static_cast<uint32_t>(data.size()), flags, hash, &p7.h));
  return p7.h ? der_of(p7) : bytes();
}

// The subject lines in the order in which the certificates are stored, which lets callers check
// order and duplicates with one comparison. Without certificates grep matches nothing and exits
// non-zero, so the exit status is not looked at.
std::string subjects(const std::string &der_file) {
  std::string out;
  kvtest::run("openssl pkcs7 -inform DER -in " + q(der_file) + " -print_certs | grep subject=",
              &out);
  return out;
}

// `openssl cms -verify` against the chain, and `openssl smime -verify`
// without a chain check; both must hand back the content unchanged.
void expect_openssl_verifies(const kvtest::TempDir &t, const bytes &sig, const bytes &data,
                             bool detached, bool carries_signer) {
  // The file stays behind on purpose of use: callers may read "sig" from the same directory after
  // this returns, as the chain listing does.
  write_file(t.file("sig"), sig);
  write_file(t.file("data"), data);
  std::string args = " -binary -inform DER -in " + q(t.file("sig"));
  // Detached signed data has no content of its own, so the verifier must be handed it.
  if (detached) args += " -content " + q(t.file("data"));
  // Without an embedded certificate openssl cannot find the signer's public key unless it is
  // supplied here.
  if (!carries_signer) args += " -certfile " + q(chain_file("good.pem"));
  std::string out;
  // -purpose any lifts the S/MIME signing purpose that openssl would otherwise demand of the
  // signer's certificate; the chain up to the CA file is still checked.
  EXPECT_EQ(0, status("openssl cms -verify" + args + " -CAfile " + q(chain_file("cas.pem")) +
                          " -purpose any -out " + q(t.file("out1")),
                      &out))
      << out;
  // -noverify skips the certificate chain only. The signature over the content is still checked.
  EXPECT_EQ(0,
            status("openssl smime -verify -noverify" + args + " -out " + q(t.file("out2")), &out))
      << out;
  EXPECT_EQ(data, read_file(t.file("out1")));
  EXPECT_EQ(data, read_file(t.file("out2")));
}

// Checks that there is exactly one signer and returns it. The pointer belongs to p7 and must not
// be used after PKCS7_free; some callers want just the count check and drop the result.
const PKCS7_SIGNER_INFO *only_signer(PKCS7 *p7) {
  STACK_OF(PKCS7_SIGNER_INFO) *infos = PKCS7_get_signer_info(p7);
  EXPECT_EQ(1, sk_PKCS7_SIGNER_INFO_num(infos));
  return sk_PKCS7_SIGNER_INFO_value(infos, 0);
}

// True for an explicit ASN.1 NULL. An absent parameter is a null pointer and gives false, as the
// two encode to different bytes.
bool null_parameter(const X509_ALGOR *alg) {
  return alg->parameter && alg->parameter->type == V_ASN1_NULL;
}

}  // namespace

TEST(PKCS7Sign, OpensslVerifiesDetachedAndAttachedSignaturesAndListsTheChain) {
  kvtest::TempDir t;
  Signer s;
  // Compared literally with the tool's output, including the spaces around the equals sign.
  const std::string signer = "subject=CN = Leaf good\n";
  const std::string chain = signer + "subject=CN = Chain Intermediate\nsubject=CN = Chain Root\n";
  // 0x4000 leaves the content out, 0x200 adds the issuers from the store, 0x100 leaves out the
  // certificates. 0x300 sets the last two together and 0x100 wins; 0x1000000 changes nothing.
  static const struct {
    const char *name;
    uint32_t flags;
    bool chain, certs;
  } kCases[] = {
      {"attached-signer", 0, false, true},
      {"detached-signer", 0x4000, false, true},
      {"attached-chain", 0x200, true, true},
      {"detached-chain", 0x4200, true, true},
      {"detached-no-certs", 0x4100, false, false},
      {"no-certs-wins", 0x300, false, false},
      {"foreign-bits-ignored", 0x1000000, false, true},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    bytes der = sign(s, c.flags, 4, s.data);
    ASSERT_FALSE(der.empty());
    // The helper is told what the flags should have produced: content supplied separately when
    // 0x4000 is set, and the certificate supplied when none is embedded.
    expect_openssl_verifies(t, der, s.data, c.flags & 0x4000, c.certs);
    // Reads the file the helper above has just written, so this line has to come after it. The
    // chain is expected from the signer upwards: leaf, intermediate, root.
    EXPECT_EQ(c.certs ? (c.chain ? chain : signer) : "", subjects(t.file("sig")));
  }
}

TEST(PKCS7Sign, SignedDataFieldByField) {
  Signer s;
  // Flags 0 and hash index 4: attached content, the signer's certificate, SHA-256.
  PKCS7 *p7 = parse(sign(s, 0, 4, s.data));
  ASSERT_NE(nullptr, p7);
  EXPECT_EQ(1, ASN1_INTEGER_get(p7->d.sign->version));
  ASSERT_EQ(1, sk_X509_ALGOR_num(p7->d.sign->md_algs));
  const X509_ALGOR *md = sk_X509_ALGOR_value(p7->d.sign->md_algs, 0);
  EXPECT_EQ(NID_sha256, OBJ_obj2nid(md->algorithm));
  EXPECT_TRUE(null_parameter(md));
  PKCS7 *inner = p7->d.sign->contents;
  EXPECT_EQ(NID_pkcs7_data, OBJ_obj2nid(inner->type));
  // Attached content is present here; with 0x4000 this pointer would be null, so it is settled
  // before the bytes are read.
  ASSERT_NE(nullptr, inner->d.data);
  EXPECT_EQ(s.data, bytes(inner->d.data->data, inner->d.data->data + inner->d.data->length));
  EXPECT_EQ(nullptr, p7->d.sign->crl);
  const PKCS7_SIGNER_INFO *si = only_signer(p7);
  EXPECT_EQ(1, ASN1_INTEGER_get(si->version));
  auto *x = static_cast<X509 *>(s.cert->object);
  // The signer is named by the issuer of its certificate plus the serial number, not by its own
  // subject.
  EXPECT_EQ(0, X509_NAME_cmp(si->issuer_and_serial->issuer, X509_get_issuer_name(x)));
  EXPECT_EQ(0, ASN1_INTEGER_cmp(si->issuer_and_serial->serial, X509_get0_serialNumber(x)));
  EXPECT_EQ(NID_sha256, OBJ_obj2nid(si->digest_alg->algorithm));
  EXPECT_TRUE(null_parameter(si->digest_alg));
  EXPECT_EQ(NID_rsaEncryption, OBJ_obj2nid(si->digest_enc_alg->algorithm));
  EXPECT_TRUE(null_parameter(si->digest_enc_alg));
  // Without signed attributes the signature covers the content's digest directly.
  EXPECT_EQ(nullptr, si->auth_attr);
  EXPECT_EQ(nullptr, si->unauth_attr);
  // An RSA signature is as long as the modulus: 256 bytes are 2048 bits.
  EXPECT_EQ(256, si->enc_digest->length);
  PKCS7_free(p7);
}

// The signature is PKCS#1 v1.5 over the content's digest (no attributes), so
// it equals what `openssl dgst -sign` makes of the content.
TEST(PKCS7Sign, HashIndexChoosesTheDigest) {
  kvtest::TempDir t;
  Signer s;
  write_file(t.file("data"), s.data);
  // 0 and 2 both give SHA-1. Bits 0x10 and 0x20 do not count: 16 behaves like 0, and 0x24, which
  // is 0x20 + 4, like 4.
  static const struct {
    uint32_t hash;
    const char *md;
    int nid;
  } kCases[] = {{0, "sha1", NID_sha1},     {1, "md5", NID_md5},       {2, "sha1", NID_sha1},
                {3, "sha224", NID_sha224}, {4, "sha256", NID_sha256}, {5, "sha384", NID_sha384},
                {6, "sha512", NID_sha512}, {16, "sha1", NID_sha1},    {0x24, "sha256", NID_sha256}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.hash);
    bytes der = sign(s, 0x4100, c.hash, s.data);
    PKCS7 *p7 = parse(der);
    ASSERT_NE(nullptr, p7);
    const PKCS7_SIGNER_INFO *si = only_signer(p7);
    EXPECT_EQ(c.nid, OBJ_obj2nid(si->digest_alg->algorithm));
    // The digest is named twice, in the signed data's list and in the signer info. A verifier
    // working in one pass picks its hash from the list, so the two must agree.
    EXPECT_EQ(c.nid, OBJ_obj2nid(sk_X509_ALGOR_value(p7->d.sign->md_algs, 0)->algorithm));
    // For an RSA key dgst -sign uses PKCS#1 v1.5 padding, which has no random part, so the two
    // signatures can be compared byte for byte.
    must_run("openssl dgst -" + std::string(c.md) + " -sign " + q(chain_file("good.key")) +
             " -out " + q(t.file("want")) + " " + q(t.file("data")));
    EXPECT_EQ(read_file(t.file("want")),
              bytes(si->enc_digest->data, si->enc_digest->data + si->enc_digest->length));
    PKCS7_free(p7);
  }
  // One of them all the way through a peer's verification.
  expect_openssl_verifies(t, sign(s, 0x4100, 1, s.data), s.data, true, false);
}

TEST(PKCS7Sign, Failures) {
  Signer s;
  Handle other(chain_key("keycomp"));
  // Lacks the intermediate that issued the signer's certificate, so no chain can be started from
  // it.
  Handle rootOnly(load_store(chain_text("root.pem"), ""));
  const uint8_t *d = s.data.data();
  // The store matters only when a chain is to be embedded. With 0x200 a null store gives 5005 and
  // a certificate in its place 5006; with 0x300 the null store goes unnoticed because 0x100 wins.
  static const struct {
    const char *name;
    int cert, key, store;  // 0 null, 1 right, 2 another type
    uint32_t flags, hash;
    int32_t want;
  } kCases[] = {
      {"no-certificate", 0, 1, 1, 0, 4, 5005},
      {"certificate-of-another-type", 2, 1, 1, 0, 4, 5006},
      {"no-key", 1, 0, 1, 0, 4, 5005},
      {"key-of-another-type", 1, 2, 1, 0, 4, 5006},
      {"chain-without-store", 1, 1, 0, 0x200, 4, 5005},
      {"chain-from-a-certificate", 1, 1, 2, 0x200, 4, 5006},
      {"no-certs-never-reads-store", 1, 1, 0, 0x300, 4, 0},
      {"hash-index-7", 1, 1, 1, 0, 7, 5061},
      {"hash-index-15", 1, 1, 1, 0x4000, 15, 5061},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    // Wrong types are real handles of another kind: the key stands in for the certificate, and the
    // certificate for the key and the store.
    XHandle *cert = c.cert == 1 ? s.cert.h : c.cert == 2 ? s.key.h : nullptr;
    XHandle *key = c.key == 1 ? s.key.h : c.key == 2 ? s.cert.h : nullptr;
    XHandle *store = c.store == 1 ? s.store.h : c.store == 2 ? s.cert.h : nullptr;
    Handle p7;
    EXPECT_EQ(c.want, zmxCryptPKCS7Sign(cert, key, store, d, 16, c.flags, c.hash, &p7.h));
    // The output handle is set exactly when the call succeeds.
    EXPECT_EQ(c.want == 0, p7.h != nullptr);
    EXPECT_EQ(0u, ERR_peek_error());
  }
  XHandle *none = nullptr;
  // Certificate, key and data are good, so the missing output pointer alone causes the refusal.
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptPKCS7Sign(s.cert, s.key, nullptr, d, 16, 0, 4, nullptr));
  // Another certificate's key: nothing is built.
  EXPECT_EQ(XRC_KEY_MISMATCH, zmxCryptPKCS7Sign(s.cert, other, nullptr, d, 16, 0, 4, &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(0u, ERR_peek_error());

  // A store without the signer's issuer: the signer's certificate alone.
  Handle p7;
  // An incomplete chain is no error. The root in the store is not added either, since nothing
  // links the signer to it.
  ASSERT_EQ(XRC_OK, zmxCryptPKCS7Sign(s.cert, s.key, rootOnly, d, 16, 0x200, 4, &p7.h));
  int32_t n = 0;
  EXPECT_EQ(XRC_OK, zmxCryptPKCS7GetCertCount(p7, &n));
  EXPECT_EQ(1, n);
}

TEST(PKCS7Sign, NonRsaKeysDoNotSign) {
  kvtest::TempDir t;
  std::string k = t.file("ec.pem");
  // An EC key with a self-signed certificate makes a pair that passes the match between
  // certificate and key and can fail only further on.
  must_run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + q(k));
  must_run("openssl req -x509 -new -key " + q(k) + " -subj /CN=ec -days 3 -out " +
           q(t.file("ec.crt")) + " 2>&1");
  std::string pem = kvtest::text_of(read_file(t.file("ec.crt")));
  XHandle *cert = nullptr;
  ASSERT_EQ(XRC_OK,
            zmxCryptDecodeObject(&cert, XH_CERT, reinterpret_cast<const uint8_t *>(pem.data()),
                                 static_cast<uint32_t>(pem.size()), XFMT_TEXT_IN, nullptr));
  Handle ecCert(cert), ecKey(kvkeys::wrap_private(kvkeys::read_private_pem(k)));
  Signer s;
  XHandle *p7 = nullptr;
  // Its own certificate matches, but the key cannot make an RSA signature.
  EXPECT_EQ(XRC_SIGN_FAILED,
            zmxCryptPKCS7Sign(ecCert, ecKey, nullptr, s.data.data(), 8, 0, 4, &p7));
  // With the RSA certificate the same key is turned down as a mismatch, before the question of
  // whether it can sign comes up.
  EXPECT_EQ(XRC_KEY_MISMATCH,
            zmxCryptPKCS7Sign(s.cert, ecKey, nullptr, s.data.data(), 8, 0, 4, &p7));
  // Neither failure may have stored a handle.
  EXPECT_EQ(nullptr, p7);
}

TEST(PKCS7Sign, EmptyContentAndSelfIssuedSigners) {
  kvtest::TempDir t;
  Signer s;
  // data() of an empty vector may be null, so zmxCryptPKCS7Sign has to cope with a null pointer
  // when the length is 0. The text and composing calls refuse that combination.
  const bytes empty;
  bytes attached = sign(s, 0, 4, empty);
  PKCS7 *p7 = parse(attached);
  ASSERT_NE(nullptr, p7);
  ASSERT_NE(nullptr, p7->d.sign->contents->d.data);  // an empty OCTET STRING, not absent
  EXPECT_EQ(0, p7->d.sign->contents->d.data->length);
  PKCS7_free(p7);
  expect_openssl_verifies(t, attached, empty, false, true);

  // Detached and without certificates: an empty id-data contentInfo.
  p7 = parse(sign(s, 0x4100, 4, empty));
  ASSERT_NE(nullptr, p7);
  EXPECT_EQ(NID_pkcs7_data, OBJ_obj2nid(p7->d.sign->contents->type));
  EXPECT_EQ(nullptr, p7->d.sign->contents->d.data);
  EXPECT_EQ(nullptr, p7->d.sign->cert);
  // Called for its check alone: one signer info is present even when both content and certificates
  // are missing.
  only_signer(p7);
  PKCS7_free(p7);
  expect_openssl_verifies(t, sign(s, 0x4100, 4, empty), empty, true, false);

  // The root signs with its chain: it is listed once.
  Handle root(chain_object(XH_CERT, "root.pem")), rootKey(chain_key("root"));
  Handle signed7;
  ASSERT_EQ(XRC_OK,
            zmxCryptPKCS7Sign(root, rootKey, s.store, s.data.data(), 4, 0x200, 4, &signed7.h));
  write_file(t.file("root.p7"), der_of(signed7));
  EXPECT_EQ("subject=CN = Chain Root\n", subjects(t.file("root.p7")));
}

// The counting method stands in for a token: it must do the one private-key
// operation, and the result is what the software key gives.
TEST(PKCS7Sign, MethodBackedKeysSignThroughTheirMethod) {
  kvtest::TempDir t;
  Signer s;
  // The reference comes from the software key. PKCS#1 v1.5 signatures are deterministic, so the
  // token's result must be the same DER to the last byte.
  bytes software = sign(s, 0x200, 4, s.data);
  kvkeys::TokenKey token(static_cast<EVP_PKEY *>(s.key->object));
  Handle p7;
  ASSERT_EQ(XRC_OK, zmxCryptPKCS7Sign(s.cert, token.priv, s.store, s.data.data(),
                                      static_cast<uint32_t>(s.data.size()), 0x200, 4, &p7.h));
  // Read as an absolute value, 1 here and 2 after the composed signing below, so a second
  // private-key call within either step would show.
  EXPECT_EQ(1, kvkeys::TokenKey::calls().load());
  EXPECT_EQ(software, der_of(p7));
  // The signer info never keeps the key handle.
  const PKCS7_SIGNER_INFO *si = only_signer(static_cast<PKCS7 *>(p7->object));
  EXPECT_EQ(nullptr, si->pkey);

  Handle composed;
  ASSERT_EQ(XRC_OK,
            zmx_PKCS7_sign_composed(s.cert, token.priv, s.data.data(),
                                    static_cast<uint32_t>(s.data.size()), 0x4000, 4, &composed.h));
  EXPECT_EQ(2, kvkeys::TokenKey::calls().load());
  expect_openssl_verifies(t, der_of(composed), s.data, true, true);
}

TEST(PKCS7Sign, TextFormWithKeyUsageGateAndPassword) {
  kvtest::TempDir t;
  Signer s;
  // Two forms of the same key, one encrypted under a password and one plain, so both can be used
  // with one certificate.
  must_run("openssl rsa -in " + q(chain_file("good.key")) + " -aes128 -passout pass:secret -out " +
           q(t.file("enc.pem")) + " 2>&1");
  must_run("openssl rsa -in " + q(chain_file("good.key")) + " -traditional -out " +
           q(t.file("plain.pem")) + " 2>&1");
  // A certificate made without asking for a keyUsage extension, for the case where no usage
  // restriction is present.
  must_run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + q(t.file("nku.key")) +
           " -subj /CN=nku -days 3 -out " + q(t.file("nku.pem")) + " 2>&1");
  must_run("openssl rsa -in " + q(t.file("nku.key")) + " -traditional -out " +
           q(t.file("nku.rsa")) + " 2>&1");
  std::string cert = chain_text("good.pem"), enc = kvtest::text_of(read_file(t.file("enc.pem")));
  std::string plain = kvtest::text_of(read_file(t.file("plain.pem")));
  std::string nku = kvtest::text_of(read_file(t.file("nku.pem")));
  std::string nkuKey = kvtest::text_of(read_file(t.file("nku.rsa")));
  const uint8_t *d = s.data.data();
  auto n = static_cast<uint32_t>(s.data.size());

  char *text = nullptr;
  // The mask 0x80 | 0x20 asks for digitalSignature and keyEncipherment. The store argument may be
  // null because 0x4000 does not ask for a chain.
  ASSERT_EQ(XRC_OK, zmxCryptPKCS7SignText(cert.c_str(), enc.c_str(), "secret", nullptr, d, n,
                                          0x4000, 0x80 | 0x20, 4, &text));
  XBlob der = {0, nullptr};
  ASSERT_EQ(XRC_OK, zmxCryptPEMDecode(text, static_cast<uint32_t>(strlen(text)), &der, nullptr));
  // Reading the key from encrypted text must lead to the same bytes as signing through handles.
  EXPECT_EQ(sign(s, 0x4000, 4, s.data), bytes(der.data, der.data + der.length));
  zmxCryptFreeBlob(&der);
  zmxCryptFree(text);

  // In the case "usage-missing-before-key" the key text is unreadable, yet the usage code 5017
  // comes back, which fixes the order: certificate, usage, then key. 0x04 is keyCertSign, which
  // the leaf does not have.
  static const struct {
    const char *name;
    const char *cert, *key, *password;
    uint32_t usage;
    int32_t want;
  } kCases[] = {
      {"unencrypted-key", cert.c_str(), plain.c_str(), nullptr, 0x80, 0},
      {"usage-missing-before-key", cert.c_str(), "not a key", nullptr, 0x04, 5017},
      {"no-keyusage-passes-any-mask", nku.c_str(), nkuKey.c_str(), nullptr, 0xFFFF, 0},
      {"wrong-password", cert.c_str(), enc.c_str(), "wrong", 0, 5043},
      {"no-certificate", nullptr, plain.c_str(), nullptr, 0, 5005},
      {"no-key", cert.c_str(), nullptr, nullptr, 0, 5005},
      {"bad-certificate", "AAAA", plain.c_str(), nullptr, 0, 5040},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    char *out = nullptr;
    EXPECT_EQ(c.want,
              zmxCryptPKCS7SignText(c.cert, c.key, c.password, nullptr, d, n, 0, c.usage, 4, &out));
    EXPECT_EQ(c.want == 0, out != nullptr);
    // Reached after failures too, with out still null.
    zmxCryptFree(out);
  }
  // Null content is refused here even though the length is 0.
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptPKCS7SignText(cert.c_str(), plain.c_str(), nullptr, nullptr,
                                               nullptr, 0, 0, 0, 4, &text));
}

// Signed data around a ready signature: the same bytes as signing in one
// go, and a wrong signature is carried as given.
TEST(PKCS7Compose, AroundAReadySignature) {
  kvtest::TempDir t;
  Signer s;
  auto n = static_cast<uint32_t>(s.data.size());
  for (uint32_t flags : {0u, 0x4000u, 0x4100u}) {
    SCOPED_TRACE(flags);
    Handle p7;
    // Flags without 0x200, the one that would need a store, which this function does not take.
    // Index 5 is SHA-384, so the digest choice is covered on this route as well.
    ASSERT_EQ(XRC_OK, zmx_PKCS7_sign_composed(s.cert, s.key, s.data.data(), n, flags, 5, &p7.h));
    EXPECT_EQ(sign(s, flags, 5, s.data), der_of(p7));
  }
  // 0x200 has no meaning here: the signer's certificate only.
  Handle noChain;
  // With 0x200 the result still holds one certificate, where zmxCryptPKCS7Sign with a store would
  // add the issuers.
  ASSERT_EQ(XRC_OK, zmx_PKCS7_sign_composed(s.cert, s.key, s.data.data(), n, 0x200, 4, &noChain.h));
  int32_t count = 0;
  EXPECT_EQ(XRC_OK, zmxCryptPKCS7GetCertCount(noChain, &count));
  EXPECT_EQ(1, count);

  // Far shorter than the 256 bytes that a signature by this key has, so it cannot verify.
  const uint8_t shortSig[5] = {1, 2, 3, 4, 5};
  Handle wrong;
  // Composing succeeds, since the signature is not checked against the certificate or the content
  // at this point.
  ASSERT_EQ(XRC_OK,
            zmx_PKCS7_compose_signed(shortSig, 5, s.cert, s.data.data(), n, 0x4000, 4, &wrong.h));
  write_file(t.file("sig"), der_of(wrong));
  write_file(t.file("data"), s.data);
  // -noverify takes the certificate chain out of the question, so the non-zero status is about the
  // signature.
  EXPECT_NE(0, status("openssl cms -verify -noverify -binary -inform DER -in " + q(t.file("sig")) +
                      " -content " + q(t.file("data")) + " -out /dev/null"));

  XHandle *none = nullptr;
  // The same hash index 7 gives different codes by entry point: XRC_SIGN_FAILED here, XRC_BAD_ARG
  // from zmx_PKCS7_sign_composed and 5061 from zmxCryptPKCS7Sign. Callers that compare codes
  // depend on this.
  EXPECT_EQ(XRC_SIGN_FAILED,
            zmx_PKCS7_compose_signed(shortSig, 5, s.cert, s.data.data(), n, 0, 7, &none));
  EXPECT_EQ(XRC_BAD_ARG,
            zmx_PKCS7_compose_signed(shortSig, 5, nullptr, s.data.data(), n, 0, 4, &none));
  EXPECT_EQ(XRC_WRONG_TYPE,
            zmx_PKCS7_compose_signed(shortSig, 5, s.key, s.data.data(), n, 0, 4, &none));
  EXPECT_EQ(XRC_BAD_ARG, zmx_PKCS7_sign_composed(s.cert, s.key, nullptr, 0, 0, 4, &none));
  EXPECT_EQ(XRC_BAD_ARG, zmx_PKCS7_sign_composed(s.cert, s.key, s.data.data(), n, 0, 7, &none));
  // One handle serves the failing calls above, so this shows that none of them wrote to it.
  EXPECT_EQ(nullptr, none);
}

// A signer info from `openssl smime -sign` (with its signed attributes) and
// the certificate make detached signed data that openssl verifies again.
TEST(PKCS7Compose, FromASignerInfo) {
  kvtest::TempDir t;
  Signer s;
  write_file(t.file("data"), s.data);
  // SHA-384 is asked for explicitly so that a digest fixed at some default would be noticed in the
  // composed data.
  must_run("openssl smime -sign -binary -md sha384 -in " + q(t.file("data")) + " -signer " +
           q(chain_file("good.pem")) + " -inkey " + q(chain_file("good.key")) +
           " -outform DER -out " + q(t.file("theirs")));
  bytes theirs = read_file(t.file("theirs"));
  Handle p7;
  ASSERT_EQ(XRC_OK, zmxCryptDecodeObject(&p7.h, XH_PKCS7, theirs.data(),
                                         static_cast<uint32_t>(theirs.size()), 0, nullptr));
  Handle si;
  // The signer info is taken out on its own; it carries the signature and the signed attributes,
  // but neither the content nor the certificate.
  ASSERT_EQ(XRC_OK, zmxCryptPKCS7GetSignerInfo(p7, 0, &si.h));

  Handle composed;
  // The text form below passes 0 where this passes 0xDEAD, and both must give the same DER, so the
  // value has no influence on the result.
  ASSERT_EQ(XRC_OK, zmxCryptComposeSignature(s.cert, si, 0xDEAD, &composed.h));
  PKCS7 *mine = parse(der_of(composed));
  ASSERT_NE(nullptr, mine);
  ASSERT_EQ(1, sk_X509_ALGOR_num(mine->d.sign->md_algs));
  // The composed data's digest list has to be filled from the signer info, as the caller does not
  // name a digest.
  EXPECT_EQ(NID_sha384, OBJ_obj2nid(sk_X509_ALGOR_value(mine->d.sign->md_algs, 0)->algorithm));
  EXPECT_EQ(1, sk_X509_num(mine->d.sign->cert));
  EXPECT_EQ(NID_pkcs7_data, OBJ_obj2nid(mine->d.sign->contents->type));
  EXPECT_EQ(nullptr, mine->d.sign->contents->d.data);
  only_signer(mine);
  PKCS7_free(mine);
  // The signature covers the encoded signed attributes, so this also shows that they were carried
  // over unchanged. The content is absent from the composed data and is supplied to openssl.
  expect_openssl_verifies(t, der_of(composed), s.data, true, true);

  // The same through the texts: certificate PEM, signer info bare Base64.
  XBlob siText = {0, nullptr};
  // The text is handed on below as a C string, so the encoder has to end it with a NUL.
  ASSERT_EQ(XRC_OK, zmxCryptEncodeObject(si, XH_SIGNER_INFO, &siText, XFMT_TEXT_OUT, nullptr));
  std::string cert = chain_text("good.pem");
  char *text = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptComposeSignatureText(cert.c_str(),
                                                 reinterpret_cast<char *>(siText.data), 0, &text));
  XBlob der = {0, nullptr};
  ASSERT_EQ(XRC_OK, zmxCryptPEMDecode(text, static_cast<uint32_t>(strlen(text)), &der, nullptr));
  EXPECT_EQ(der_of(composed), bytes(der.data, der.data + der.length));
  zmxCryptFreeBlob(&der);
  zmxCryptFree(text);

  XHandle *none = nullptr;
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptComposeSignature(s.cert, s.cert, 0, &none));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptComposeSignature(s.cert, nullptr, 0, &none));
  // A signer info in the place of the certificate is refused just as a certificate in the place of
  // the signer info is.
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptComposeSignature(si, si, 0, &none));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptComposeSignature(s.cert, si, 0, nullptr));
  EXPECT_EQ(XRC_BAD_BASE64, zmxCryptComposeSignatureText(cert.c_str(), "*not base64*", 0, &text));
  // "AAAA" is valid Base64, so it gets past the text step and fails as DER; the text before it
  // already fails as Base64. The two stages keep separate codes.
  EXPECT_EQ(XRC_BAD_ENCODING, zmxCryptComposeSignatureText(cert.c_str(), "AAAA", 0, &text));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptComposeSignatureText(nullptr, "AAAA", 0, &text));
  zmxCryptFreeBlob(&siText);
  EXPECT_EQ(nullptr, none);
}
