// PKCS#7 with a SoftHSM2 key: the engine signs and opens envelopes with a
// private-key handle on the token RSA method, the test module's counters show
// the token doing the private-key work, and openssl checks the results.
#include <gtest/gtest.h>

#include "objects_fixture.h"
#include "pki/pkcs7_envelope.h"
#include "pki/pkcs7_sign.h"
#include "token/readers.h"
#include "token/rsa_method.h"

using namespace kvtest;

namespace {

// The token key of label as a private-key handle (the handle owns the
// EVP_PKEY; the holder outlives it).
struct TokenKeyHandle {
  XP11KeyHolder *holder = nullptr;
  XHandle *key = nullptr;
  ~TokenKeyHandle() {
    zmxCryptFreeHandle(key);
    OrreryP11FreeKeyHolder(holder);
  }
};

void token_key(TokenObjects &t, const std::string &label, TokenKeyHandle *k) {
  XP11ObjectRecord pub = record_of(XP11_KIND_RSA_PUBLIC, label);
  ASSERT_EQ(XRC_OK, OrreryP11ReadRSAPublicKey(&t.session, &pub));
  auto *v = static_cast<XP11RsaPublicValue *>(pub.value);
  XP11ObjectRecord priv = record_of(XP11_KIND_RSA_PRIVATE, label, 1);
  ASSERT_EQ(XRC_OK, OrreryP11NewKeyHolder(&t.session, &priv, &k->holder));
  EVP_PKEY *pkey = nullptr;
  ASSERT_EQ(XRC_OK, OrreryP11NewRSAKey(k->holder, v->modulus.data, v->modulus.length,
                                       v->exponent.data, v->exponent.length, &pkey));
  OrreryP11FreeObjectRecord(&pub);
  ASSERT_EQ(XRC_OK, zmCryptNewHandle(&k->key, XH_PRIVATE_KEY, pkey, zmCryptGetPrivateKeyMethods(),
                                     const_cast<XKeyOps *>(zmCryptGetPrivateKeyOps())));
}

XHandle *cert_of(TokenObjects &t, const std::string &label) {
  bytes der = read_file(t.file(label + ".cert.der"));
  XHandle *h = nullptr;
  EXPECT_EQ(XRC_OK, zmxCryptDecodeObject(&h, XH_CERT, der.data(), static_cast<uint32_t>(der.size()),
                                         0, nullptr));
  return h;
}

}  // namespace

TEST(TokenPKCS7, SignsOnTheTokenAndOpensslVerifies) {
  TokenObjects t;
  t.place_rsa("signer", "01", 2048);
  t.load();
  TokenKeyHandle k;
  token_key(t, "signer", &k);
  XHandle *cert = cert_of(t, "signer");
  bytes data = bytes_of("content signed on the token\r\n");
  write_file(t.file("data"), data);
  long before = p11test_count("calls:C_Sign");
  XHandle *p7 = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptPKCS7Sign(cert, k.key, nullptr, data.data(),
                                      static_cast<uint32_t>(data.size()), 0x4000, 4, &p7));
  EXPECT_EQ(1, p11test_count("calls:C_Sign") - before);
  XBlob der = {0, nullptr};
  ASSERT_EQ(XRC_OK, zmxCryptEncodeObject(p7, XH_PKCS7, &der, 0, nullptr));
  write_file(t.file("sig"), bytes(der.data, der.data + der.length));
  zmxCryptFreeBlob(&der);
  must_run("openssl cms -verify -binary -noverify -inform DER -in '" + t.file("sig") +
           "' -content '" + t.file("data") + "' -out /dev/null 2>&1");

  // Signed data around a raw signature, made on the token too.
  XHandle *composed = nullptr;
  ASSERT_EQ(XRC_OK, zmx_PKCS7_sign_composed(cert, k.key, data.data(),
                                            static_cast<uint32_t>(data.size()), 0, 4, &composed));
  EXPECT_EQ(2, p11test_count("calls:C_Sign") - before);
  zmxCryptFreeHandle(composed);
  zmxCryptFreeHandle(p7);
  zmxCryptFreeHandle(cert);
}

TEST(TokenPKCS7, OpensEnvelopesOnTheToken) {
  TokenObjects t;
  t.place_rsa("recipient", "02", 2048);
  t.load();
  TokenKeyHandle k;
  token_key(t, "recipient", &k);
  XHandle *cert = cert_of(t, "recipient");
  bytes data(5000);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7);
  write_file(t.file("data"), data);
  must_run("openssl x509 -inform DER -in '" + t.file("recipient.cert.der") + "' -out '" +
           t.file("recipient.pem") + "'");
  must_run("openssl smime -encrypt -binary -des3 -outform DER -in '" + t.file("data") + "' -out '" +
           t.file("env") + "' '" + t.file("recipient.pem") + "'");
  bytes env = read_file(t.file("env"));
  long before = p11test_count("calls:C_Decrypt");
  XBlob out = {0, nullptr};
  ASSERT_EQ(XRC_OK, zmxCryptPKCS7Decrypt(cert, k.key, env.data(), static_cast<uint32_t>(env.size()),
                                         0, &out));
  EXPECT_EQ(1, p11test_count("calls:C_Decrypt") - before);
  EXPECT_EQ(data, bytes(out.data, out.data + out.length));
  zmxCryptFreeSecret(out.data, out.length);
  zmxCryptFreeHandle(cert);
}
