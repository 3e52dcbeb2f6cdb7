// RC4 and single-DES keys at work, which SoftHSM2 over OpenSSL 3 cannot do:
// the operations run here over the key's value, with PKCS#11's multi-part
// rules (a short buffer keeps the operation, a length query too; any other
// failure and the final step end it).
//
// Settings:
//   KEYTYPE_RC4=1   RC4 key templates of C_CreateObject and CKM_RC4_KEY_GEN
//                   become generic secret ones (object_faults.cpp shows them
//                   as RC4 keys again); CKM_RC4 encryption and decryption
//                   run here
//   DES_CIPHERS=1   CKM_DES_ECB, CKM_DES_CBC and CKM_DES_CBC_PAD run here
// The key's CKA_VALUE is read from the forwarded module: keys used here must
// be extractable and not sensitive.
#include <string.h>

#include "sym_common.h"

namespace {

struct op {
  EVP_CIPHER_CTX *ctx;
  bool encrypt, pads;
};
p11t_pending<op> g_ops[2];  // decryptions, encryptions

CK_C_CreateObject g_next_create = nullptr;
CK_C_GenerateKey g_next_genkey = nullptr;
CK_C_Finalize g_next_finalize = nullptr;
CK_C_CloseSession g_next_close = nullptr;
CK_C_EncryptInit g_next_einit = nullptr;
CK_C_DecryptInit g_next_dinit = nullptr;
CK_C_EncryptUpdate g_next_eupdate = nullptr;
CK_C_DecryptUpdate g_next_dupdate = nullptr;
CK_C_EncryptFinal g_next_efinal = nullptr;
CK_C_DecryptFinal g_next_dfinal = nullptr;

bool rc4() { return p11t_setting("KEYTYPE_RC4", 0) != 0; }

bool emulated(CK_MECHANISM_PTR m) {
  if (!m) return false;
  if (m->mechanism == CKM_RC4) return rc4();
  bool des =
      m->mechanism == CKM_DES_ECB || m->mechanism == CKM_DES_CBC || m->mechanism == CKM_DES_CBC_PAD;
  return des && p11t_setting("DES_CIPHERS", 0) != 0;
}

// Caller holds the table's lock.
void drop(p11t_pending<op> &tab, op *o) {
  EVP_CIPHER_CTX_free(o->ctx);
  tab.drop(o);
}

CK_RV start(bool encrypt, CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k) {
  p11t_bytes key;
  CK_RV rv = p11t_usable_key(h, k, m->mechanism, encrypt ? CKA_ENCRYPT : CKA_DECRYPT, &key);
  EVP_CIPHER_CTX *ctx = nullptr;
  if (rv == CKR_OK) rv = p11t_cipher_start(m, key, encrypt, &ctx);
  p11t_wipe(&key);
  if (rv != CKR_OK) return rv;
  p11t_pending<op> &tab = g_ops[encrypt];
  pthread_mutex_lock(&tab.mu);
  op *o = tab.find(h) ? nullptr : tab.make(h);
  if (o) *o = {ctx, encrypt, m->mechanism == CKM_DES_CBC_PAD};
  pthread_mutex_unlock(&tab.mu);
  if (!o) EVP_CIPHER_CTX_free(ctx);
  return o ? CKR_OK : CKR_OPERATION_ACTIVE;
}

CK_RV failure(const op &o, bool last) {
  if (!last) return CKR_FUNCTION_FAILED;
  if (o.encrypt) return CKR_DATA_LEN_RANGE;
  return o.pads ? CKR_ENCRYPTED_DATA_INVALID : CKR_ENCRYPTED_DATA_LEN_RANGE;
}

// One step on a copy of the operation, kept only when its output was
// delivered. Caller holds the table's lock.
CK_RV step(p11t_pending<op> &tab, op *o, const CK_BYTE *in, CK_ULONG n, bool last, CK_BYTE_PTR out,
           CK_ULONG_PTR outLen) {
  if (!outLen || (!in && n) || n > (1u << 30)) {
    drop(tab, o);
    return CKR_ARGUMENTS_BAD;
  }
  EVP_CIPHER_CTX *copy = EVP_CIPHER_CTX_new();
  p11t_bytes buf(n + 64, 0);
  int got = 0;
  bool ok = copy && EVP_CIPHER_CTX_copy(copy, o->ctx) == 1 &&
            (last ? EVP_CipherFinal_ex(copy, buf.data(), &got)
                  : EVP_CipherUpdate(copy, buf.data(), &got, in, static_cast<int>(n))) == 1;
  CK_RV rv = CKR_OK;
  if (!ok) {
    rv = failure(*o, last);
  } else if (!out || *outLen < static_cast<CK_ULONG>(got)) {
    rv = out ? CKR_BUFFER_TOO_SMALL : CKR_OK;
    *outLen = static_cast<CK_ULONG>(got);
  } else {
    memcpy(out, buf.data(), static_cast<size_t>(got));
    *outLen = static_cast<CK_ULONG>(got);
    std::swap(copy, o->ctx);
  }
  p11t_wipe(&buf);
  EVP_CIPHER_CTX_free(copy);
  bool query = ok && (!out || rv == CKR_BUFFER_TOO_SMALL);
  if (!ok || (last && !query)) drop(tab, o);
  return rv;
}

bool has_op(bool encrypt, CK_SESSION_HANDLE h) {
  p11t_pending<op> &tab = g_ops[encrypt];
  pthread_mutex_lock(&tab.mu);
  bool has = tab.find(h) != nullptr;
  pthread_mutex_unlock(&tab.mu);
  return has;
}

CK_RV run(bool encrypt, CK_SESSION_HANDLE h, const CK_BYTE *in, CK_ULONG n, bool last,
          CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  p11t_pending<op> &tab = g_ops[encrypt];
  pthread_mutex_lock(&tab.mu);
  op *o = tab.find(h);
  CK_RV rv = o ? step(tab, o, in, n, last, out, outLen) : CKR_OPERATION_NOT_INITIALIZED;
  pthread_mutex_unlock(&tab.mu);
  return rv;
}

void drop_session(CK_SESSION_HANDLE h, bool all) {
  for (auto &tab : g_ops) {
    pthread_mutex_lock(&tab.mu);
    for (auto &e : tab.slots)
      if (e.used && (all || e.session == h)) drop(tab, &e.data);
    pthread_mutex_unlock(&tab.mu);
  }
}

// Emulated calls are counted and take injected values like forwarded ones.
#define P11T_EMULATED(fn) \
  p11t_call guard_(fn);   \
  CK_RV injected_;        \
  if (p11t_inject(fn, &injected_)) return injected_

CK_RV einit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k) {
  if (!emulated(m)) return g_next_einit(h, m, k);
  P11T_EMULATED("C_EncryptInit");
  return start(true, h, m, k);
}
CK_RV dinit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k) {
  if (!emulated(m)) return g_next_dinit(h, m, k);
  P11T_EMULATED("C_DecryptInit");
  return start(false, h, m, k);
}
CK_RV eupdate(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG n, CK_BYTE_PTR out, CK_ULONG_PTR on) {
  if (!has_op(true, h)) return g_next_eupdate(h, in, n, out, on);
  P11T_EMULATED("C_EncryptUpdate");
  return run(true, h, in, n, false, out, on);
}
CK_RV dupdate(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG n, CK_BYTE_PTR out, CK_ULONG_PTR on) {
  if (!has_op(false, h)) return g_next_dupdate(h, in, n, out, on);
  P11T_EMULATED("C_DecryptUpdate");
  return run(false, h, in, n, false, out, on);
}
CK_RV efinal(CK_SESSION_HANDLE h, CK_BYTE_PTR out, CK_ULONG_PTR on) {
  if (!has_op(true, h)) return g_next_efinal(h, out, on);
  P11T_EMULATED("C_EncryptFinal");
  return run(true, h, nullptr, 0, true, out, on);
}
CK_RV dfinal(CK_SESSION_HANDLE h, CK_BYTE_PTR out, CK_ULONG_PTR on) {
  if (!has_op(false, h)) return g_next_dfinal(h, out, on);
  P11T_EMULATED("C_DecryptFinal");
  return run(false, h, nullptr, 0, true, out, on);
}
#undef P11T_EMULATED

// An RC4 template as the forwarded module takes it: a generic secret key,
// without CKA_VALUE_LEN when the value is given. False: not an RC4 one.
bool as_generic(const CK_ATTRIBUTE *t, CK_ULONG n, bool withValue, CK_ATTRIBUTE *copy, CK_ULONG *m,
                CK_KEY_TYPE *generic) {
  bool found = false;
  *m = 0;
  for (CK_ULONG i = 0; i < n && i < 48; i++) {
    bool type = t[i].type == CKA_KEY_TYPE && t[i].pValue && t[i].ulValueLen == sizeof(CK_ULONG);
    if (type && *static_cast<CK_ULONG *>(t[i].pValue) == CKK_RC4) {
      found = true;
      copy[(*m)++] = {CKA_KEY_TYPE, generic, sizeof(*generic)};
    } else if (!(withValue && t[i].type == CKA_VALUE_LEN)) {
      copy[(*m)++] = t[i];
    }
  }
  return found;
}

CK_RV create(CK_SESSION_HANDLE h, CK_ATTRIBUTE_PTR t, CK_ULONG n, CK_OBJECT_HANDLE_PTR o) {
  CK_ATTRIBUTE copy[48];
  CK_ULONG m = 0;
  CK_KEY_TYPE generic = CKK_GENERIC_SECRET;
  if (rc4() && n <= 48 && as_generic(t, n, true, copy, &m, &generic))
    return g_next_create(h, copy, m, o);
  return g_next_create(h, t, n, o);
}

CK_RV genkey(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_ATTRIBUTE_PTR t, CK_ULONG n,
             CK_OBJECT_HANDLE_PTR o) {
  if (!rc4() || !m || m->mechanism != CKM_RC4_KEY_GEN || n > 48)
    return g_next_genkey(h, m, t, n, o);
  CK_MECHANISM generic = {CKM_GENERIC_SECRET_KEY_GEN, nullptr, 0};
  CK_ATTRIBUTE copy[48];
  CK_ULONG k = 0;
  CK_KEY_TYPE type = CKK_GENERIC_SECRET;
  (void)as_generic(t, n, false, copy, &k, &type);
  return g_next_genkey(h, &generic, copy, k, o);
}

CK_RV close_session(CK_SESSION_HANDLE h) {
  drop_session(h, false);
  return g_next_close(h);
}

CK_RV finalize(void *reserved) {
  drop_session(0, true);
  p11t_crypto_release();
  return g_next_finalize(reserved);
}

void install(CK_FUNCTION_LIST *l) {
  g_next_create = l->C_CreateObject;
  g_next_genkey = l->C_GenerateKey;
  g_next_finalize = l->C_Finalize;
  g_next_close = l->C_CloseSession;
  g_next_einit = l->C_EncryptInit;
  g_next_dinit = l->C_DecryptInit;
  g_next_eupdate = l->C_EncryptUpdate;
  g_next_dupdate = l->C_DecryptUpdate;
  g_next_efinal = l->C_EncryptFinal;
  g_next_dfinal = l->C_DecryptFinal;
  l->C_CreateObject = create;
  l->C_GenerateKey = genkey;
  l->C_Finalize = finalize;
  l->C_CloseSession = close_session;
  l->C_EncryptInit = einit;
  l->C_DecryptInit = dinit;
  l->C_EncryptUpdate = eupdate;
  l->C_DecryptUpdate = dupdate;
  l->C_EncryptFinal = efinal;
  l->C_DecryptFinal = dfinal;
}

}  // namespace

P11T_FEATURE(sym_ciphers, install);
