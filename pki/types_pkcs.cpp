// Type tables of PKCS#7 (4), signer infos (5), PKCS#12 (11), encrypted
// PKCS#8 keys (12) and PKCS#8 keys (13).
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "pki/libctx.h"
#include "pki/pfx.h"
#include "pki/typecodec.h"

namespace {

const XTypeCodec kPKCS7 = {
    XH_PKCS7,
    [](const void *o, unsigned char **p) { return i2d_PKCS7(static_cast<const PKCS7 *>(o), p); },
    [](const unsigned char **p, long n) -> void * {
      // Made in the work context: signing, verifying and opening it fetch
      // digests and ciphers from the object's own context.
      PKCS7 *p7 = PKCS7_new_ex(zmx_work_libctx(), nullptr);
      // When d2i_PKCS7 refuses the input it frees the p7 it was given and returns null, so nothing
      // is left to release on that path.
      return p7 ? d2i_PKCS7(&p7, p, n) : nullptr;
    },
    [](void *o) { PKCS7_free(static_cast<PKCS7 *>(o)); },
    "PKCS7",
    nullptr,
    XLABEL_SELECTOR,
    "PKCS7",
    XRC_BAD_PKCS7,
    false,
    zmCryptGetPKCS7Methods,
    nullptr};

// With no labels at all, text is bare Base64 in both directions, whatever extra holds.
const XTypeCodec kSignerInfo = {
    XH_SIGNER_INFO,
    [](const void *o, unsigned char **p) {
      return i2d_PKCS7_SIGNER_INFO(static_cast<const PKCS7_SIGNER_INFO *>(o), p);
    },
    [](const unsigned char **p, long n) -> void * { return d2i_PKCS7_SIGNER_INFO(nullptr, p, n); },
    [](void *o) { PKCS7_SIGNER_INFO_free(static_cast<PKCS7_SIGNER_INFO *>(o)); },
    nullptr,
    nullptr,
    XLABEL_NEVER,
    nullptr,
    XRC_BAD_ENCODING,
    false,
    zmCryptGetSignerInfoMethods,
    nullptr};

// derOnly is true, so the format flags have no effect: encoding with XFMT_TEXT_OUT (0x1000) still
// returns DER, and XFMT_TEXT_IN does not send the input through the PEM decoder. The null labels
// are therefore not consulted.
const XTypeCodec kPFX = {
    XH_PKCS12,
    [](const void *o, unsigned char **p) { return i2d_PKCS12(static_cast<const PKCS12 *>(o), p); },
    [](const unsigned char **p, long n) -> void * {
      // Made in the work context: the MAC check and the safes' decryption
      // fetch their digests, ciphers and KDFs from the object's own context.
      PKCS12 *p12 = PKCS12_init_ex(NID_pkcs7_data, zmx_work_libctx(), nullptr);
      return p12 ? d2i_PKCS12(&p12, p, n) : nullptr;
    },
    [](void *o) { PKCS12_free(static_cast<PKCS12 *>(o)); },
    nullptr,
    nullptr,
    XLABEL_NEVER,
    nullptr,
    XRC_BAD_PKCS12,
    true,
    zmCryptGetPFXMethods,
    nullptr};

// Decoding stops at the X509_SIG wrapper, an algorithm identifier with the encrypted bytes, so no
// password is involved. On encoding, extra is only compared with null and its content is not read.
const XTypeCodec kEncryptedPKCS8 = {
    XH_ENCRYPTED_PKCS8,
    [](const void *o, unsigned char **p) {
      return i2d_X509_SIG(static_cast<const X509_SIG *>(o), p);
    },
    [](const unsigned char **p, long n) -> void * { return d2i_X509_SIG(nullptr, p, n); },
    [](void *o) { X509_SIG_free(static_cast<X509_SIG *>(o)); },
    "ENCRYPTED PRIVATE KEY",
    nullptr,
    XLABEL_EXTRA,
    "ENCRYPTED PRIVATE KEY",
    XRC_BAD_KEY,
    false,
    zmCryptGetEncryptedPrivateKeyMethods,
    nullptr};

// Under XLABEL_EXTRA a pointer to a zero u32 still yields the "PRIVATE KEY" label. The same
// pointer given to kPKCS7, which uses XLABEL_SELECTOR, yields bare Base64.
const XTypeCodec kPKCS8 = {
    XH_PKCS8,
    [](const void *o, unsigned char **p) {
      return i2d_PKCS8_PRIV_KEY_INFO(static_cast<const PKCS8_PRIV_KEY_INFO *>(o), p);
    },
    [](const unsigned char **p, long n) -> void * {
      return d2i_PKCS8_PRIV_KEY_INFO(nullptr, p, n);
    },
    [](void *o) { PKCS8_PRIV_KEY_INFO_free(static_cast<PKCS8_PRIV_KEY_INFO *>(o)); },
    "PRIVATE KEY",
    nullptr,
    XLABEL_EXTRA,
    "PRIVATE KEY",
    XRC_BAD_KEY,
    false,
    zmCryptGetPKCS8PrivateKeyMethods,
    nullptr};

// Each line defines three functions named after its prefix, such as p7_encode, p7_decode and
// p7_free, which the method tables below refer to. A prefix must therefore be unique in this
// namespace.
KV_CODEC_SLOTS(p7, kPKCS7)
KV_CODEC_SLOTS(si, kSignerInfo)
KV_CODEC_SLOTS(pfx, kPFX)
KV_CODEC_SLOTS(ep8, kEncryptedPKCS8)
KV_CODEC_SLOTS(p8, kPKCS8)

// The PKCS#12 handle also owns the contents an open left in ext.
void pfx_free_all(XHandle *h) {
  // This check cannot be left to pfx_free, because ext is read first.
  if (!h) return;
  // The contents go before the handle, since h must not be read once pfx_free has released it. A
  // freshly decoded handle has a null ext, as kPFX supplies no ops.
  zmCryptFreePFXContents(static_cast<XPFXContents *>(h->ext));
  h->ext = nullptr;
  pfx_free(h);
}

const XTypeMethods kPKCS7Methods = {p7_encode, p7_decode, nullptr, nullptr, p7_free};
const XTypeMethods kSignerInfoMethods = {si_encode, si_decode, nullptr, nullptr, si_free};
// The free slot takes pfx_free_all, not the generated pfx_free, which would leave the contents in
// ext unreleased.
const XTypeMethods kPFXMethods = {pfx_encode, pfx_decode, nullptr, nullptr, pfx_free_all};
const XTypeMethods kEncryptedPKCS8Methods = {ep8_encode, ep8_decode, nullptr, nullptr, ep8_free};
const XTypeMethods kPKCS8Methods = {p8_encode, p8_decode, nullptr, nullptr, p8_free};

}  // namespace

const XTypeMethods *zmCryptGetPKCS7Methods() { return &kPKCS7Methods; }
const XTypeMethods *zmCryptGetSignerInfoMethods() { return &kSignerInfoMethods; }
const XTypeMethods *zmCryptGetPFXMethods() { return &kPFXMethods; }
const XTypeMethods *zmCryptGetEncryptedPrivateKeyMethods() { return &kEncryptedPKCS8Methods; }
const XTypeMethods *zmCryptGetPKCS8PrivateKeyMethods() { return &kPKCS8Methods; }
