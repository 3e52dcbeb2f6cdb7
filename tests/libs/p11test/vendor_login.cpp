// Vendor multi-step login: C_LoginBegin announces LOGIN_STEPS parts (default
// 2), each C_LoginNext adds one part of the PIN, C_LoginEnd logs in with the
// joined parts through the forwarded module's C_Login.
#include <pthread.h>
#include <string.h>

#include "p11test.h"

namespace {
struct pending {
  CK_SESSION_HANDLE session;
  bool used;
  long left;
  CK_ULONG len;
  unsigned char pin[256];
};
pending g_pending[16];
pthread_mutex_t g_mu = PTHREAD_MUTEX_INITIALIZER;

pending *find(CK_SESSION_HANDLE h, bool make) {
  for (auto &p : g_pending)
    if (p.used && p.session == h) return &p;
  if (!make) return nullptr;
  for (auto &p : g_pending)
    if (!p.used) {
      memset(&p, 0, sizeof(p));
      p.used = true;
      p.session = h;
      return &p;
    }
  return nullptr;
}

void drop(pending *p) {
  volatile unsigned char *v = p->pin;
  for (size_t i = 0; i < sizeof(p->pin); i++) v[i] = 0;
  p->used = false;
}
}  // namespace

P11T_EXPORT CK_RV C_LoginBegin(CK_SESSION_HANDLE h, CK_USER_TYPE user, CK_ULONG_PTR count,
                               CK_ULONG_PTR other) {
  p11t_call guard_("C_LoginBegin");
  CK_RV rv;
  if (p11t_inject("C_LoginBegin", &rv)) return rv;
  if (!count || !other) return CKR_ARGUMENTS_BAD;
  if (user != CKU_USER) return CKR_USER_TYPE_INVALID;
  pthread_mutex_lock(&g_mu);
  pending *p = find(h, true);
  if (p) {
    p->left = p11t_setting("LOGIN_STEPS", 2);
    p->len = 0;
    *count = static_cast<CK_ULONG>(p->left);
    *other = 0x5a5a;  // not used by callers
  }
  pthread_mutex_unlock(&g_mu);
  return p ? CKR_OK : CKR_SESSION_COUNT;
}

P11T_EXPORT CK_RV C_LoginNext(CK_SESSION_HANDLE h, CK_USER_TYPE user, CK_BYTE_PTR part,
                              CK_ULONG length, CK_ULONG_PTR count) {
  p11t_call guard_("C_LoginNext");
  CK_RV rv;
  if (p11t_inject("C_LoginNext", &rv)) return rv;
  if (!count || (!part && length)) return CKR_ARGUMENTS_BAD;
  if (user != CKU_USER) return CKR_USER_TYPE_INVALID;
  pthread_mutex_lock(&g_mu);
  pending *p = find(h, false);
  rv = CKR_OK;
  if (!p || p->left <= 0) {
    rv = CKR_OPERATION_NOT_INITIALIZED;
  } else if (length > sizeof(p->pin) - p->len) {
    rv = CKR_PIN_LEN_RANGE;
  } else {
    if (length) memcpy(p->pin + p->len, part, length);
    p->len += length;
    p->left--;
    *count = static_cast<CK_ULONG>(p->left);
  }
  pthread_mutex_unlock(&g_mu);
  return rv;
}

P11T_EXPORT CK_RV C_LoginEnd(CK_SESSION_HANDLE h, CK_USER_TYPE user) {
  p11t_call guard_("C_LoginEnd");
  CK_RV rv;
  if (p11t_inject("C_LoginEnd", &rv)) return rv;
  if (user != CKU_USER) return CKR_USER_TYPE_INVALID;
  pthread_mutex_lock(&g_mu);
  pending *p = find(h, false);
  if (!p) {
    rv = CKR_OPERATION_NOT_INITIALIZED;
  } else if (p->left != 0) {
    rv = CKR_PIN_INCORRECT;  // parts missing
  } else {
    rv = p11t_target->C_Login(h, CKU_USER, p->pin, p->len);
  }
  if (p) drop(p);
  pthread_mutex_unlock(&g_mu);
  return rv;
}
