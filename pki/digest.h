// Hash index, digest-context handles and the DigestInfo encoding.
#pragma once
#include <openssl/evp.h>

#include "pki/xhandle.h"

// Flags of the raw sign and verify operations (the low 4 bits are the index).
enum : uint32_t {
  XHASH_INDEX_MASK = 0xF,
  XSIGN_DIGEST_DATA = 0x10000,  // the data is the message: digest it first
  XSIGN_NO_DIGESTINFO = 0x20000,
};

// Largest digest any index yields is 64 bytes; finals write into this much.
constexpr uint32_t kDigestBufferSize = 128;

struct XHashInfo {
  const char *name;  // the library's digest name
  int nid;           // digest object, for DigestInfo
  int sig_nid;       // sha...WithRSAEncryption
  uint32_t size;     // digest size in bytes
};

// The row of a hash index; null for 7 to 15 (only the low 4 bits are read).
const XHashInfo *zmx_hash_info(uint32_t hash);
// The digest of an index, fetched once per pool slot; null when the index is
// invalid or the library does not offer the digest.
const EVP_MD *zmx_hash_md(uint32_t hash);
// Index of a digest found in a signature algorithm (MD5 1, SHA-1 2, SHA-224 3,
// SHA-256 4, SHA-384 5, SHA-512 6); -1 for any other digest.
int zmx_hash_index_of_nid(int digest_nid);

// DER DigestInfo of a digest for index hash into buf (capacity cap): 5001 for
// a digest without object identifier, 5005 when n is not the digest size or
// the encoding does not fit.
xrc zmx_digest_info(uint32_t hash, const uint8_t *digest, uint32_t n, uint8_t *buf, uint32_t cap,
                    uint32_t *written);

// Digest of data by index through a digest handle, delivered into out by the
// rules of zmxCryptDigestFinal; the handle is released on every path.
xrc zmx_digest_into(uint32_t hash, const uint8_t *data, uint32_t length, XBlob *out);
// The same into a buffer of kDigestBufferSize bytes.
xrc zmx_digest_once(uint32_t hash, const uint8_t *data, uint32_t length, uint8_t *out,
                    uint32_t *written);

xrc zmxCryptDigestInit(XHandle **out, uint32_t hash);
xrc zmxCryptDigestUpdate(XHandle *digest, const uint8_t *data, uint32_t length);
xrc zmxCryptDigestFinal(XHandle *digest, XBlob *out);
xrc zmxCryptCertGetDigest(XHandle *certificate, uint32_t hash, XBlob *out);
// SHA-1 of a public key's DER SubjectPublicKeyInfo into out (a caller buffer
// of kDigestBufferSize bytes or an empty blob); 5006 for other handles.
xrc zmx_public_key_sha1(XHandle *publicKey, XBlob *out);
