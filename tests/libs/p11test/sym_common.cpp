// OpenSSL ciphers and attribute reads for the emulated symmetric features.
#include "sym_common.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>
#include <pthread.h>
#include <string.h>

namespace {

// Maps a PKCS#11 mechanism and key length to an OpenSSL cipher through a fixed table, runs that
// cipher, and reads keys from p11t_target. A caller takes key bytes from p11t_usable_key, passes
// them to p11t_cipher_start or p11t_cipher_once, then clears them with p11t_wipe. Ciphers are
// fetched from one library context built on demand; g_mu guards its creation and release.
// p11t_crypto_release must come after the last use of that context, since callers hold a bare
// pointer to it.
pthread_mutex_t g_mu = PTHREAD_MUTEX_INITIALIZER;
OSSL_LIB_CTX *g_ctx = nullptr;
OSSL_PROVIDER *g_legacy = nullptr, *g_default = nullptr;

struct row {
  CK_MECHANISM_TYPE m;
  const char *family;  // "DES", "DES3", "AES", "RC4"
  const char *mode;    // "ECB", "CBC", "" for a stream
  bool pads;
};
const row kRows[] = {
    {CKM_DES_ECB, "DES", "ECB", false},    {CKM_DES_CBC, "DES", "CBC", false},
    {CKM_DES_CBC_PAD, "DES", "CBC", true}, {CKM_DES3_ECB, "DES3", "ECB", false},
    {CKM_DES3_CBC, "DES3", "CBC", false},  {CKM_DES3_CBC_PAD, "DES3", "CBC", true},
    {CKM_AES_ECB, "AES", "ECB", false},    {CKM_AES_CBC, "AES", "CBC", false},
    {CKM_AES_CBC_PAD, "AES", "CBC", true}, {CKM_RC4, "RC4", "", false},
};

const row *row_of(CK_MECHANISM_TYPE m) {
  for (const auto &r : kRows)
    if (r.m == m) return &r;
  return nullptr;
}

// OpenSSL's name of the cipher for a family, mode and key length.
bool cipher_name(const row &r, size_t keyLength, char *name, size_t cap) {
  // Only exact key lengths get a prefix. A 16-byte DES3 key is two-key triple DES: with mode CBC
  // it yields "DES-EDE-CBC", while 24 bytes yield "DES-EDE3-CBC".
  const char *prefix = nullptr;
  if (!strcmp(r.family, "DES") && keyLength == 8) prefix = "DES";
  if (!strcmp(r.family, "DES3") && keyLength == 24) prefix = "DES-EDE3";
  if (!strcmp(r.family, "DES3") && keyLength == 16) prefix = "DES-EDE";
  if (!strcmp(r.family, "AES") && (keyLength == 16 || keyLength == 24 || keyLength == 32))
    prefix = keyLength == 16 ? "AES-128" : keyLength == 24 ? "AES-192" : "AES-256";
  if (!strcmp(r.family, "RC4") && keyLength > 0) {
    snprintf(name, cap, "RC4");
    return true;
  }
  if (!prefix) return false;
  snprintf(name, cap, "%s-%s", prefix, r.mode);
  return true;
}

}  // namespace

OSSL_LIB_CTX *p11t_crypto() {
  pthread_mutex_lock(&g_mu);
  if (!g_ctx && (g_ctx = OSSL_LIB_CTX_new())) {
    g_legacy = OSSL_PROVIDER_load(g_ctx, "legacy");
    // Loading a provider explicitly turns off OpenSSL's automatic default provider, so it has to
    // be loaded by hand or AES would not be found.
    g_default = OSSL_PROVIDER_load(g_ctx, "default");
  }
  OSSL_LIB_CTX *c = g_ctx;
  pthread_mutex_unlock(&g_mu);
  return c;
}

void p11t_crypto_release() {
  pthread_mutex_lock(&g_mu);
  if (g_legacy) OSSL_PROVIDER_unload(g_legacy);
  if (g_default) OSSL_PROVIDER_unload(g_default);
  OSSL_LIB_CTX_free(g_ctx);
  // Cleared so that a later p11t_crypto builds a new context instead of returning the freed one.
  g_ctx = nullptr;
  g_legacy = g_default = nullptr;
  pthread_mutex_unlock(&g_mu);
}

bool p11t_block_mechanism(CK_MECHANISM_TYPE m) {
  const row *r = row_of(m);
  return r && strcmp(r->family, "RC4") != 0;
}

CK_KEY_TYPE p11t_mechanism_key_type(CK_MECHANISM_TYPE m) {
  const row *r = row_of(m);
  if (!r) return CK_UNAVAILABLE_INFORMATION;
  if (!strcmp(r->family, "DES")) return CKK_DES;
  if (!strcmp(r->family, "DES3")) return CKK_DES3;
  if (!strcmp(r->family, "AES")) return CKK_AES;
  return CKK_GENERIC_SECRET;  // how the forwarded module keeps RC4 keys
}

bool p11t_cipher_of(CK_MECHANISM_TYPE m, size_t keyLength, p11t_cipher *out) {
  const row *r = row_of(m);
  char name[32];
  if (!r || !cipher_name(*r, keyLength, name, sizeof(name)) || !p11t_crypto()) return false;
  EVP_CIPHER *c = EVP_CIPHER_fetch(p11t_crypto(), name, nullptr);
  if (!c) return false;
  out->cipher = c;
  out->block = static_cast<size_t>(EVP_CIPHER_get_block_size(c));
  // A CBC IV is one block: 8 bytes for DES and DES3, 16 for AES. ECB and RC4 get 0.
  out->ivLength = strcmp(r->mode, "CBC") == 0 ? out->block : 0;
  out->pads = r->pads;
  return true;
}

CK_RV p11t_cipher_start(const CK_MECHANISM *m, const p11t_bytes &key, bool encrypt,
                        EVP_CIPHER_CTX **out) {
  p11t_cipher c;
  if (!p11t_cipher_of(m->mechanism, key.size(), &c)) return CKR_KEY_SIZE_RANGE;
  // CBC wants an IV of exactly that length, so 8 bytes with AES are refused; ECB and RC4 accept
  // only a zero parameter length.
  bool ivOk = c.ivLength ? m->pParameter && m->ulParameterLen == c.ivLength : !m->ulParameterLen;
  EVP_CIPHER_CTX *ctx = ivOk ? EVP_CIPHER_CTX_new() : nullptr;
  // Sets cipher and direction without a key, because the RC4 key length must be fixed before the
  // key is read.
  bool ok =
      ctx && EVP_CipherInit_ex2(ctx, c.cipher, nullptr, nullptr, encrypt ? 1 : 0, nullptr) == 1;
  EVP_CIPHER_free(c.cipher);  // the context keeps its own reference
  if (!ivOk) return CKR_MECHANISM_PARAM_INVALID;
  if (!ctx) return CKR_HOST_MEMORY;
  // RC4 defaults to 16 key bytes; with a 5-byte key the next call would otherwise read past its
  // end.
  if (ok && m->mechanism == CKM_RC4)
    ok = EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1;
  ok =
      ok && EVP_CipherInit_ex2(ctx, nullptr, key.data(),
                               static_cast<const unsigned char *>(m->pParameter), -1, nullptr) == 1;
  // OpenSSL pads by default. Left on for plain CBC, a 16-byte AES input would encrypt to 32 bytes.
  ok = ok && EVP_CIPHER_CTX_set_padding(ctx, c.pads ? 1 : 0) == 1;
  if (!ok) {
    EVP_CIPHER_CTX_free(ctx);
    return CKR_FUNCTION_FAILED;
  }
  *out = ctx;
  return CKR_OK;
}

CK_RV p11t_cipher_once(const CK_MECHANISM *m, const p11t_bytes &key, bool encrypt,
                       const uint8_t *in, size_t n, p11t_bytes *out) {
  EVP_CIPHER_CTX *ctx = nullptr;
  CK_RV rv = p11t_cipher_start(m, key, encrypt, &ctx);
  if (rv != CKR_OK) return rv;
  // Leaves room for the padding block: 16 bytes under CKM_AES_CBC_PAD become 32. The buffer is cut
  // to a + b at the end.
  out->assign(n + 64, 0);
  int a = 0, b = 0;
  bool ok = EVP_CipherUpdate(ctx, out->data(), &a, in, static_cast<int>(n)) == 1 &&
            EVP_CipherFinal_ex(ctx, out->data() + a, &b) == 1;
  EVP_CIPHER_CTX_free(ctx);
  // Without padding the final step fails when n is not a whole number of blocks; decryption with
  // padding also fails there on malformed padding.
  if (!ok) {
    p11t_wipe(out);
    return encrypt ? CKR_DATA_LEN_RANGE : CKR_WRAPPED_KEY_INVALID;
  }
  out->resize(static_cast<size_t>(a + b));
  return CKR_OK;
}

CK_RV p11t_get_bytes(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE t,
                     p11t_bytes *out) {
  CK_ATTRIBUTE a = {t, nullptr, 0};
  // With a null pValue the module reports only the length; the second call fetches the bytes.
  CK_RV rv = p11t_target->C_GetAttributeValue(h, o, &a, 1);
  if (rv != CKR_OK) return rv;
  if (a.ulValueLen == CK_UNAVAILABLE_INFORMATION || a.ulValueLen > (1u << 20))
    return CKR_GENERAL_ERROR;
  out->assign(a.ulValueLen, 0);
  a.pValue = out->data();
  rv = p11t_target->C_GetAttributeValue(h, o, &a, 1);
  if (rv == CKR_OK) out->resize(a.ulValueLen);
  return rv;
}

CK_RV p11t_get_ulong(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE t, CK_ULONG *out) {
  CK_ATTRIBUTE a = {t, out, sizeof(*out)};
  return p11t_target->C_GetAttributeValue(h, o, &a, 1);
}

CK_RV p11t_get_bool(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE t, bool *out) {
  CK_BBOOL b = CK_FALSE;
  CK_ATTRIBUTE a = {t, &b, sizeof(b)};
  CK_RV rv = p11t_target->C_GetAttributeValue(h, o, &a, 1);
  *out = rv == CKR_OK && b == CK_TRUE;
  return rv;
}

CK_RV p11t_usable_key(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, CK_MECHANISM_TYPE m,
                      CK_ATTRIBUTE_TYPE usage, p11t_bytes *value) {
  CK_ULONG cls = 0, type = 0;
  if (p11t_get_ulong(h, o, CKA_CLASS, &cls) != CKR_OK) return CKR_KEY_HANDLE_INVALID;
  if (cls != CKO_SECRET_KEY || p11t_get_ulong(h, o, CKA_KEY_TYPE, &type) != CKR_OK)
    return CKR_KEY_TYPE_INCONSISTENT;
  CK_KEY_TYPE want = p11t_mechanism_key_type(m);
  // A DES2 key holds 16 bytes, which cipher_name accepts for DES3. CKM_RC4 takes either generic or
  // RC4 keys.
  bool fits = type == want || (want == CKK_DES3 && type == CKK_DES2) ||
              (want == CKK_GENERIC_SECRET && type == CKK_RC4);
  if (!fits) return CKR_KEY_TYPE_INCONSISTENT;
  bool allowed = false;
  if (p11t_get_bool(h, o, usage, &allowed) != CKR_OK || !allowed)
    return CKR_KEY_FUNCTION_NOT_PERMITTED;
  return p11t_get_bytes(h, o, CKA_VALUE, value);
}

void p11t_wipe(p11t_bytes *b) {
  // clear() only resets the size and leaves the bytes in memory, so they are overwritten first.
  if (!b->empty()) OPENSSL_cleanse(b->data(), b->size());
  b->clear();
}
