// Signing and verifying the to-be-signed part of an ASN.1 structure with a
// key handle: the DER is digested, wrapped in a DigestInfo and signed with
// PKCS#1 v1.5 through the handle's sign and verify slots.
#include "pki/item_sign.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include "pki/digest.h"

namespace {

// Reasons raised on the error queue, by their numbers of old.
constexpr int kReasonMallocFailure = 65;
constexpr int kReasonDigestHasNoOid = 154;
constexpr int kReasonUnknownObjectType = 162;
constexpr int kReasonNoSignFunction = 6;

bool set_signature_algorithm(X509_ALGOR *alg, int sig_nid) {
  // A caller with no such field to fill passes null, which counts as done.
  if (!alg) return true;
  ASN1_OBJECT *obj = OBJ_nid2obj(sig_nid);
  if (!obj) {
    ERR_raise(ERR_LIB_ASN1, kReasonUnknownObjectType);
    return false;
  }
  // NID_undef also yields an object, but one without OID bytes, so the null test above does not
  // catch it and this one does.
  if (OBJ_length(obj) == 0) {
    ERR_raise(ERR_LIB_ASN1, kReasonDigestHasNoOid);
    return false;
  }
  // NULL parameters, as PKCS#1 writes them.
  if (X509_ALGOR_set0(alg, obj, V_ASN1_NULL, nullptr) != 1) {
    ERR_raise(ERR_LIB_ASN1, kReasonMallocFailure);
    return false;
  }
  return true;
}

// DER of tbs in a buffer from the library's allocator; length 0 on failure.
int encode_tbs(zmx_i2d_fn *i2d, const void *tbs, unsigned char **der) {
  *der = nullptr;
  int len = tbs ? i2d(tbs, nullptr) : 0;
  if (len <= 0) return 0;
  *der = static_cast<unsigned char *>(OPENSSL_malloc(static_cast<size_t>(len)));
  if (!*der) return 0;
  // i2d moves the pointer it is given past what it wrote, so p advances while *der keeps the start
  // for the caller to free.
  unsigned char *p = *der;
  if (i2d(tbs, &p) != len) {
    OPENSSL_free(*der);
    *der = nullptr;
    return 0;
  }
  return len;
}

// The signature's BIT STRING, with no bits left over in the last octet.
bool store_signature(ASN1_BIT_STRING *signature, const XBlob &sig) {
  // ASN1_STRING_set0 takes ownership and the data is later released through OpenSSL's allocator,
  // so the blob's bytes are copied, not handed over.
  auto *copy = static_cast<unsigned char *>(OPENSSL_memdup(sig.data, sig.length));
  if (!copy) {
    ERR_raise(ERR_LIB_ASN1, kReasonMallocFailure);
    return false;
  }
  ASN1_STRING_set0(signature, copy, static_cast<int>(sig.length));
  // The low three flag bits count unused bits. With ASN1_STRING_FLAG_BITS_LEFT set the encoder
  // takes that count, here 0; otherwise it strips trailing zero bits, and a signature ending in
  // 0x00 would lose that octet.
  signature->flags &= ~0x07L;
  signature->flags |= ASN1_STRING_FLAG_BITS_LEFT;
  return true;
}

const XKeyOps *ops_of(XHandle *key) {
  return key ? static_cast<const XKeyOps *>(key->ext) : nullptr;
}

}  // namespace

int zmx_ASN1_item_sign(zmx_i2d_fn *i2d, X509_ALGOR *algor1, X509_ALGOR *algor2,
                       ASN1_BIT_STRING *signature, const void *tbs, XHandle *key, int hash) {
  if (hash < 0 || hash > 6 || !zmx_hash_md(static_cast<uint32_t>(hash)) || !signature) return 0;
  int sig_nid = zmx_hash_info(static_cast<uint32_t>(hash))->sig_nid;
  // Both algorithms are set before encoding because one may lie inside tbs and must then be part
  // of the signed bytes. They stay changed if a later step fails.
  if (!set_signature_algorithm(algor1, sig_nid) || !set_signature_algorithm(algor2, sig_nid))
    return 0;
  unsigned char *der = nullptr;
  int len = encode_tbs(i2d, tbs, &der);
  if (!len) return 0;
  const XKeyOps *ops = ops_of(key);
  XBlob sig = {0, nullptr};
  int result = 0;
  // A missing sign slot and a sign call that fails raise the same reason and leave result at 0.
  if (!ops || !ops->sign ||
      ops->sign(key, der, static_cast<uint32_t>(len),
                static_cast<uint32_t>(hash) | XSIGN_DIGEST_DATA, &sig) != XRC_OK) {
    ERR_raise(ERR_LIB_EVP, kReasonNoSignFunction);
  } else if (store_signature(signature, sig)) {
    result = static_cast<int>(sig.length);
  }
  OPENSSL_clear_free(der, static_cast<size_t>(len));
  zmxCryptFreeBlob(&sig);
  return result;
}

// Returns 1 for a good signature and -1 for everything else, never 0, so a caller must not take
// non-zero as success.
int zmx_verify_der(const X509_ALGOR *algor, const ASN1_BIT_STRING *signature, const uint8_t *der,
                   uint32_t length, XHandle *key) {
  const XKeyOps *ops = ops_of(key);
  if (!algor || !signature || !der || !ops || !ops->verify) return -1;
  const ASN1_OBJECT *obj = nullptr;
  X509_ALGOR_get0(&obj, nullptr, nullptr, algor);
  int md_nid = NID_undef, pk_nid = NID_undef;
  // Splits the combined identifier: sha256WithRSAEncryption gives sha256 and rsaEncryption.
  // RSA-PSS maps to its own key identifier and is refused here.
  if (!OBJ_find_sigid_algs(OBJ_obj2nid(obj), &md_nid, &pk_nid) || pk_nid != NID_rsaEncryption)
    return -1;
  int hash = zmx_hash_index_of_nid(md_nid);
  if (hash < 0 || signature->length < 0) return -1;
  xrc rc = ops->verify(key, signature->data, static_cast<uint32_t>(signature->length), der, length,
                       static_cast<uint32_t>(hash) | XSIGN_DIGEST_DATA);
  return rc == XRC_OK ? 1 : -1;
}

// Encodes tbs afresh, so the signature is checked against what i2d writes now. Results are those
// of zmx_verify_der, with -1 also for a failed encoding.
int zmx_ASN1_item_verify(zmx_i2d_fn *i2d, const X509_ALGOR *algor, const ASN1_BIT_STRING *signature,
                         const void *tbs, XHandle *key) {
  const XKeyOps *ops = ops_of(key);
  if (!algor || !signature || !ops || !ops->verify) return -1;
  unsigned char *der = nullptr;
  int len = encode_tbs(i2d, tbs, &der);
  if (!len) return -1;
  int result = zmx_verify_der(algor, signature, der, static_cast<uint32_t>(len), key);
  OPENSSL_free(der);
  return result;
}
