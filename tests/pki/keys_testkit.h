// Key fixtures for the key-operation tests: keys made by the openssl command
// line, wrapped in engine handles, and a "token" RSA key whose private
// operations run on a separate RSA through a counting RSA_METHOD.
#pragma once
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <atomic>
#include <string>

#include "common/testutil.h"
#include "pki/keys.h"
#include "pki/xhandle.h"

namespace kvkeys {

using kvtest::bytes;

// Owns an engine handle.
struct Handle {
  XHandle *h = nullptr;
  Handle() = default;
  explicit Handle(XHandle *x) : h(x) {}
  ~Handle() { zmxCryptFreeHandle(h); }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  XHandle *operator->() const { return h; }
  operator XHandle *() const { return h; }
};

inline std::string hex(const uint8_t *p, size_t n) {
  static const char *d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
inline std::string hex(const bytes &b) { return hex(b.data(), b.size()); }
inline std::string hex(const XBlob &b) { return hex(b.data, b.length); }

inline bytes unhex(const std::string &s) {
  bytes b;
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    b.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return b;
}

inline EVP_PKEY *read_private_pem(const std::string &path) {
  FILE *f = fopen(path.c_str(), "r");
  EVP_PKEY *k = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
  if (f) fclose(f);
  return k;
}

inline XHandle *wrap_private(EVP_PKEY *k) {
  XHandle *h = nullptr;
  EXPECT_EQ(XRC_OK, zmCryptNewHandle(&h, XH_PRIVATE_KEY, k, zmCryptGetPrivateKeyMethods(),
                                     const_cast<XKeyOps *>(zmCryptGetPrivateKeyOps())));
  return h;
}

inline XHandle *wrap_public(EVP_PKEY *k) {
  XHandle *h = nullptr;
  EXPECT_EQ(XRC_OK, zmCryptNewHandle(&h, XH_PUBLIC_KEY, k, zmCryptGetPublicKeyMethods(),
                                     const_cast<XKeyOps *>(zmCryptGetPublicKeyOps())));
  return h;
}

// The public half of a private key as a type-7 handle (through d2i_PUBKEY,
// so it is a provider key like a decoded one).
inline XHandle *public_of(EVP_PKEY *k) {
  unsigned char *der = nullptr;
  int n = i2d_PUBKEY(k, &der);
  const unsigned char *p = der;
  EVP_PKEY *pub = d2i_PUBKEY(nullptr, &p, n);
  OPENSSL_free(der);
  return wrap_public(pub);
}

// An RSA key pair written by `openssl genpkey` into dir, loaded as handles.
struct KeyPair {
  std::string pem;  // private key file (PKCS#8 PEM)
  std::string pub;  // public key file
  Handle priv, pubh;
  KeyPair(const kvtest::TempDir &dir, const std::string &name, int bits) {
    pem = dir.file(name + ".pem");
    pub = dir.file(name + ".pub.pem");
    kvtest::must_run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" +
                     std::to_string(bits) + " -out " + pem + " 2>&1");
    kvtest::must_run("openssl pkey -in " + pem + " -pubout -out " + pub + " 2>&1");
    EVP_PKEY *k = read_private_pem(pem);
    EXPECT_NE(nullptr, k);
    pubh.h = public_of(k);
    priv.h = wrap_private(k);
  }
  EVP_PKEY *pkey() const { return static_cast<EVP_PKEY *>(priv->object); }
};

// A key whose RSA holds only n and e, like a token key: its private-key
// operations are done by a separate RSA (the "token") and counted.
struct TokenKey {
  static std::atomic<int> &calls() {
    static std::atomic<int> n{0};
    return n;
  }
  static RSA *&token() {
    static RSA *t = nullptr;
    return t;
  }
  static int priv_enc(int flen, const unsigned char *from, unsigned char *to, RSA *, int padding) {
    calls()++;
    return RSA_private_encrypt(flen, from, to, token(), padding);
  }
  static int priv_dec(int flen, const unsigned char *from, unsigned char *to, RSA *, int padding) {
    calls()++;
    return RSA_private_decrypt(flen, from, to, token(), padding);
  }

  RSA_METHOD *meth = nullptr;
  Handle priv;

  explicit TokenKey(EVP_PKEY *software) {
    RSA_free(token());
    token() = EVP_PKEY_get1_RSA(software);
    calls() = 0;
    meth = RSA_meth_dup(RSA_PKCS1_OpenSSL());
    RSA_meth_set1_name(meth, "counting test token");
    RSA_meth_set_priv_enc(meth, priv_enc);
    RSA_meth_set_priv_dec(meth, priv_dec);
    RSA *rsa = RSA_new();
    RSA_set_method(rsa, meth);  // before the RSA goes into its EVP_PKEY
    RSA_set0_key(rsa, BN_dup(RSA_get0_n(token())), BN_dup(RSA_get0_e(token())), nullptr);
    EVP_PKEY *k = EVP_PKEY_new();
    EVP_PKEY_assign_RSA(k, rsa);
    priv.h = wrap_private(k);
  }
  ~TokenKey() {
    zmxCryptFreeHandle(priv.h);
    priv.h = nullptr;
    RSA_meth_free(meth);
    RSA_free(token());
    token() = nullptr;
  }
};

}  // namespace kvkeys
