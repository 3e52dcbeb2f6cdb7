// Signed data put together around parts made elsewhere: a ready signature
// (with the certificate and the content), or a signer info and its
// certificate (detached).
#include <openssl/err.h>

#include "pki/certs.h"
#include "pki/digest.h"
#include "pki/keys.h"
#include "pki/pkcs7_sign.h"
#include "pki/libctx.h"

namespace {

// Takes over p7 in either case: the handle owns it on success and it is freed on failure, so
// callers must not touch it afterwards.
xrc pkcs7_handle(PKCS7 *p7, XHandle **out) {
  xrc rc = zmCryptNewHandle(out, XH_PKCS7, p7, zmCryptGetPKCS7Methods(), nullptr);
  if (rc != XRC_OK) PKCS7_free(p7);
  return rc;
}

// Signed data with id-data as its inner content type and nothing else.
PKCS7 *new_signed() {
  PKCS7 *p7 = PKCS7_new_ex(zmx_work_libctx(), nullptr);
  if (p7 && PKCS7_set_type(p7, NID_pkcs7_signed) && PKCS7_content_new(p7, NID_pkcs7_data))
    return p7;
  // Reached with a null p7 as well, which PKCS7_free ignores.
  PKCS7_free(p7);
  return nullptr;
}

// A signer info that carries the signature as given.
bool add_ready_signer(PKCS7 *p7, X509 *x, const EVP_MD *md, const uint8_t *sig, uint32_t n) {
  EVP_PKEY *pub = X509_get0_pubkey(x);
  PKCS7_SIGNER_INFO *si = pub ? PKCS7_SIGNER_INFO_new() : nullptr;
  if (!si) return false;
  static const uint8_t kEmpty[1] = {0};
  // PKCS7_add_signer comes last because it hands si over to p7. Until it succeeds si belongs to
  // this function and is freed below.
  if (zmx_signer_info_fill(si, x, md, EVP_PKEY_get_base_id(pub)) &&
      ASN1_OCTET_STRING_set(si->enc_digest, sig ? sig : kEmpty, static_cast<int>(n)) &&
      PKCS7_add_signer(p7, si))
    return true;
  PKCS7_SIGNER_INFO_free(si);
  return false;
}

PKCS7 *compose_signed(const uint8_t *sig, uint32_t sigLength, X509 *x, const uint8_t *data,
                      uint32_t length, uint32_t flags, uint32_t hash) {
  // A hash number without a digest gives a null result, which zmx_PKCS7_compose_signed reports as
  // XRC_SIGN_FAILED.
  const EVP_MD *md = zmx_hash_md(hash);
  PKCS7 *p7 = md ? new_signed() : nullptr;
  if (!p7) return nullptr;
  // The chain stops at the first failure and p7 is then freed with whatever was added. The
  // certificate and the detached mark depend on flags, and detached is set before the content is
  // finalised.
  bool ok = add_ready_signer(p7, x, md, sig, sigLength) &&
            ((flags & XP7_NO_CERTS) || PKCS7_add_certificate(p7, x)) &&
            (!(flags & XP7_DETACHED) || PKCS7_set_detached(p7, 1)) &&
            zmx_PKCS7_dataFinal(p7, data, length, nullptr);  // no key: nothing is signed again
  if (ok) return p7;
  PKCS7_free(p7);
  return nullptr;
}

// An independent copy of a signer info, through DER.
xrc copy_signer_info(PKCS7_SIGNER_INFO *si, PKCS7_SIGNER_INFO **copy) {
  // The first call only measures. The second writes and must give the same length, or there is no
  // copy.
  int n = i2d_PKCS7_SIGNER_INFO(si, nullptr);
  ENSURE(n >= 1, XRC_BAD_ENCODING);
  auto *der = static_cast<uint8_t *>(zmxCryptMalloc(static_cast<uint32_t>(n) + 1));
  ENSURE(der, XRC_NO_MEMORY);
  // Encoder and decoder both advance the pointer they are given, so each has its own and der still
  // points at the start when it is freed.
  unsigned char *w = der;
  const unsigned char *r = der;
  *copy = i2d_PKCS7_SIGNER_INFO(si, &w) == n ? d2i_PKCS7_SIGNER_INFO(nullptr, &r, n) : nullptr;
  zmxCryptFree(der);
  return *copy ? XRC_OK : XRC_BAD_ENCODING;
}

}  // namespace

xrc zmx_PKCS7_compose_signed(const uint8_t *signature, uint32_t signatureLength,
                             XHandle *certificate, const uint8_t *data, uint32_t length,
                             uint32_t flags, uint32_t hash, XHandle **out) {
  X509 *x;
  TRY(zmx_cert_of(certificate, &x));
  ENSURE(out && (data || !length) && (signature || !signatureLength), XRC_BAD_ARG);
  // The library takes these lengths as int, so larger values are refused before the casts.
  ENSURE(signatureLength <= INT32_MAX && length <= INT32_MAX, XRC_BAD_ARG);
  zmCryptLibraryInit();
  ERR_clear_error();
  PKCS7 *p7 = compose_signed(signature, signatureLength, x, data, length, flags, hash);
  xrc rc = p7 ? pkcs7_handle(p7, out) : XRC_SIGN_FAILED;
  ERR_clear_error();
  return rc;
}

xrc zmx_PKCS7_sign_composed(XHandle *certificate, XHandle *privateKey, const uint8_t *data,
                            uint32_t length, uint32_t flags, uint32_t hash, XHandle **out) {
  // Stricter than zmx_PKCS7_compose_signed: data must not be null here even when length is 0.
  ENSURE(data, XRC_BAD_ARG);
  XBlob sig = {0, nullptr};
  TRY(zmxCryptPureSign(privateKey, data, length, hash | XSIGN_DIGEST_DATA, &sig));
  // Signing and composing get the same data and hash, so the signature fits the content and the
  // digest named in the signer info. The temporary signature is freed whatever the result.
  xrc rc =
      zmx_PKCS7_compose_signed(sig.data, sig.length, certificate, data, length, flags, hash, out);
  zmxCryptFreeBlob(&sig);
  return rc;
}

xrc zmxCryptComposeSignature(XHandle *certificate, XHandle *signerInfo, uint32_t, XHandle **out) {
  X509 *x;
  TRY(zmx_cert_of(certificate, &x));
  ENSURE(signerInfo && signerInfo->object, XRC_BAD_ARG);
  ENSURE(signerInfo->type == XH_SIGNER_INFO, XRC_WRONG_TYPE);
  ENSURE(out, XRC_BAD_ARG);
  zmCryptLibraryInit();
  PKCS7_SIGNER_INFO *copy = nullptr;
  // The PKCS#7 will own and free its signer info, so it gets a copy and the caller's handle keeps
  // the original.
  xrc rc = copy_signer_info(static_cast<PKCS7_SIGNER_INFO *>(signerInfo->object), &copy);
  if (rc != XRC_OK) {
    ERR_clear_error();
    return rc;
  }
  PKCS7 *p7 = new_signed();
  // If adding fails, the copy is still separate and both are freed. Once added it belongs to p7,
  // so the later failure path frees p7 alone.
  if (!p7 || !PKCS7_add_signer(p7, copy)) {
    PKCS7_SIGNER_INFO_free(copy);
    PKCS7_free(p7);
    ERR_clear_error();
    return XRC_GENERAL;
  }
  // The content type stays id-data, with no content.
  if (!PKCS7_add_certificate(p7, x) || !PKCS7_set_detached(p7, 1)) {
    PKCS7_free(p7);
    ERR_clear_error();
    return XRC_GENERAL;
  }
  return pkcs7_handle(p7, out);
}
