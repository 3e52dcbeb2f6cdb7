// Wrapping and unwrapping with the ECB, CBC and CBC-with-padding mechanisms
// of DES, DES3 and AES, which SoftHSM2 refuses (it wraps with AES-CBC only
// and unwraps with none of them).
//
// Settings:
//   SYM_WRAP=1   C_WrapKey and C_UnwrapKey with those nine mechanisms run
//                here: a secret key wraps as its value, an RSA private key as
//                its PKCS#8 PrivateKeyInfo; ECB and CBC without padding fill
//                the last block with zero bytes. Unwrapping creates the key
//                on the forwarded module from the caller's template and the
//                recovered value; CKA_VALUE_LEN is taken only where the
//                recovered bytes can be longer than the key (ECB and CBC
//                without padding), as PKCS#11 says.
// The values are read from the forwarded module: the keys involved must not
// be sensitive (a sensitive key to wrap is CKR_KEY_NOT_WRAPPABLE here).
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>
#include <string.h>

#include "sym_common.h"

namespace {

CK_C_WrapKey g_next_wrap = nullptr;
CK_C_UnwrapKey g_next_unwrap = nullptr;

bool emulated(CK_MECHANISM_PTR m) {
  return m && p11t_block_mechanism(m->mechanism) && p11t_setting("SYM_WRAP", 0) != 0;
}

// RSA components: PKCS#11 attribute and OpenSSL parameter, in PKCS#1 order.
const struct {
  CK_ATTRIBUTE_TYPE attr;
  const char *param;
} kRsa[8] = {{CKA_MODULUS, OSSL_PKEY_PARAM_RSA_N},
             {CKA_PUBLIC_EXPONENT, OSSL_PKEY_PARAM_RSA_E},
             {CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D},
             {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},
             {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},
             {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},
             {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2},
             {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}};

// PKCS#8 PrivateKeyInfo of the RSA private key o.
CK_RV pkcs8_of(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, p11t_bytes *der) {
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  BIGNUM *bn[8] = {};
  CK_RV rv = bld ? CKR_OK : CKR_HOST_MEMORY;
  for (int i = 0; i < 8 && rv == CKR_OK; i++) {
    p11t_bytes v;
    if (p11t_get_bytes(h, o, kRsa[i].attr, &v) != CKR_OK) rv = CKR_KEY_NOT_WRAPPABLE;
    if (rv == CKR_OK) bn[i] = BN_bin2bn(v.data(), static_cast<int>(v.size()), nullptr);
    if (rv == CKR_OK && (!bn[i] || !OSSL_PARAM_BLD_push_BN(bld, kRsa[i].param, bn[i])))
      rv = CKR_HOST_MEMORY;
    p11t_wipe(&v);
  }
  OSSL_PARAM *params = rv == CKR_OK ? OSSL_PARAM_BLD_to_param(bld) : nullptr;
  EVP_PKEY_CTX *pc = params ? EVP_PKEY_CTX_new_from_name(p11t_crypto(), "RSA", nullptr) : nullptr;
  EVP_PKEY *pkey = nullptr;
  if (!pc || EVP_PKEY_fromdata_init(pc) != 1 ||
      EVP_PKEY_fromdata(pc, &pkey, EVP_PKEY_KEYPAIR, params) != 1)
    rv = rv == CKR_OK ? CKR_FUNCTION_FAILED : rv;
  PKCS8_PRIV_KEY_INFO *p8 = pkey ? EVP_PKEY2PKCS8(pkey) : nullptr;
  unsigned char *out = nullptr;
  int n = p8 ? i2d_PKCS8_PRIV_KEY_INFO(p8, &out) : -1;
  if (rv == CKR_OK && n <= 0) rv = CKR_FUNCTION_FAILED;
  if (rv == CKR_OK) der->assign(out, out + n);
  OPENSSL_clear_free(out, n > 0 ? static_cast<size_t>(n) : 0);
  PKCS8_PRIV_KEY_INFO_free(p8);
  EVP_PKEY_free(pkey);
  EVP_PKEY_CTX_free(pc);
  OSSL_PARAM_free(params);
  for (BIGNUM *b : bn) BN_clear_free(b);
  OSSL_PARAM_BLD_free(bld);
  return rv;
}

// What a key wraps as: its value, or a private key's PKCS#8 encoding.
CK_RV wrapped_form(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE k, p11t_bytes *plain) {
  CK_ULONG cls = 0;
  bool extractable = false;
  if (p11t_get_ulong(h, k, CKA_CLASS, &cls) != CKR_OK) return CKR_KEY_HANDLE_INVALID;
  if (p11t_get_bool(h, k, CKA_EXTRACTABLE, &extractable) != CKR_OK || !extractable)
    return CKR_KEY_UNEXTRACTABLE;
  if (cls == CKO_PRIVATE_KEY) return pkcs8_of(h, k, plain);
  if (cls != CKO_SECRET_KEY) return CKR_KEY_NOT_WRAPPABLE;
  return p11t_get_bytes(h, k, CKA_VALUE, plain) == CKR_OK ? CKR_OK : CKR_KEY_NOT_WRAPPABLE;
}

CK_RV as_wrapping(CK_RV rv, bool wrap) {
  if (rv == CKR_KEY_HANDLE_INVALID)
    return wrap ? CKR_WRAPPING_KEY_HANDLE_INVALID : CKR_UNWRAPPING_KEY_HANDLE_INVALID;
  if (rv == CKR_KEY_TYPE_INCONSISTENT)
    return wrap ? CKR_WRAPPING_KEY_TYPE_INCONSISTENT : CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT;
  return rv;
}

CK_RV wrap(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE wk, CK_OBJECT_HANDLE k,
           CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  if (!outLen) return CKR_ARGUMENTS_BAD;
  p11t_bytes key, plain, wrapped;
  CK_RV rv = as_wrapping(p11t_usable_key(h, wk, m->mechanism, CKA_WRAP, &key), true);
  if (rv == CKR_OK) rv = wrapped_form(h, k, &plain);
  p11t_cipher c = {};
  if (rv == CKR_OK && !p11t_cipher_of(m->mechanism, key.size(), &c))
    rv = CKR_WRAPPING_KEY_SIZE_RANGE;
  EVP_CIPHER_free(c.cipher);
  if (rv == CKR_OK && !c.pads) plain.resize((plain.size() + c.block - 1) / c.block * c.block, 0);
  if (rv == CKR_OK) rv = p11t_cipher_once(m, key, true, plain.data(), plain.size(), &wrapped);
  if (rv == CKR_OK) {
    if (out && *outLen < wrapped.size()) rv = CKR_BUFFER_TOO_SMALL;
    if (out && rv == CKR_OK) memcpy(out, wrapped.data(), wrapped.size());
    *outLen = wrapped.size();
  }
  p11t_wipe(&key);
  p11t_wipe(&plain);
  return rv;
}

// Length of a secret key of the template's type recovered from n bytes
// (padding mechanisms: exactly n).
CK_RV key_length(const CK_ATTRIBUTE *t, CK_ULONG count, bool pads, size_t n, size_t *len) {
  CK_ULONG type = CK_UNAVAILABLE_INFORMATION, valueLen = 0;
  bool hasLen = false;
  for (CK_ULONG i = 0; i < count; i++) {
    if (!t[i].pValue || t[i].ulValueLen != sizeof(CK_ULONG)) continue;
    if (t[i].type == CKA_KEY_TYPE) type = *static_cast<CK_ULONG *>(t[i].pValue);
    if (t[i].type == CKA_VALUE_LEN) hasLen = true, valueLen = *static_cast<CK_ULONG *>(t[i].pValue);
  }
  size_t fixed = type == CKK_DES ? 8 : type == CKK_DES2 ? 16 : type == CKK_DES3 ? 24 : 0;
  if (fixed) {
    if (hasLen) return CKR_TEMPLATE_INCONSISTENT;  // no such attribute for DES keys
    if (pads ? n != fixed : n < fixed) return CKR_WRAPPED_KEY_LEN_RANGE;
    *len = fixed;
    return CKR_OK;
  }
  if (type != CKK_AES) return CKR_TEMPLATE_INCONSISTENT;
  if (hasLen && (pads || valueLen > n)) return CKR_TEMPLATE_INCONSISTENT;
  *len = hasLen ? valueLen : n;
  return *len == 16 || *len == 24 || *len == 32 ? CKR_OK : CKR_WRAPPED_KEY_LEN_RANGE;
}

// The caller's template without CKA_VALUE_LEN, plus the recovered values.
CK_RV create_secret(CK_SESSION_HANDLE h, const CK_ATTRIBUTE *t, CK_ULONG n, const p11t_bytes &plain,
                    bool pads, CK_OBJECT_HANDLE_PTR out) {
  size_t len = 0;
  CK_RV rv = key_length(t, n, pads, plain.size(), &len);
  if (rv != CKR_OK) return rv;
  CK_ATTRIBUTE copy[48];
  CK_ULONG k = 0;
  for (CK_ULONG i = 0; i < n; i++)
    if (t[i].type != CKA_VALUE_LEN) copy[k++] = t[i];
  copy[k++] = {CKA_VALUE, const_cast<uint8_t *>(plain.data()), len};
  return p11t_target->C_CreateObject(h, copy, k, out);
}

CK_RV create_private(CK_SESSION_HANDLE h, const CK_ATTRIBUTE *t, CK_ULONG n,
                     const p11t_bytes &plain, CK_OBJECT_HANDLE_PTR out) {
  const unsigned char *p = plain.data();
  PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(plain.size()));
  EVP_PKEY *pkey = p8 ? EVP_PKCS82PKEY_ex(p8, p11t_crypto(), nullptr) : nullptr;
  PKCS8_PRIV_KEY_INFO_free(p8);
  if (!pkey) return CKR_WRAPPED_KEY_INVALID;
  CK_ATTRIBUTE copy[48];
  CK_ULONG k = 0;
  for (CK_ULONG i = 0; i < n; i++) copy[k++] = t[i];
  p11t_bytes parts[8];
  CK_RV rv = CKR_OK;
  for (int i = 0; i < 8 && rv == CKR_OK; i++) {
    BIGNUM *bn = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, kRsa[i].param, &bn) != 1) rv = CKR_WRAPPED_KEY_INVALID;
    if (bn) {
      parts[i].assign(static_cast<size_t>(BN_num_bytes(bn)), 0);
      BN_bn2bin(bn, parts[i].data());
      copy[k++] = {kRsa[i].attr, parts[i].data(), parts[i].size()};
    }
    BN_clear_free(bn);
  }
  EVP_PKEY_free(pkey);
  if (rv == CKR_OK) rv = p11t_target->C_CreateObject(h, copy, k, out);
  for (auto &b : parts) p11t_wipe(&b);
  return rv;
}

CK_RV unwrap(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE uk, CK_BYTE_PTR in,
             CK_ULONG n, CK_ATTRIBUTE_PTR t, CK_ULONG count, CK_OBJECT_HANDLE_PTR out) {
  if (!out || (!in && n) || (!t && count) || count > 38) return CKR_ARGUMENTS_BAD;
  CK_ULONG cls = CK_UNAVAILABLE_INFORMATION;
  for (CK_ULONG i = 0; i < count; i++)
    if (t[i].type == CKA_CLASS && t[i].pValue && t[i].ulValueLen == sizeof(CK_ULONG))
      cls = *static_cast<CK_ULONG *>(t[i].pValue);
  if (cls != CKO_SECRET_KEY && cls != CKO_PRIVATE_KEY) return CKR_TEMPLATE_INCONSISTENT;
  p11t_bytes key, plain;
  CK_RV rv = as_wrapping(p11t_usable_key(h, uk, m->mechanism, CKA_UNWRAP, &key), false);
  p11t_cipher c = {};
  if (rv == CKR_OK && !p11t_cipher_of(m->mechanism, key.size(), &c))
    rv = CKR_UNWRAPPING_KEY_SIZE_RANGE;
  EVP_CIPHER_free(c.cipher);
  if (rv == CKR_OK && (n == 0 || n % c.block)) rv = CKR_WRAPPED_KEY_LEN_RANGE;
  if (rv == CKR_OK) rv = p11t_cipher_once(m, key, false, in, n, &plain);
  if (rv == CKR_OK)
    rv = cls == CKO_SECRET_KEY ? create_secret(h, t, count, plain, c.pads, out)
                               : create_private(h, t, count, plain, out);
  p11t_wipe(&key);
  p11t_wipe(&plain);
  return rv;
}

CK_RV wrap_entry(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE wk, CK_OBJECT_HANDLE k,
                 CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  if (!emulated(m)) return g_next_wrap(h, m, wk, k, out, outLen);
  p11t_call guard_("C_WrapKey");
  CK_RV rv;
  if (p11t_inject("C_WrapKey", &rv)) return rv;
  return wrap(h, m, wk, k, out, outLen);
}

CK_RV unwrap_entry(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE uk, CK_BYTE_PTR in,
                   CK_ULONG n, CK_ATTRIBUTE_PTR t, CK_ULONG count, CK_OBJECT_HANDLE_PTR out) {
  if (!emulated(m)) return g_next_unwrap(h, m, uk, in, n, t, count, out);
  p11t_call guard_("C_UnwrapKey");
  CK_RV rv;
  if (p11t_inject("C_UnwrapKey", &rv)) return rv;
  return unwrap(h, m, uk, in, n, t, count, out);
}

void install(CK_FUNCTION_LIST *l) {
  g_next_wrap = l->C_WrapKey;
  g_next_unwrap = l->C_UnwrapKey;
  l->C_WrapKey = wrap_entry;
  l->C_UnwrapKey = unwrap_entry;
}

}  // namespace

P11T_FEATURE(sym_wrap, install);
