// C_VerifyRecover with CKM_RSA_PKCS, which SoftHSM2 lacks: the public-key
// operation runs on the forwarded module as a raw (CKM_RSA_X_509)
// encryption with the same key, and the PKCS#1 type 1 block is unpadded here.
#include <string.h>

#include "p11test.h"

namespace {

struct recovery {
  CK_OBJECT_HANDLE key;
};
p11t_pending<recovery> g_pending;

CK_RV recover_init(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key) {
  p11t_call guard_("C_VerifyRecoverInit");
  CK_RV rv;
  if (p11t_inject("C_VerifyRecoverInit", &rv)) return rv;
  if (!m) return CKR_ARGUMENTS_BAD;
  if (m->mechanism != CKM_RSA_PKCS) return CKR_MECHANISM_INVALID;
  pthread_mutex_lock(&g_pending.mu);
  recovery *p = g_pending.make(h);
  if (p) p->key = key;
  pthread_mutex_unlock(&g_pending.mu);
  return p ? CKR_OK : CKR_SESSION_COUNT;
}

// Strips 00 01 FF..FF 00; the payload's offset, or 0 when malformed.
CK_ULONG unpad(const CK_BYTE *em, CK_ULONG n) {
  if (n < 11 || em[0] != 0 || em[1] != 1) return 0;
  CK_ULONG i = 2;
  while (i < n && em[i] == 0xFF) i++;
  if (i < 10 || i >= n || em[i] != 0) return 0;
  return i + 1;
}

CK_RV recover(CK_SESSION_HANDLE h, CK_BYTE_PTR sig, CK_ULONG n, CK_BYTE_PTR out,
              CK_ULONG_PTR outLen) {
  p11t_call guard_("C_VerifyRecover");
  CK_RV rv;
  if (p11t_inject("C_VerifyRecover", &rv)) return rv;
  if (!outLen) return CKR_ARGUMENTS_BAD;
  pthread_mutex_lock(&g_pending.mu);
  recovery *p = g_pending.find(h);
  CK_OBJECT_HANDLE key = p ? p->key : 0;
  pthread_mutex_unlock(&g_pending.mu);
  if (!p) return CKR_OPERATION_NOT_INITIALIZED;
  CK_MECHANISM raw = {CKM_RSA_X_509, nullptr, 0};
  CK_BYTE em[1024];
  CK_ULONG emLen = sizeof(em);
  rv = p11t_target->C_EncryptInit(h, &raw, key);
  if (rv == CKR_OK) rv = p11t_target->C_Encrypt(h, sig, n, em, &emLen);
  CK_ULONG at = rv == CKR_OK ? unpad(em, emLen) : 0;
  if (rv == CKR_OK && at == 0) rv = CKR_SIGNATURE_INVALID;
  if (rv == CKR_OK) {
    CK_ULONG len = emLen - at;
    if (!out) {
      *outLen = len;
      return CKR_OK;  // a length query keeps the operation
    }
    if (*outLen < len) {
      *outLen = len;
      return CKR_BUFFER_TOO_SMALL;
    }
    memcpy(out, em + at, len);
    *outLen = len;
  }
  pthread_mutex_lock(&g_pending.mu);
  g_pending.drop(p);
  pthread_mutex_unlock(&g_pending.mu);
  return rv;
}

void install(CK_FUNCTION_LIST *l) {
  l->C_VerifyRecoverInit = recover_init;
  l->C_VerifyRecover = recover;
}

}  // namespace

P11T_FEATURE(verify_recover, install);
