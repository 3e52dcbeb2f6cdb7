// PKCS#7 signed data decoded and verified (signature alone, or with the
// signer's chain against a store holding the fixture's root and its CRL),
// and enveloped data opened with the fixture's recipient certificate and RSA
// key, both in DER and through the text forms. The fixture (pkcs7_fixture.h)
// is the chain the seeds were made with.
//
// First byte, bit 0 clear (signed data): bit 1 detached content, bit 2 the
// chain check, bit 3 the content given for attached data too, bit 4 the
// text form, bits 5-6 the signer index, bit 7 CRL checks in the chain check.
// Then a length byte, that many bytes of content, and the DER.
// Bit 0 set (enveloped data): bit 1 also into caller buffers, bit 2 also the
// text form. Then the DER.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>

#include "pki/certs.h"
#include "pki/pkcs7_envelope.h"
#include "pki/pkcs7_verify.h"
#include "pki/store.h"
#include "tests/fuzz/fuzz_util.h"
#include "tests/fuzz/pkcs7_fixture.h"

using kvfuzz::check;

namespace {

XHandle *decode(int32_t type, const uint8_t *der, size_t n) {
  XHandle *h = nullptr;
  if (zmxCryptDecodeObject(&h, type, der, static_cast<uint32_t>(n), 0, nullptr) != XRC_OK)
    __builtin_trap();
  return h;
}

// PEM of a certificate or CRL, or of an unencrypted key.
std::string text_of(XHandle *h, uint32_t type) {
  XBlob b = {0, nullptr};
  uint8_t pem[4] = {1, 0, 0, 0};
  void *extra = type == XH_PRIVATE_KEY ? const_cast<char *>("") : static_cast<void *>(pem);
  if (zmxCryptEncodeObject(h, type, &b, XFMT_TEXT_OUT, extra) != XRC_OK) __builtin_trap();
  std::string s(reinterpret_cast<const char *>(b.data), b.length);
  zmxCryptFreeBlob(&b);
  return s;
}

struct Fixture {
  XHandle *root, *leaf, *key, *store = nullptr;
  EVP_PKEY *rootKey;
  std::string leafText, keyText;
  Fixture() {
    zmCryptLibraryInit();
    root = decode(XH_CERT, kFixtureRoot, sizeof(kFixtureRoot));
    leaf = decode(XH_CERT, kFixtureLeaf, sizeof(kFixtureLeaf));
    key = decode(XH_PRIVATE_KEY, kFixtureLeafKey, sizeof(kFixtureLeafKey));
    rootKey = X509_get0_pubkey(static_cast<X509 *>(root->object));
    XHandle *crl = decode(XH_CRL, kFixtureCrl, sizeof(kFixtureCrl));
    std::string rootText = text_of(root, XH_CERT), crlText = text_of(crl, XH_CRL);
    zmxCryptFreeHandle(crl);
    leafText = text_of(leaf, XH_CERT);
    keyText = text_of(key, XH_PRIVATE_KEY);
    if (zmxCryptLoadStore(&store, rootText.c_str(), crlText.c_str()) != XRC_OK) __builtin_trap();
  }
};

const Fixture &fixture() {
  static Fixture f;
  return f;
}

// Bare Base64 of the bytes, as the text forms take them.
std::string base64(const std::vector<uint8_t> &der) {
  std::string out(4 * ((der.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]), der.data(),
                          static_cast<int>(der.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// A signer that passed the chain check is the root or carries its signature.
bool issued_by_root(XHandle *cert) {
  auto *x = static_cast<X509 *>(cert->object);
  return X509_cmp(x, static_cast<X509 *>(fixture().root->object)) == 0 ||
         X509_verify(x, fixture().rootKey) == 1;
}

void signed_data(uint8_t sel, kvfuzz::Input in) {
  const Fixture &f = fixture();
  std::vector<uint8_t> content = in.take(in.byte());
  std::vector<uint8_t> der = in.take(in.n);
  XHandle *p7 = nullptr;
  if (zmxCryptDecodeObject(&p7, XH_PKCS7, der.data(), static_cast<uint32_t>(der.size()), 0,
                           nullptr) != XRC_OK)
    return;
  uint32_t flags = (sel & 2 ? XVERIFY_DETACHED : 0) | (sel & 4 ? XVERIFY_CHAIN : 0) |
                   (sel & 0x80 ? XVERIFY_CRL : 0);
  bool give = (sel & 2) || (sel & 8);
  int32_t index = (sel >> 5) & 3;
  const uint8_t *data = give ? content.data() : nullptr;
  auto length = static_cast<uint32_t>(content.size());
  XHandle *info = nullptr, *cert = nullptr;
  xrc rc = zmxCryptPKCS7Verify(f.store, p7, data, length, nullptr, index, flags, 0, &info, &cert);
  check((rc == XRC_OK) == (info != nullptr && cert != nullptr));
  if (rc == XRC_OK) {
    check(info->type == XH_SIGNER_INFO && cert->type == XH_CERT);
    if (flags & (XVERIFY_CHAIN | XVERIFY_CRL)) {
      check(issued_by_root(cert));
      // The chain check only adds to the signature check.
      uint32_t plain = flags & XVERIFY_DETACHED;
      check(zmxCryptPKCS7Verify(f.store, p7, data, length, nullptr, index, plain, 0, nullptr,
                                nullptr) == XRC_OK);
    }
  }
  zmxCryptFreeHandle(info);
  zmxCryptFreeHandle(cert);
  if (sel & 0x10) {
    std::string text = base64(der);
    char *siText = nullptr, *certText = nullptr;
    xrc trc = zmxCryptPKCS7VerifyText(f.store, text.c_str(), content.data(), length, nullptr, flags,
                                      0x80, 0, &siText, &certText);
    check((trc == XRC_OK) == (siText != nullptr && certText != nullptr));
    zmxCryptFree(siText);
    zmxCryptFree(certText);
  }
  zmxCryptFreeHandle(p7);
}

void enveloped_data(uint8_t sel, kvfuzz::Input in) {
  const Fixture &f = fixture();
  std::vector<uint8_t> der = in.take(in.n);
  XBlob out = {0, nullptr};
  xrc rc =
      zmxCryptPKCS7Decrypt(f.leaf, f.key, der.data(), static_cast<uint32_t>(der.size()), 0, &out);
  check((rc == XRC_OK) == (out.data != nullptr));
  if (rc == XRC_OK) check(out.data[out.length] == 0);
  if (rc == XRC_OK && (sel & 2) && out.length) {
    // A buffer one byte short, then one of the size: the same content.
    std::vector<uint8_t> room(out.length);
    XBlob b = {out.length - 1, room.data()};
    check(zmxCryptPKCS7Decrypt(f.leaf, f.key, der.data(), static_cast<uint32_t>(der.size()), 0,
                               &b) == XRC_BUFFER_TOO_SMALL);
    check(b.length == out.length);
    b = {out.length, room.data()};
    check(zmxCryptPKCS7Decrypt(f.leaf, f.key, der.data(), static_cast<uint32_t>(der.size()), 0,
                               &b) == XRC_OK);
    check(b.length == out.length && std::memcmp(room.data(), out.data, out.length) == 0);
  }
  if (sel & 4) {
    std::string text = base64(der);
    uint8_t *content = nullptr;
    uint32_t length = 0;
    xrc trc = zmxCryptPKCS7DecryptText(f.leafText.c_str(), f.keyText.c_str(), nullptr, text.c_str(),
                                       0, 0, &content, &length);
    // The text form opens what the DER opens, to the same content.
    if (rc == XRC_OK && !der.empty())
      check(trc == XRC_OK && length == out.length && std::memcmp(content, out.data, length) == 0);
    check((trc == XRC_OK) == (content != nullptr));
    zmxCryptFreeSecret(content, length + 1);
  }
  zmxCryptFreeSecret(out.data, out.length + 1);
}

}  // namespace

void fuzz_one(kvfuzz::Input in) {
  uint8_t sel = in.byte();
  if (sel & 1)
    enveloped_data(sel, in);
  else
    signed_data(sel, in);
}
