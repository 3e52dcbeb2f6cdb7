// Vendor multi-step login: C_LoginBegin announces LOGIN_STEPS parts (default
// 2), each C_LoginNext adds one part of the PIN, C_LoginEnd logs in with the
// joined parts through the forwarded module's C_Login.
#include <string.h>

#include "p11test.h"

namespace {
// Collects a PIN in pieces per session and submits it in one C_Login call. C_LoginBegin creates
// the entry and sets left, each accepted C_LoginNext appends to pin and lowers left, and
// C_LoginEnd logs in only once left is 0. g_pending.mu is held for as long as an entry's pointer
// is in use, including during C_Login.
struct login_parts {
  long left;
  CK_ULONG len;
  unsigned char pin[256];
};
p11t_pending<login_parts> g_pending;
}  // namespace

P11T_EXPORT CK_RV C_LoginBegin(CK_SESSION_HANDLE h, CK_USER_TYPE user, CK_ULONG_PTR count,
                               CK_ULONG_PTR other) {
  p11t_call guard_("C_LoginBegin");
  CK_RV rv;
  if (p11t_inject("C_LoginBegin", &rv)) return rv;
  if (!count || !other) return CKR_ARGUMENTS_BAD;
  if (user != CKU_USER) return CKR_USER_TYPE_INVALID;
  pthread_mutex_lock(&g_pending.mu);
  login_parts *p = g_pending.make(h);
  if (p) {
    p->left = p11t_setting("LOGIN_STEPS", 2);
    *count = static_cast<CK_ULONG>(p->left);
    *other = 0x5a5a;  // not used by callers
  }
  pthread_mutex_unlock(&g_pending.mu);
  return p ? CKR_OK : CKR_SESSION_COUNT;
}

P11T_EXPORT CK_RV C_LoginNext(CK_SESSION_HANDLE h, CK_USER_TYPE user, CK_BYTE_PTR part,
                              CK_ULONG length, CK_ULONG_PTR count) {
  p11t_call guard_("C_LoginNext");
  CK_RV rv;
  if (p11t_inject("C_LoginNext", &rv)) return rv;
  if (!count || (!part && length)) return CKR_ARGUMENTS_BAD;
  if (user != CKU_USER) return CKR_USER_TYPE_INVALID;
  pthread_mutex_lock(&g_pending.mu);
  login_parts *p = g_pending.find(h);
  rv = CKR_OK;
  if (!p || p->left <= 0) {
    rv = CKR_OPERATION_NOT_INITIALIZED;
  } else if (length > sizeof(p->pin) - p->len) {
    // Compared with the room left, so a huge length cannot wrap a sum: with 250 bytes stored, 6
    // more fit and 7 are refused. A refusal changes neither pin nor left, so the step can be
    // repeated.
    rv = CKR_PIN_LEN_RANGE;
  } else {
    if (length) memcpy(p->pin + p->len, part, length);
    p->len += length;
    p->left--;
    *count = static_cast<CK_ULONG>(p->left);
  }
  pthread_mutex_unlock(&g_pending.mu);
  return rv;
}

P11T_EXPORT CK_RV C_LoginEnd(CK_SESSION_HANDLE h, CK_USER_TYPE user) {
  p11t_call guard_("C_LoginEnd");
  CK_RV rv;
  if (p11t_inject("C_LoginEnd", &rv)) return rv;
  if (user != CKU_USER) return CKR_USER_TYPE_INVALID;
  pthread_mutex_lock(&g_pending.mu);
  login_parts *p = g_pending.find(h);
  if (!p) {
    rv = CKR_OPERATION_NOT_INITIALIZED;
  } else if (p->left != 0) {
    rv = CKR_PIN_INCORRECT;  // parts missing
  } else {
    rv = p11t_target->C_Login(h, CKU_USER, p->pin, p->len);
  }
  // Dropped whatever the outcome, so another try starts at C_LoginBegin. The early returns above
  // leave the entry in place.
  if (p) g_pending.drop(p);
  pthread_mutex_unlock(&g_pending.mu);
  return rv;
}
