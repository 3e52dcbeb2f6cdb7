// User and security-officer login, the vendor's multi-step login, logout,
// PIN change and the bank login through a second library. PINs are handed
// to the module as they are and never kept.
#include <cstring>

#include "platform/dl.h"
#include "token/p11_session.h"

const char kOrreryBankLoginExport[] = "\"ZM_Orrery_BankLogin\"";

typedef CK_RV (*XP11BankLoginFn)(const char *text1, const char *text2, CK_SESSION_HANDLE session);

static CK_UTF8CHAR_PTR utf8(const char *s) {
  return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char *>(s));
}

// One module call under the session's lock; when it succeeds, the cached
// session information is read again. Result mapped.
template <class Call>
static xrc call_then_refresh(XP11SessionContext *session, Call call) {
  if (!session) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  if (!session->functions) return XRC_P11_NO_TABLE;
  CK_RV rv;
  {
    kv_hold h(session->lock);
    rv = call(session->functions, session->handle);
  }
  if (rv == CKR_OK) rv = OrreryP11RefreshSessionInfo(session);
  return OrreryP11MapResult(rv);
}

static xrc login_as(XP11SessionContext *session, CK_USER_TYPE user, const char *pin) {
  if (!pin) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  return call_then_refresh(session, [&](XP11FunctionTable *f, CK_SESSION_HANDLE h) {
    return f->C_Login(h, user, utf8(pin), std::strlen(pin));
  });
}

xrc OrreryP11Login(XP11SessionContext *session, const char *pin) {
  return login_as(session, CKU_USER, pin);
}

xrc OrreryP11LoginSO(XP11SessionContext *session, const char *pin) {
  return login_as(session, CKU_SO, pin);
}

// Copies a count the module wrote into a 32-bit field.
static CK_RV put_count(CK_ULONG v, uint32_t *out) {
  if (v > 0xFFFFFFFFul) return CKR_GENERAL_ERROR;
  *out = static_cast<uint32_t>(v);
  return CKR_OK;
}

xrc OrreryP11LoginBegin(XP11SessionContext *session, uint32_t *count, uint32_t *other) {
  if (!session || !count || !other) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  if (!session->functions) return XRC_P11_NO_TABLE;
  CK_ULONG c = 0, o = 0;
  CK_RV rv;
  {
    kv_hold h(session->lock);
    rv = session->functions->C_LoginBegin(session->handle, CKU_USER, &c, &o);
  }
  if (rv == CKR_OK) rv = put_count(c, count);
  if (rv == CKR_OK) *other = static_cast<uint32_t>(o);  // not used by callers
  return OrreryP11MapResult(rv);
}

xrc OrreryP11LoginNext(XP11SessionContext *session, const char *part, uint32_t *count) {
  if (!session || !part || !count) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  if (!session->functions) return XRC_P11_NO_TABLE;
  CK_ULONG c = 0;
  CK_RV rv;
  {
    kv_hold h(session->lock);
    rv = session->functions->C_LoginNext(session->handle, CKU_USER, utf8(part), std::strlen(part),
                                         &c);
  }
  if (rv == CKR_OK) rv = put_count(c, count);
  return OrreryP11MapResult(rv);
}

xrc OrreryP11LoginEnd(XP11SessionContext *session) {
  return call_then_refresh(session, [](XP11FunctionTable *f, CK_SESSION_HANDLE h) {
    return f->C_LoginEnd(h, CKU_USER);
  });
}

xrc OrreryP11Logout(XP11SessionContext *session) {
  return call_then_refresh(
      session, [](XP11FunctionTable *f, CK_SESSION_HANDLE h) { return f->C_Logout(h); });
}

xrc OrreryP11SetPIN(XP11SessionContext *session, const char *oldPin, const char *newPin) {
  if (!session || !oldPin || !newPin) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  if (!session->functions) return XRC_P11_NO_TABLE;
  kv_hold h(session->lock);
  return OrreryP11MapResult(session->functions->C_SetPIN(
      session->handle, utf8(oldPin), std::strlen(oldPin), utf8(newPin), std::strlen(newPin)));
}

xrc OrreryP11BankLogin(XP11SessionContext *session, const char *path, const char *text1,
                       const char *text2) {
  if (!session) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  kv_module lib = kv_dl_open(path);
  if (!lib) return XRC_P11_NOT_LOADED;
  auto fn = reinterpret_cast<XP11BankLoginFn>(kv_dl_sym(lib, kOrreryBankLoginExport));
  CK_RV rv = fn ? fn(text1, text2, session->handle) : static_cast<CK_RV>(XRC_P11_NOT_LOADED);
  kv_dl_close(lib);
  return OrreryP11MapResult(rv);
}
