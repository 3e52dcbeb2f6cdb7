// Type decoders of every handle type, in DER and as text, with and without
// a password, and the readers that then walk the decoded object (fields of
// certificates and requests, keys, PKCS#7 parts and its signature, PKCS#12
// opened with the password).
//
// First byte: low nibble the kind (kKinds, modulo its size), 0x10 the text
// flag, bits 5-6 the password (none, "", "pass", "wrong"). The RSA kind
// takes the rest as an exponent length byte, the exponent, the modulus.
#include <cstring>

#include "pki/certs.h"
#include "pki/keys.h"
#include "pki/pfx.h"
#include "pki/pkcs7.h"
#include "pki/pkcs7_verify.h"
#include "pki/xhandle.h"
#include "tests/fuzz/fuzz_util.h"

using kvfuzz::check;

namespace {

constexpr int32_t kRsaComponents = -1;
const int32_t kKinds[] = {XH_CERT,       XH_REQUEST,     XH_CRL,
                          XH_PKCS7,      XH_SIGNER_INFO, XH_PRIVATE_KEY,
                          XH_PUBLIC_KEY, XH_PKCS12,      XH_ENCRYPTED_PKCS8,
                          XH_PKCS8,      kRsaComponents};
const char *const kPasswords[] = {nullptr, "", "pass", "wrong"};

// Decodes what an encoder wrote: must succeed and give the same DER again.
void decodes_back(int32_t type, const XBlob &enc, uint32_t format, void *extra, const XBlob &der) {
  XHandle *h = nullptr;
  check(zmxCryptDecodeObject(&h, type, enc.data, enc.length, format, extra) == XRC_OK);
  XBlob again = {0, nullptr};
  check(zmxCryptEncodeObject(h, static_cast<uint32_t>(type), &again, 0, nullptr) == XRC_OK);
  check(again.length == der.length && std::memcmp(again.data, der.data, der.length) == 0);
  zmxCryptFreeBlob(&again);
  zmxCryptFreeHandle(h);
}

// The same encoding into caller buffers: one byte short (5003 and the
// length needed), then of exactly the right size.
void into_buffers(XHandle *h, uint32_t type, uint32_t format, void *extra, const XBlob &want) {
  check(want.length > 1);
  std::vector<uint8_t> shortBuf(want.length - 1), exact(want.length);
  XBlob b = {want.length - 1, shortBuf.data()};
  check(zmxCryptEncodeObject(h, type, &b, format, extra) == XRC_BUFFER_TOO_SMALL);
  check(b.length == want.length && b.data == shortBuf.data());
  b = {want.length, exact.data()};
  check(zmxCryptEncodeObject(h, type, &b, format, extra) == XRC_OK);
  check(b.length == want.length && b.data == exact.data());
  check(std::memcmp(exact.data(), want.data, want.length) == 0);
}

// Encoders of the decoded handle: DER, then the text forms.
void reencode(XHandle *h, int32_t type, const char *password) {
  auto t = static_cast<uint32_t>(type);
  XBlob der = {0, nullptr};
  xrc rc = zmxCryptEncodeObject(h, t, &der, 0, nullptr);
  // A decoded object always has an encoding.
  check(rc == XRC_OK);
  decodes_back(type, der, 0, nullptr, der);
  into_buffers(h, t, 0, nullptr, der);

  if (type == XH_PKCS12) {  // DER only both ways
    zmxCryptFreeBlob(&der);
    return;
  }
  uint8_t selector[4] = {1, 0, 0, 0};
  const char *empty = "";
  void *extra = selector;
  if (type == XH_PRIVATE_KEY) extra = const_cast<char *>(password ? password : empty);
  if (type == XH_ENCRYPTED_PKCS8 || type == XH_PKCS8) extra = const_cast<char *>(empty);
  XBlob text = {0, nullptr};
  rc = zmxCryptEncodeObject(h, t, &text, XFMT_TEXT_OUT, extra);
  // Only a traditional encrypted key can be refused (no such form for
  // every key type).
  check(rc == XRC_OK || (type == XH_PRIVATE_KEY && password && *password));
  if (rc == XRC_OK) {
    void *back = type == XH_PRIVATE_KEY ? extra : nullptr;
    decodes_back(type, text, XFMT_TEXT_IN, back, der);
    // A traditional encrypted key has a fresh salt each time.
    if (!(type == XH_PRIVATE_KEY && password && *password))
      into_buffers(h, t, XFMT_TEXT_OUT, extra, text);
  }
  zmxCryptFreeBlob(&text);
  zmxCryptFreeBlob(&der);
}

void read_key(XHandle *k) {
  const auto *ops = static_cast<const XKeyOps *>(k->ext);
  check(ops != nullptr);
  (void)ops->size(k);
  (void)ops->type(k);
  XBlob n = {0, nullptr}, e = {0, nullptr};
  if (ops->modulus(k, &n) == XRC_OK) zmxCryptFreeBlob(&n);
  if (ops->exponent(k, &e) == XRC_OK) zmxCryptFreeBlob(&e);
  if (k->type == XH_PRIVATE_KEY) {
    XHandle *pub = nullptr;
    if (zmxCryptPrivateKeyGetPublicKey(k, &pub) == XRC_OK) {
      check(zmxCryptCheckKeyPair(k, pub) == XRC_OK);
      zmxCryptFreeHandle(pub);
    }
  }
}

void read_cert(XHandle *h) {
  char *text = nullptr;
  if (zmxCryptCertGetSubject(h, 0, &text) == XRC_OK) zmxCryptFree(text);
  text = nullptr;
  if (zmxCryptCertGetIssuer(h, 0, &text) == XRC_OK) zmxCryptFree(text);
  char when[20];
  if (zmxCryptCertGetNotBefore(h, 0, when) == XRC_OK) check(std::strlen(when) == 19);
  if (zmxCryptCertGetNotAfter(h, 0, when) == XRC_OK) check(std::strlen(when) == 19);
  XBlob serial = {0, nullptr};
  if (zmxCryptCertGetSerialNumber(h, &serial) == XRC_OK) zmxCryptFreeBlob(&serial);
  uint32_t mask = 0;
  (void)zmxCryptCertGetKeyUsages(h, &mask);
  XHandle *key = nullptr;
  if (zmxCryptCertGetPublicKey(h, &key) == XRC_OK) {
    read_key(key);
    (void)zmxCryptVerifyObject(h, key);  // self-signed or not: a code
    zmxCryptFreeHandle(key);
  }
}

void read_request(XHandle *h) {
  char *text = nullptr;
  if (zmxCryptCertReqGetSubject(h, 0, &text) == XRC_OK) zmxCryptFree(text);
  XHandle *key = nullptr;
  if (zmxCryptCertReqGetPublicKey(h, &key) == XRC_OK) {
    read_key(key);
    (void)zmxCryptVerifyObject(h, key);
    zmxCryptFreeHandle(key);
  }
}

// Indexes walked in a list the input sizes.
constexpr int32_t kMaxItems = 8;

void read_pkcs7(XHandle *h) {
  int32_t n = 0;
  if (zmxCryptPKCS7GetCertCount(h, &n) == XRC_OK)
    for (int32_t i = 0; i < n && i < kMaxItems; i++) {
      XHandle *c = nullptr;
      check(zmxCryptPKCS7GetCert(h, i, &c) == XRC_OK);
      read_cert(c);
      zmxCryptFreeHandle(c);
    }
  n = 0;
  if (zmxCryptPKCS7GetSignerInfoCount(h, &n) == XRC_OK)
    for (int32_t i = 0; i < n && i < kMaxItems; i++) {
      XHandle *si = nullptr;
      if (zmxCryptPKCS7GetSignerInfo(h, i, &si) == XRC_OK) zmxCryptFreeHandle(si);
      XHandle *c = nullptr;
      if (zmxCryptPKCS7GetSignerCertificate(h, i, &c) == XRC_OK) zmxCryptFreeHandle(c);
      // The signature alone (no chain): a code, and both outputs or none.
      XHandle *info = nullptr, *cert = nullptr;
      xrc rc = zmxCryptPKCS7Verify(nullptr, h, nullptr, 0, nullptr, i, 0, 0, &info, &cert);
      check((rc == XRC_OK) == (info != nullptr && cert != nullptr));
      zmxCryptFreeHandle(info);
      zmxCryptFreeHandle(cert);
    }
  XHandle *c = nullptr;
  if (zmxCryptPKCS7GetUserCertificate(h, &c) == XRC_OK) zmxCryptFreeHandle(c);
  c = nullptr;
  if (zmxCryptPKCS7GetCertChain(h, &c) == XRC_OK) zmxCryptFreeHandle(c);
  XBlob content = {0, nullptr};
  if (zmxCryptPKCS7GetContent(h, &content) == XRC_OK) zmxCryptFreeBlob(&content);
}

void read_pfx(XHandle *h, const char *password) {
  if (zmxCryptPFXParse(h, password) != XRC_OK) return;
  for (int32_t i = 0; i < kMaxItems; i++) {
    XHandle *k = nullptr;
    if (zmxCryptPFXGetPrivateKey(h, i, 0, &k) != XRC_OK) break;
    read_key(k);
    zmxCryptFreeHandle(k);
  }
  for (int32_t i = 0; i < kMaxItems; i++) {
    XHandle *c = nullptr;
    if (zmxCryptPFXGetCertificate(h, i, 0, &c) != XRC_OK) break;
    read_cert(c);
    zmxCryptFreeHandle(c);
  }
}

void rsa_components(kvfuzz::Input in) {
  std::vector<uint8_t> e = in.take(in.byte());
  std::vector<uint8_t> n = in.take(in.n);
  XHandle *h = nullptr;
  if (zmxCryptCreateRSAPublicKey(n.data(), static_cast<uint32_t>(n.size()), e.data(),
                                 static_cast<uint32_t>(e.size()), 0, &h) != XRC_OK)
    return;
  read_key(h);
  reencode(h, XH_PUBLIC_KEY, nullptr);
  zmxCryptFreeHandle(h);
}

}  // namespace

void fuzz_one(kvfuzz::Input in) {
  uint8_t sel = in.byte();
  int32_t type = kKinds[(sel & 0x0F) % (sizeof(kKinds) / sizeof(kKinds[0]))];
  if (type == kRsaComponents) {
    rsa_components(in);
    return;
  }
  uint32_t format = sel & 0x10 ? XFMT_TEXT_IN : 0;
  const char *password = kPasswords[(sel >> 5) & 3];
  // The bytes in a buffer of their own size, so that any over-read shows.
  std::vector<uint8_t> body = in.take(in.n);
  XHandle *h = nullptr;
  xrc rc = zmxCryptDecodeObject(&h, type, body.empty() ? nullptr : body.data(),
                                static_cast<uint32_t>(body.size()), format,
                                const_cast<char *>(password));
  check((rc == XRC_OK) == (h != nullptr));
  if (rc != XRC_OK) return;
  check(h->type == static_cast<uint32_t>(type));
  if (type == XH_CERT) read_cert(h);
  if (type == XH_REQUEST) read_request(h);
  if (type == XH_PRIVATE_KEY || type == XH_PUBLIC_KEY) read_key(h);
  if (type == XH_PKCS7) read_pkcs7(h);
  if (type == XH_PKCS12) read_pfx(h, password);
  reencode(h, type, password);
  zmxCryptFreeHandle(h);
}
