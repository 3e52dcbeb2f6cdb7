// Hash index, digest-context handles and certificate digests.
#include "pki/digest.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>
#include <mutex>

#include "pki/libctx.h"

namespace {

const XHashInfo kHashes[] = {
    {"SHA1", NID_sha1, NID_sha1WithRSAEncryption, 20},
    {"MD5", NID_md5, NID_md5WithRSAEncryption, 16},
    {"SHA1", NID_sha1, NID_sha1WithRSAEncryption, 20},
    {"SHA224", NID_sha224, NID_sha224WithRSAEncryption, 28},
    {"SHA256", NID_sha256, NID_sha256WithRSAEncryption, 32},
    {"SHA384", NID_sha384, NID_sha384WithRSAEncryption, 48},
    {"SHA512", NID_sha512, NID_sha512WithRSAEncryption, 64},
};
constexpr uint32_t kHashCount = sizeof(kHashes) / sizeof(kHashes[0]);

// DER DigestInfo of digest (n bytes) for a row, by i2d_X509_SIG.
xrc encode_digest_info(const XHashInfo &info, const uint8_t *digest, uint32_t n, uint8_t *buf,
                       uint32_t cap, uint32_t *written) {
  ASN1_OBJECT *obj = OBJ_nid2obj(info.nid);
  ENSURE(obj && OBJ_length(obj) > 0, XRC_GENERAL);
  xrc rc = XRC_NO_MEMORY;
  X509_ALGOR *alg = nullptr;
  ASN1_OCTET_STRING *octets = nullptr;
  X509_SIG *sig = X509_SIG_new();
  if (!sig) return rc;
  X509_SIG_getm(sig, &alg, &octets);
  if (X509_ALGOR_set0(alg, obj, V_ASN1_NULL, nullptr) == 1 &&
      ASN1_OCTET_STRING_set(octets, digest, static_cast<int>(n)) == 1) {
    int len = i2d_X509_SIG(sig, nullptr);
    if (len <= 0) {
      rc = XRC_GENERAL;
    } else if (static_cast<uint32_t>(len) > cap) {
      rc = XRC_BAD_ARG;
    } else {
      unsigned char *p = buf;
      *written = static_cast<uint32_t>(i2d_X509_SIG(sig, &p));
      rc = XRC_OK;
    }
  }
  X509_SIG_free(sig);
  return rc;
}

// A DigestInfo is its row's fixed header followed by the digest; the header
// is encoded once, so signing and verifying cost no ASN.1 work per call.
struct DigestInfoPrefix {
  xrc rc;
  uint32_t length;
  uint8_t der[32];
};

void make_prefix(const XHashInfo &info, DigestInfoPrefix *pre) {
  uint8_t zero[kDigestBufferSize] = {0};
  uint8_t der[kDigestBufferSize + 32];
  uint32_t n = 0;
  pre->rc = encode_digest_info(info, zero, info.size, der, sizeof(der), &n);
  if (pre->rc == XRC_OK && (n <= info.size || n - info.size > sizeof(pre->der)))
    pre->rc = XRC_GENERAL;
  if (pre->rc != XRC_OK) return;
  pre->length = n - info.size;
  memcpy(pre->der, der, pre->length);
}

// DigestInfo headers of every row, made once per process (a function-local
// static: concurrent first callers wait for it).
struct PrefixTable {
  DigestInfoPrefix prefixes[kHashCount];
  PrefixTable() {
    zmCryptLibraryInit();
    for (uint32_t i = 0; i < kHashCount; i++) make_prefix(kHashes[i], &prefixes[i]);
  }
};

const PrefixTable &prefix_table() {
  static const PrefixTable t;
  return t;
}

// The digests of every row, fetched once per pool slot from its work context
// and kept for the life of the process: an implicit fetch on every init costs
// more than a small digest, and a digest shared by all threads would make them
// contend on its reference count.
struct SlotDigests {
  std::once_flag fetched;
  EVP_MD *mds[kHashCount];
};
SlotDigests g_slot_digests[kCtxPoolSize];

void fetch_digests(SlotDigests *d, OSSL_LIB_CTX *libctx) {
  ERR_set_mark();
  for (uint32_t i = 0; i < kHashCount; i++)
    d->mds[i] = EVP_MD_fetch(libctx, kHashes[i].name, nullptr);
  ERR_pop_to_mark();
}

const EVP_MD *slot_md(uint32_t row) {
  SlotDigests &d = g_slot_digests[zmx_slot()];
  std::call_once(d.fetched, fetch_digests, &d, zmx_work_libctx());
  return d.mds[row];
}

EVP_MD_CTX *digest_ctx(XHandle *h) { return static_cast<EVP_MD_CTX *>(h->object); }

// A digest whose final has run holds no digest any more.
bool spent(EVP_MD_CTX *ctx) { return EVP_MD_CTX_get0_md(ctx) == nullptr; }

xrc check_digest_handle(XHandle *h) {
  ENSURE(h && h->object, XRC_BAD_ARG);
  ENSURE(h->type == XH_DIGEST, XRC_WRONG_TYPE);
  ENSURE(!spent(digest_ctx(h)), XRC_BAD_ARG);
  return XRC_OK;
}

}  // namespace

const XHashInfo *zmx_hash_info(uint32_t hash) {
  hash &= XHASH_INDEX_MASK;
  return hash < kHashCount ? &kHashes[hash] : nullptr;
}

const EVP_MD *zmx_hash_md(uint32_t hash) {
  hash &= XHASH_INDEX_MASK;
  if (hash >= kHashCount) return nullptr;
  return slot_md(hash);
}

int zmx_hash_index_of_nid(int digest_nid) {
  // From 1: SHA-1 maps back to 2, not to 0.
  for (uint32_t i = 1; i < kHashCount; i++)
    if (kHashes[i].nid == digest_nid) return static_cast<int>(i);
  return -1;
}

xrc zmx_digest_info(uint32_t hash, const uint8_t *digest, uint32_t n, uint8_t *buf, uint32_t cap,
                    uint32_t *written) {
  const XHashInfo *info = zmx_hash_info(hash);
  ENSURE(info && n == info->size, XRC_BAD_ARG);
  const DigestInfoPrefix &pre = prefix_table().prefixes[hash & XHASH_INDEX_MASK];
  TRY(pre.rc);
  ENSURE(pre.length + n <= cap, XRC_BAD_ARG);
  memcpy(buf, pre.der, pre.length);
  memcpy(buf + pre.length, digest, n);
  *written = pre.length + n;
  return XRC_OK;
}

xrc zmxCryptDigestInit(XHandle **out, uint32_t hash) {
  ENSURE(out, XRC_BAD_ARG);
  zmCryptLibraryInit();
  ENSURE(zmx_hash_info(hash), XRC_BAD_ARG);
  const EVP_MD *md = zmx_hash_md(hash);
  ENSURE(md, XRC_NOT_SUPPORTED);
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  ENSURE(ctx, XRC_NO_MEMORY);
  if (EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    return XRC_NOT_SUPPORTED;
  }
  xrc rc = zmCryptNewHandle(out, XH_DIGEST, ctx, nullptr, nullptr);
  if (rc != XRC_OK) EVP_MD_CTX_free(ctx);
  return rc;
}

xrc zmxCryptDigestUpdate(XHandle *digest, const uint8_t *data, uint32_t length) {
  TRY(check_digest_handle(digest));
  ENSURE(data || !length, XRC_BAD_ARG);
  OSSL_OK(EVP_DigestUpdate(digest_ctx(digest), data, length), XRC_GENERAL);
  return XRC_OK;
}

xrc zmxCryptDigestFinal(XHandle *digest, XBlob *out) {
  TRY(check_digest_handle(digest));
  ENSURE(out, XRC_BAD_ARG);
  uint8_t md[kDigestBufferSize];
  unsigned int n = 0;
  EVP_MD_CTX *ctx = digest_ctx(digest);
  int ok = EVP_DigestFinal_ex(ctx, md, &n);
  // From here on the context is spent: no uninitialised digest can leave it.
  EVP_MD_CTX_reset(ctx);
  ENSURE(ok == 1, XRC_GENERAL);
  if (out->data) {
    if (out->length < n) {
      out->length = n;
      return XRC_BUFFER_TOO_SMALL;
    }
    memcpy(out->data, md, n);
  } else {
    out->data = static_cast<uint8_t *>(zmxCryptMalloc(n));
    ENSURE(out->data, XRC_NO_MEMORY);
    memcpy(out->data, md, n);
  }
  out->length = n;
  zmxCryptFreeHandle(digest);
  return XRC_OK;
}

xrc zmx_digest_into(uint32_t hash, const uint8_t *data, uint32_t length, XBlob *out) {
  XHandle *h = nullptr;
  TRY(zmxCryptDigestInit(&h, hash));
  xrc rc = zmxCryptDigestUpdate(h, data, length);
  if (rc == XRC_OK) rc = zmxCryptDigestFinal(h, out);
  if (rc != XRC_OK) zmxCryptFreeHandle(h);  // final releases it on success
  return rc;
}

xrc zmx_digest_once(uint32_t hash, const uint8_t *data, uint32_t length, uint8_t *out,
                    uint32_t *written) {
  XBlob blob = {kDigestBufferSize, out};
  TRY(zmx_digest_into(hash, data, length, &blob));
  *written = blob.length;
  return XRC_OK;
}

xrc zmxCryptCertGetDigest(XHandle *certificate, uint32_t hash, XBlob *out) {
  ENSURE(certificate && certificate->object, XRC_BAD_ARG);
  ENSURE(certificate->type == XH_CERT, XRC_WRONG_TYPE);
  ENSURE(out, XRC_BAD_ARG);
  XBlob der = {0, nullptr};
  TRY(zmxCryptEncodeObject(certificate, XH_CERT, &der, 0, nullptr));
  xrc rc = zmx_digest_into(hash, der.data, der.length, out);
  zmxCryptFreeBlob(&der);
  return rc;
}

xrc zmx_public_key_sha1(XHandle *publicKey, XBlob *out) {
  XBlob der = {0, nullptr};
  TRY(zmxCryptEncodeObject(publicKey, XH_PUBLIC_KEY, &der, 0, nullptr));
  xrc rc = zmx_digest_into(2, der.data, der.length, out);
  zmxCryptFreeBlob(&der);
  return rc;
}
