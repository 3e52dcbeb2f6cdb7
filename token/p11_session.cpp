// Opening and closing sessions, the logged-in query and random bytes.
#include "token/p11_session.h"

#include <cstring>

xrc OrreryP11OpenSession(XP11ModuleContext *module, XP11SessionContext *session) {
  if (!module || !session) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  XP11FunctionTable *t = module->functions;
  if (!t || module->currentSlot >= module->slotCount) return XRC_P11_NO_TABLE;
  std::memset(session, 0, sizeof(*session));
  session->lock = module->lock;
  CK_SESSION_HANDLE h = 0;
  CK_SESSION_INFO info;
  std::memset(&info, 0, sizeof(info));
  CK_RV rv;
  {
    kv_hold hold(session->lock);
    rv = t->C_OpenSession(module->slotList[module->currentSlot],
                          CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h);
    if (rv == CKR_OK) {
      rv = t->C_GetSessionInfo(h, &info);
      if (rv != CKR_OK) t->C_CloseSession(h);
    }
  }
  // A failed open leaves no usable session behind.
  if (rv != CKR_OK) {
    session->lock = nullptr;
    return OrreryP11MapResult(rv);
  }
  session->handle = h;
  session->info = info;
  session->functions = t;
  return XRC_OK;
}

xrc OrreryP11CloseSession(XP11SessionContext *session) {
  if (!session) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  if (!session->functions) return XRC_P11_NO_TABLE;
  CK_RV rv;
  {
    kv_hold h(session->lock);
    rv = session->functions->C_CloseSession(session->handle);
  }
  // A refused close keeps the session usable, so that the caller can retry.
  if (rv == CKR_OK) {
    session->lock = nullptr;
    session->functions = nullptr;
  }
  return OrreryP11MapResult(rv);
}

// C_GetSessionInfo into the cached information (only when it succeeds).
CK_RV OrreryP11RefreshSessionInfo(XP11SessionContext *session) {
  CK_SESSION_INFO info;
  std::memset(&info, 0, sizeof(info));
  CK_RV rv;
  {
    kv_hold h(session->lock);
    rv = session->functions->C_GetSessionInfo(session->handle, &info);
  }
  if (rv == CKR_OK) session->info = info;
  return rv;
}

xrc OrreryP11IsLoggedIn(XP11SessionContext *session, uint8_t *out) {
  if (out) *out = 0;
  if (!session || !out) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  if (!session->functions) return XRC_P11_NO_TABLE;
  CK_RV rv = OrreryP11RefreshSessionInfo(session);
  if (rv == CKR_OK && OrreryP11UserState(session->info.state)) *out = 1;
  return OrreryP11MapResult(rv);
}

xrc OrreryP11GenerateRandom(XP11SessionContext *session, uint8_t *buffer, uint32_t length) {
  if (!session || (!buffer && length)) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  if (!session->functions) return XRC_P11_NO_TABLE;
  kv_hold h(session->lock);
  return OrreryP11MapResult(session->functions->C_GenerateRandom(session->handle, buffer, length));
}
