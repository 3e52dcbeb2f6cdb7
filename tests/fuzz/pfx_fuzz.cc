// The PKCS#12 opener: the MAC, the authenticated safes, the bags (plain and
// shrouded keys, certificates, nested safes), encrypted safes, and the keys
// and certificates handed out by index.
//
// First byte: bit 0 clear, the rest is a PKCS#12 file. Bit 0 set, the rest
// goes into a PKCS#12 whose MAC the target computes, so that changed bytes
// get past the MAC: bits 1-2 say what the rest is (0 the AuthenticatedSafe,
// 1 the SafeContents of a data safe, 2 and 3 the plaintext of an
// encrypted-data safe under PBES2 AES-256-CBC or PKCS#12 3DES, one
// iteration each), bit 3 makes the MAC SHA-1 instead of SHA-256. Bit 5: the
// file has no password (MAC and safes), else "pass".
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstring>

#include "pki/certs.h"
#include "pki/keys.h"
#include "pki/pfx.h"
#include "tests/fuzz/fuzz_util.h"

using kvfuzz::check;

namespace {

using bytes = std::vector<uint8_t>;

// One DER element: tag, definite length, contents.
bytes tlv(uint8_t tag, const bytes &body) {
  bytes out = {tag};
  size_t n = body.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    bytes len;
    for (; n; n >>= 8) len.insert(len.begin(), static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const bytes kData = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01};
const bytes kEncryptedData = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x06};
unsigned char kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
unsigned char kIv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

// ContentInfo of type data around content.
bytes data_info(const bytes &content) {
  return tlv(0x30, cat({kData, tlv(0xa0, tlv(0x04, content))}));
}

// ContentInfo of type encryptedData: plain encrypted with the password.
bool encrypted_info(const bytes &plain, bool pbes2, const char *pass, bytes *out) {
  X509_ALGOR *alg =
      pbes2 ? PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), 1, kSalt, sizeof(kSalt), kIv, NID_hmacWithSHA256)
            : PKCS5_pbe_set(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 1, kSalt, sizeof(kSalt));
  unsigned char *der = nullptr, *enc = nullptr;
  int derLen = alg ? i2d_X509_ALGOR(alg, &der) : -1;
  int encLen = 0;
  bool ok =
      derLen > 0 && PKCS12_pbe_crypt(alg, pass, pass ? 4 : 0, plain.data(),
                                     static_cast<int>(plain.size()), &enc, &encLen, 1) != nullptr;
  if (ok) {
    bytes algDer(der, der + derLen), encBytes(enc, enc + encLen);
    bytes eci = tlv(0x30, cat({kData, algDer, tlv(0x80, encBytes)}));
    *out = tlv(0x30, cat({kEncryptedData, tlv(0xa0, tlv(0x30, cat({{0x02, 0x01, 0x00}, eci})))}));
  }
  OPENSSL_free(der);
  OPENSSL_free(enc);
  X509_ALGOR_free(alg);
  return ok;
}

// The PKCS#12 DER around authsafe, with a MAC of the password.
bool wrap(const bytes &authsafe, const EVP_MD *md, const char *pass, bytes *out) {
  bytes pfx = tlv(0x30, cat({{0x02, 0x01, 0x03}, data_info(authsafe)}));
  const unsigned char *p = pfx.data();
  PKCS12 *p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(pfx.size()));
  unsigned char *der = nullptr;
  int n = -1;
  if (p12 && PKCS12_set_mac(p12, pass, pass ? 4 : 0, kSalt, sizeof(kSalt), 1, md) == 1)
    n = i2d_PKCS12(p12, &der);
  if (n > 0) out->assign(der, der + n);
  OPENSSL_free(der);
  PKCS12_free(p12);
  return n > 0;
}

void read_key(XHandle *k) {
  const auto *ops = static_cast<const XKeyOps *>(k->ext);
  check(ops != nullptr);
  (void)ops->size(k);
  (void)ops->type(k);
  XBlob n = {0, nullptr};
  if (ops->modulus(k, &n) == XRC_OK) zmxCryptFreeBlob(&n);
  XHandle *pub = nullptr;
  if (zmxCryptPrivateKeyGetPublicKey(k, &pub) == XRC_OK) {
    check(zmxCryptCheckKeyPair(k, pub) == XRC_OK);
    zmxCryptFreeHandle(pub);
  }
}

void read_cert(XHandle *c) {
  char *subject = nullptr;
  if (zmxCryptCertGetSubject(c, 0, &subject) == XRC_OK) zmxCryptFree(subject);
  XHandle *key = nullptr;
  if (zmxCryptCertGetPublicKey(c, &key) == XRC_OK) zmxCryptFreeHandle(key);
}

constexpr int32_t kMaxItems = 16;

// Keys and certificates by index up to the first index past the end.
void walk(XHandle *h, int32_t *keys, int32_t *certs) {
  XHandle *item = nullptr;
  check(zmxCryptPFXGetPrivateKey(h, -1, 0, &item) == XRC_PFX_NO_KEY);
  check(zmxCryptPFXGetCertificate(h, -1, 0, &item) == XRC_PFX_NO_CERT);
  int32_t i = 0;
  xrc rc;
  for (; i < kMaxItems && (rc = zmxCryptPFXGetPrivateKey(h, i, 0, &item)) == XRC_OK; i++) {
    check(item && item->type == XH_PRIVATE_KEY);
    read_key(item);
    zmxCryptFreeHandle(item);
    item = nullptr;
  }
  check(i == kMaxItems || rc == XRC_PFX_INDEX);
  *keys = i;
  for (i = 0; i < kMaxItems && (rc = zmxCryptPFXGetCertificate(h, i, 0, &item)) == XRC_OK; i++) {
    check(item && item->type == XH_CERT);
    read_cert(item);
    zmxCryptFreeHandle(item);
    item = nullptr;
  }
  check(i == kMaxItems || rc == XRC_PFX_INDEX);
  *certs = i;
}

void open(const bytes &der, const char *password) {
  XHandle *h = nullptr;
  xrc rc = zmxCryptDecodeObject(&h, XH_PKCS12, der.empty() ? nullptr : der.data(),
                                static_cast<uint32_t>(der.size()), 0, nullptr);
  check((rc == XRC_OK) == (h != nullptr));
  if (rc != XRC_OK) return;
  XHandle *item = nullptr;
  check(zmxCryptPFXGetPrivateKey(h, 0, 0, &item) == XRC_PFX_NOT_OPEN);
  rc = zmxCryptPFXParse(h, password);
  if (rc != XRC_OK) {
    // A failed open leaves the handle unopened.
    check(zmxCryptPFXGetCertificate(h, 0, 0, &item) == XRC_PFX_NOT_OPEN);
  } else {
    int32_t keys = 0, certs = 0, keys2 = 0, certs2 = 0;
    walk(h, &keys, &certs);
    // Opening again gives the same contents.
    check(zmxCryptPFXParse(h, password) == XRC_OK);
    walk(h, &keys2, &certs2);
    check(keys == keys2 && certs == certs2);
  }
  zmxCryptFreeHandle(h);
}

}  // namespace

void fuzz_one(kvfuzz::Input in) {
  uint8_t sel = in.byte();
  const char *pass = sel & 0x20 ? nullptr : "pass";
  bytes rest = in.take(in.n);
  if (!(sel & 1)) {
    open(rest, pass);
    return;
  }
  bytes authsafe;
  switch ((sel >> 1) & 3) {
    case 0:
      authsafe = rest;
      break;
    case 1:
      authsafe = tlv(0x30, data_info(rest));
      break;
    default: {
      bytes info;
      if (!encrypted_info(rest, ((sel >> 1) & 3) == 2, pass, &info)) return;
      authsafe = tlv(0x30, info);
    }
  }
  bytes pfx;
  if (!wrap(authsafe, sel & 8 ? EVP_sha1() : EVP_sha256(), pass, &pfx)) {
    ERR_clear_error();
    return;
  }
  open(pfx, pass);
}
