// PKCS#7 signing with a key handle: the signer info, the signature over the
// content's digest through the handle's key operations (so a token key signs
// on its token), the content, and the signing core with the signer's chain.
#include "pki/pkcs7_sign.h"

#include <openssl/err.h>

#include <cstring>

#include "pki/certs.h"
#include "pki/digest.h"
#include "pki/init.h"
#include "pki/keys.h"
#include "pki/store.h"
#include "pki/libctx.h"

namespace {

// Reasons raised on the error queue, by their numbers of old.
constexpr int kReasonNoDigestState = 6;  // also: unknown digest of a hash index
constexpr int kReasonBufferMalloc = 32;
constexpr int kReasonSetString = 13;
constexpr int kReasonMalloc = 65;
constexpr int kReasonUnknownDigest = 109;
constexpr int kReasonDigestInfoTooLong = 112;
constexpr int kReasonDigestHasNoOid = 116;
constexpr int kReasonUnknownDigestObject = 117;
constexpr int kReasonSignerInfo = 124;
constexpr int kReasonKeyMismatch = 127;
constexpr int kReasonDataFinal = 145;

const XKeyOps *ops_of(XHandle *key) {
  return key ? static_cast<const XKeyOps *>(key->ext) : nullptr;
}

bool is_signed(const PKCS7 *p7) {
  return p7 && OBJ_obj2nid(p7->type) == NID_pkcs7_signed && p7->d.sign;
}

// Signature of the content's digest for one signer info, stored as its
// encryptedDigest.
int sign_one(PKCS7_SIGNER_INFO *si, const uint8_t *data, uint32_t length, XHandle *key) {
  // The digest is taken from the signer info itself, so the value signed matches the algorithm
  // that a verifier will read there.
  int nid = OBJ_obj2nid(si->digest_alg->algorithm);
  int hash = zmx_hash_index_of_nid(nid);
  const EVP_MD *md = hash < 0 ? nullptr : zmx_hash_md(static_cast<uint32_t>(hash));
  if (!md) {
    ERR_raise(ERR_LIB_PKCS7, kReasonUnknownDigest);
    return 0;
  }
  uint8_t digest[kDigestBufferSize];
  unsigned int n = 0;
  if (EVP_Digest(data, length, digest, &n, md, nullptr) != 1) {
    ERR_raise(ERR_LIB_PKCS7, kReasonNoDigestState);
    return 0;
  }
  int32_t size = ops_of(key)->size(key);
  // This buffer comes from OPENSSL_malloc because ASN1_STRING_set0 below hands it to si, which
  // later frees it with the library's own function.
  auto *sig =
      size > 0 ? static_cast<uint8_t *>(OPENSSL_malloc(static_cast<size_t>(size))) : nullptr;
  if (!sig) {
    ERR_raise(ERR_LIB_PKCS7, kReasonBufferMalloc);
    return 0;
  }
  uint32_t sigLength = 0;
  if (!zmx_RSA_sign(nid, digest, n, sig, &sigLength, key)) {
    OPENSSL_free(sig);
    return 0;
  }
  ASN1_STRING_set0(si->enc_digest, sig, static_cast<int>(sigLength));
  return 1;
}

// The signer's chain from the store without the signer itself; none when the
// chain does not reach a self-issued certificate.
xrc signer_chain(XHandle *store, X509 *signer, STACK_OF(X509) **extra) {
  X509_STORE *s;
  TRY(zmx_store_of(store, &s));
  STACK_OF(X509) *chain = nullptr;
  xrc rc = zmCryptBuildCertChain(s, signer, XCHAIN_COMPLETE_ONLY, &chain, nullptr);
  if (rc != XRC_OK) {
    ERR_clear_error();
    sk_X509_pop_free(chain, X509_free);
    return rc;
  }
  // Success without a chain leaves *extra as it was, and signing goes on with the signer's
  // certificate alone.
  if (!chain) return XRC_OK;
  // The signer heads the chain and add_certificates adds it separately, so its entry is dropped.
  // The loop below runs backwards because a deletion moves later entries down. For a self-issued
  // signer S, a chain of S, S becomes S here and empty after the loop.
  X509_free(sk_X509_shift(chain));
  // A self-issued signer would come back as its own issuer: it is listed once.
  for (int i = sk_X509_num(chain) - 1; i >= 0; i--)
    if (X509_cmp(sk_X509_value(chain, i), signer) == 0) X509_free(sk_X509_delete(chain, i));
  *extra = chain;
  return XRC_OK;
}

xrc sign_failure(uint32_t reason) {
  // In OpenSSL 3 ERR_R_MALLOC_FAILURE carries flag bits above its number; the mask leaves 256,
  // which can be compared with a plain reason.
  if (reason == kReasonMalloc || reason == (ERR_R_MALLOC_FAILURE & 0xFFF)) return XRC_NO_MEMORY;
  if (reason == kReasonKeyMismatch) return XRC_KEY_MISMATCH;
  return XRC_SIGN_FAILED;
}

// Certificates of the signed data: the signer's, then the extra ones.
int add_certificates(PKCS7 *p7, X509 *certificate, STACK_OF(X509) *extra) {
  // A null extra counts as -1, so the loop is skipped. The library takes its own references, and
  // extra stays the caller's to free.
  if (!PKCS7_add_certificate(p7, certificate)) return 0;
  for (int i = 0; i < sk_X509_num(extra); i++)
    if (!PKCS7_add_certificate(p7, sk_X509_value(extra, i))) return 0;
  return 1;
}

}  // namespace

int zmx_RSA_sign(int digest_nid, const uint8_t *digest, uint32_t n, uint8_t *sig,
                 uint32_t *sigLength, XHandle *privateKey) {
  const ASN1_OBJECT *obj = OBJ_nid2obj(digest_nid);
  int hash = zmx_hash_index_of_nid(digest_nid);
  if (!obj || hash < 0) {
    ERR_raise(ERR_LIB_RSA, kReasonUnknownDigestObject);
    return 0;
  }
  if (OBJ_length(obj) == 0) {
    ERR_raise(ERR_LIB_RSA, kReasonDigestHasNoOid);
    return 0;
  }
  const XKeyOps *ops = ops_of(privateKey);
  // A missing encrypt or size slot is folded into size 0, so past the next check ops and both
  // slots can be used without another test.
  int32_t size = ops && ops->encrypt && ops->size ? ops->size(privateKey) : 0;
  if (size <= 0) {
    ERR_raise(ERR_LIB_RSA, kReasonDigestInfoTooLong);
    return 0;
  }
  auto cap = static_cast<uint32_t>(size) + 1;
  auto *info = static_cast<uint8_t *>(zmxCryptMalloc(cap));
  if (!info) {
    ERR_raise(ERR_LIB_RSA, kReasonMalloc);
    return 0;
  }
  uint32_t infoLength = 0;
  int ok = 0;
  // Wraps the digest with its algorithm identifier: a 32-byte SHA-256 digest becomes 51 bytes. The
  // key operation below then pads and signs them, which gives 256 bytes for a 2048-bit key. A
  // result longer than size is refused because sig has room for just that much.
  if (zmx_digest_info(static_cast<uint32_t>(hash), digest, n, info, cap, &infoLength) != XRC_OK) {
    ERR_raise(ERR_LIB_RSA, kReasonDigestInfoTooLong);
  } else {
    // A DigestInfo without room for the padding is refused by the key.
    XBlob out = {0, nullptr};
    if (ops->encrypt(privateKey, info, infoLength, 0, &out) == XRC_OK &&
        out.length <= static_cast<uint32_t>(size)) {
      memcpy(sig, out.data, out.length);
      *sigLength = out.length;
      ok = 1;
    }
    zmxCryptFreeBlob(&out);
  }
  zmxCryptFreeSecret(info, cap);
  return ok;
}

int zmx_signer_info_fill(PKCS7_SIGNER_INFO *si, X509 *certificate, const EVP_MD *md, int keyNid) {
  ASN1_OBJECT *digestObj = OBJ_nid2obj(EVP_MD_get_type(md));
  ASN1_OBJECT *keyObj = OBJ_nid2obj(keyNid);
  // X509_NAME_set stores a copy, so si does not depend on certificate afterwards. A failure can
  // leave si partly filled, and the caller then has to discard it.
  if (!ASN1_INTEGER_set(si->version, 1) || !digestObj || !keyObj ||
      !X509_NAME_set(&si->issuer_and_serial->issuer, X509_get_issuer_name(certificate)))
    return 0;
  // Duplicated before the old serial is freed, so a failed allocation leaves si with a valid one.
  ASN1_INTEGER *serial = ASN1_INTEGER_dup(X509_get0_serialNumber(certificate));
  if (!serial) return 0;
  ASN1_INTEGER_free(si->issuer_and_serial->serial);
  si->issuer_and_serial->serial = serial;
  return X509_ALGOR_set0(si->digest_alg, digestObj, V_ASN1_NULL, nullptr) == 1 &&
         X509_ALGOR_set0(si->digest_enc_alg, keyObj, V_ASN1_NULL, nullptr) == 1;
}

int zmx_PKCS7_SIGNER_INFO_set(PKCS7_SIGNER_INFO *si, X509 *certificate, XHandle *privateKey,
                              const EVP_MD *md) {
  const XKeyOps *ops = ops_of(privateKey);
  int keyNid = ops && ops->type ? ops->type(privateKey) : NID_undef;
  return zmx_signer_info_fill(si, certificate, md, keyNid);
}

PKCS7_SIGNER_INFO *zmx_PKCS7_add_signature(PKCS7 *p7, X509 *certificate, XHandle *privateKey,
                                           const EVP_MD *md) {
  PKCS7_SIGNER_INFO *si = PKCS7_SIGNER_INFO_new();
  if (!si) return nullptr;
  // PKCS7_add_signer takes si over on success and lists its digest algorithm in p7; until then it
  // must be freed here. The returned pointer is borrowed from p7. Its signature is still empty,
  // which is how zmx_PKCS7_dataFinal recognises it as unsigned.
  if (!zmx_PKCS7_SIGNER_INFO_set(si, certificate, privateKey, md) || !PKCS7_add_signer(p7, si)) {
    PKCS7_SIGNER_INFO_free(si);
    return nullptr;
  }
  return si;
}

int zmx_PKCS7_dataFinal(PKCS7 *p7, const uint8_t *data, uint32_t length, XHandle *privateKey) {
  if (!is_signed(p7) || (length && !data)) {
    ERR_raise(ERR_LIB_PKCS7, kReasonDataFinal);
    return 0;
  }
  STACK_OF(PKCS7_SIGNER_INFO) *infos = p7->d.sign->signer_info;
  // A null privateKey ends the loop at once, so signatures already present are kept and signing is
  // skipped. If a later signer info fails, earlier ones stay signed, so p7 should not be used
  // after a 0.
  for (int i = 0; privateKey && i < sk_PKCS7_SIGNER_INFO_num(infos); i++) {
    PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(infos, i);
    if (ASN1_STRING_length(si->enc_digest) > 0) continue;  // signed elsewhere
    if (!sign_one(si, data, length, privateKey)) return 0;
  }
  // Comes after the signing, since detached data is signed as well and merely not stored. The
  // detached state has to be set before this method is called.
  if (PKCS7_is_detached(p7)) return 1;
  PKCS7 *inner = p7->d.sign->contents;
  if (!inner || OBJ_obj2nid(inner->type) != NID_pkcs7_data || !inner->d.data) {
    ERR_raise(ERR_LIB_PKCS7, kReasonDataFinal);
    return 0;
  }
  static const uint8_t kEmpty[1] = {0};
  // Stores a copy, so data stays the caller's. Empty input becomes a content that is present with
  // length 0, which differs from the absent content of detached data.
  if (!ASN1_OCTET_STRING_set(inner->d.data, data ? data : kEmpty, static_cast<int>(length))) {
    ERR_raise(ERR_LIB_PKCS7, kReasonSetString);
    return 0;
  }
  return 1;
}

PKCS7 *zmx_PKCS7_sign(X509 *certificate, XHandle *privateKey, STACK_OF(X509) *extra,
                      const uint8_t *data, uint32_t length, int options, uint32_t hash) {
  EVP_PKEY *pub = X509_get0_pubkey(certificate);
  if (!pub) return nullptr;
  // Checked before anything is built: a different key would still produce a signature, but one
  // that does not verify against certificate.
  if (zmx_check_public_key(privateKey, pub) != XRC_OK) {
    ERR_raise(ERR_LIB_PKCS7, kReasonKeyMismatch);
    return nullptr;
  }
  PKCS7 *p7 = PKCS7_new_ex(zmx_work_libctx(), nullptr);
  if (!p7 || !PKCS7_set_type(p7, NID_pkcs7_signed) || !PKCS7_content_new(p7, NID_pkcs7_data)) {
    PKCS7_free(p7);
    ERR_raise(ERR_LIB_PKCS7, kReasonMalloc);
    return nullptr;
  }
  int ok = 0;
  const EVP_MD *md = zmx_hash_md(hash);
  // Each branch runs one step and raises a reason when it fails, so their order counts. The signer
  // info must exist before zmx_PKCS7_dataFinal looks for unsigned ones, and detaching must precede
  // it or the content would be stored. The reason raised here follows those of deeper routines: a
  // buffer failure in sign_one is followed by kReasonDataFinal.
  if (!md) {
    ERR_raise(ERR_LIB_PKCS7, kReasonNoDigestState);
  } else if (!zmx_PKCS7_add_signature(p7, certificate, privateKey, md)) {
    ERR_raise(ERR_LIB_PKCS7, kReasonSignerInfo);
  } else if (!(options & PKCS7_NOCERTS) && !add_certificates(p7, certificate, extra)) {
    ERR_raise(ERR_LIB_PKCS7, kReasonMalloc);
  } else if ((options & PKCS7_DETACHED) && !PKCS7_set_detached(p7, 1)) {
    ERR_raise(ERR_LIB_PKCS7, kReasonMalloc);
  } else if (!zmx_PKCS7_dataFinal(p7, data, length, privateKey)) {
    ERR_raise(ERR_LIB_PKCS7, kReasonDataFinal);
  } else {
    ok = 1;
  }
  if (ok) return p7;
  PKCS7_free(p7);
  return nullptr;
}

xrc zmxCryptPKCS7Sign(XHandle *certificate, XHandle *privateKey, XHandle *store,
                      const uint8_t *data, uint32_t length, uint32_t flags, uint32_t hash,
                      XHandle **out) {
  X509 *x;
  TRY(zmx_cert_of(certificate, &x));
  ENSURE(privateKey && privateKey->object, XRC_BAD_ARG);
  ENSURE(privateKey->type == XH_PRIVATE_KEY, XRC_WRONG_TYPE);
  ENSURE(out && (data || !length), XRC_BAD_ARG);
  zmCryptLibraryInit();
  int options = PKCS7_BINARY | PKCS7_NOATTR;
  if (flags & XP7_DETACHED) options |= PKCS7_DETACHED;
  STACK_OF(X509) *extra = nullptr;
  // With both bits set, 0x300, this branch is taken and the store handle is not looked at.
  if (flags & XP7_NO_CERTS)
    options |= PKCS7_NOCERTS;
  else if (flags & XP7_CHAIN)
    TRY(signer_chain(store, x, &extra));
  // Building the chain can leave errors behind; they are cleared so that sign_failure judges the
  // signing alone.
  ERR_clear_error();
  PKCS7 *p7 = zmx_PKCS7_sign(x, privateKey, extra, data, length, options, hash);
  xrc rc;
  if (p7) {
    rc = zmCryptNewHandle(out, XH_PKCS7, p7, zmCryptGetPKCS7Methods(), nullptr);
    if (rc != XRC_OK) PKCS7_free(p7);
  } else {
    // The reason has to be read before the queue is cleared below.
    rc = sign_failure(zmCryptPopLastReason());
  }
  ERR_clear_error();
  // The signed data holds its own references to the certificates it lists, so the chain is
  // released after success as well as failure; null is accepted.
  sk_X509_pop_free(extra, X509_free);
  return rc;
}
