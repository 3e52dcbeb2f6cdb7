// Sessions and login on the current slot of a loaded module. Every operation
// returns its result mapped once; a session without a function table gives
// 9111 and nothing is called. PINs are NUL-terminated; the length handed to
// the module excludes the NUL. A null PIN is CKR_ARGUMENTS_BAD (9006).
#pragma once
#include <cstdint>

#include "token/p11_module.h"
#include "token/p11_result.h"

// Session states that count as logged in as user.
inline bool OrreryP11UserState(CK_STATE s) {
  return s == CKS_RO_USER_FUNCTIONS || s == CKS_RW_USER_FUNCTIONS;
}

// Zeroes the session and opens a read-write session on the current slot.
xrc OrreryP11OpenSession(XP11ModuleContext *module, XP11SessionContext *session);
// A refused close leaves the session as it was (the caller may retry); a
// successful one clears its lock and table.
xrc OrreryP11CloseSession(XP11SessionContext *session);
xrc OrreryP11Login(XP11SessionContext *session, const char *pin);
xrc OrreryP11LoginSO(XP11SessionContext *session, const char *pin);
// Vendor multi-step login; count is the number of steps still asked for.
xrc OrreryP11LoginBegin(XP11SessionContext *session, uint32_t *count, uint32_t *other);
xrc OrreryP11LoginNext(XP11SessionContext *session, const char *part, uint32_t *count);
xrc OrreryP11LoginEnd(XP11SessionContext *session);
xrc OrreryP11Logout(XP11SessionContext *session);
xrc OrreryP11SetPIN(XP11SessionContext *session, const char *oldPin, const char *newPin);
// *out: 1 when logged in as user (state 1 or 3), else 0 (set first).
xrc OrreryP11IsLoggedIn(XP11SessionContext *session, uint8_t *out);
xrc OrreryP11GenerateRandom(XP11SessionContext *session, uint8_t *buffer, uint32_t length);
// Loads the bank-login library, calls its "ZM_Orrery_BankLogin" export (the
// quotes are part of the name) with the two texts and the session handle,
// and unloads it again.
xrc OrreryP11BankLogin(XP11SessionContext *session, const char *path, const char *text1,
                       const char *text2);

// C_GetSessionInfo into the session's cached information (only on success);
// raw PKCS#11 value. The session must have a function table.
CK_RV OrreryP11RefreshSessionInfo(XP11SessionContext *session);

// Name of the bank-login export, quotes included.
extern const char kOrreryBankLoginExport[];
