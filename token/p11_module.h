// Module binding: a PKCS#11 module loaded by path into a function table, the
// module context (slot list, current slot, optional lock) and the session
// context that every token operation works on.
//
// Module-call discipline: before each call into the module, hold the
// context's lock if it has one (kv_hold h(ctx->lock);) and leave it right
// after. A whole object search (FindObjectsInit..Final) is one hold; each pass
// of a two-pass C_GetAttributeValue is its own hold. A context or session
// without a function table answers 9111 without calling the module.
#pragma once
#include <cstdint>

#include "platform/dl.h"
#include "platform/lock.h"
#include "platform/xrc.h"
#include "token/p11.h"

// Vendor login entry points (looked up by export name).
typedef CK_RV (*XP11LoginBeginFn)(CK_SESSION_HANDLE, CK_USER_TYPE, CK_ULONG_PTR count,
                                  CK_ULONG_PTR other);
typedef CK_RV (*XP11LoginNextFn)(CK_SESSION_HANDLE, CK_USER_TYPE, CK_BYTE_PTR part, CK_ULONG length,
                                 CK_ULONG_PTR count);
typedef CK_RV (*XP11LoginEndFn)(CK_SESSION_HANDLE, CK_USER_TYPE);

// Owned by one module context, borrowed by its sessions.
struct XP11FunctionTable {
  kv_module module;
  CK_C_Initialize C_Initialize;
  CK_C_GetSlotList C_GetSlotList;
  CK_C_Finalize C_Finalize;
  CK_C_GetTokenInfo C_GetTokenInfo;
  CK_C_OpenSession C_OpenSession;
  CK_C_Login C_Login;
  CK_C_Logout C_Logout;
  CK_C_CloseSession C_CloseSession;
  CK_C_GetSessionInfo C_GetSessionInfo;
  CK_C_SetPIN C_SetPIN;
  CK_C_FindObjectsInit C_FindObjectsInit;
  CK_C_FindObjects C_FindObjects;
  CK_C_FindObjectsFinal C_FindObjectsFinal;
  CK_C_CreateObject C_CreateObject;
  CK_C_GetAttributeValue C_GetAttributeValue;
  CK_C_DestroyObject C_DestroyObject;
  CK_C_GenerateKey C_GenerateKey;
  CK_C_GenerateKeyPair C_GenerateKeyPair;
  CK_C_EncryptInit C_EncryptInit;
  CK_C_Encrypt C_Encrypt;
  CK_C_DecryptInit C_DecryptInit;
  CK_C_Decrypt C_Decrypt;
  CK_C_SignInit C_SignInit;
  CK_C_Sign C_Sign;
  CK_C_EncryptUpdate C_EncryptUpdate;
  CK_C_EncryptFinal C_EncryptFinal;
  CK_C_DecryptUpdate C_DecryptUpdate;
  CK_C_DecryptFinal C_DecryptFinal;
  CK_C_VerifyRecoverInit C_VerifyRecoverInit;
  CK_C_VerifyRecover C_VerifyRecover;
  CK_C_SetAttributeValue C_SetAttributeValue;
  CK_C_WrapKey C_WrapKey;
  CK_C_UnwrapKey C_UnwrapKey;
  CK_C_GenerateRandom C_GenerateRandom;
  // The module's exports of these names, or OrreryP11NotSupported.
  XP11LoginBeginFn C_LoginBegin;
  XP11LoginNextFn C_LoginNext;
  XP11LoginEndFn C_LoginEnd;
};

// One per loaded module.
struct XP11ModuleContext {
  kv_critsec *lock;              // owned; only after the multi-threaded load
  uint32_t slotCount;            // slots with a token present at load
  uint32_t currentSlot;          // index into slotList
  CK_SLOT_ID *slotList;          // owned, slotCount entries
  XP11FunctionTable *functions;  // owned; null: no module loaded
};

// One per open session. lock and functions are borrowed from the module
// context; info is the cached CK_SESSION_INFO, refreshed after open, login,
// login end, logout and the logged-in query.
struct XP11SessionContext {
  kv_critsec *lock;
  CK_SESSION_HANDLE handle;
  CK_SESSION_INFO info;
  XP11FunctionTable *functions;
};

// Initialise-arguments records whose addresses Java passes back to the plain
// load: module locking through critical sections or through mutex handles.
extern CK_C_INITIALIZE_ARGS OrreryP11CriticalSectionArgs;
extern CK_C_INITIALIZE_ARGS OrreryP11MutexArgs;

// Mutex callbacks (raw PKCS#11 values for the module, not mapped).
CK_RV OrreryP11CsCreateMutex(void **out);
CK_RV OrreryP11CsDestroyMutex(void *m);
CK_RV OrreryP11CsLockMutex(void *m);
CK_RV OrreryP11CsUnlockMutex(void *m);
CK_RV OrreryP11MxCreateMutex(void **out);
CK_RV OrreryP11MxDestroyMutex(void *m);
CK_RV OrreryP11MxLockMutex(void *m);
CK_RV OrreryP11MxUnlockMutex(void *m);

// Loads and initialises the module at path; args (or null) is handed to
// C_Initialize as a copy. The context is reset first; a failure leaves it
// empty.
xrc OrreryP11LoadModule(XP11ModuleContext *ctx, const char *path, const CK_C_INITIALIZE_ARGS *args);
xrc OrreryP11Init(XP11ModuleContext *ctx, const char *path);
// The context gets its own lock, held around every module call.
xrc OrreryP11LoadModuleMT(XP11ModuleContext *ctx, const char *path);
// Finalises and unloads; releases slot list and lock. The context stays.
xrc OrreryP11Final(XP11ModuleContext *ctx);
xrc OrreryP11SetCurrentSlot(XP11ModuleContext *ctx, uint32_t index);
xrc OrreryP11GetTokenInfo(XP11ModuleContext *ctx, CK_TOKEN_INFO *out);

// Fills the table from the module's C_GetFunctionList: 0, or the raw 84
// (no C_GetFunctionList) or 6 (it failed).
CK_RV OrreryP11MapFunctionList(kv_module module, XP11FunctionTable *table);
// Placeholders for absent vendor entry points: 84, nothing written.
CK_RV OrreryP11NotSupported();
CK_RV OrreryP11NotSupported(CK_SESSION_HANDLE, CK_USER_TYPE, CK_ULONG_PTR, CK_ULONG_PTR);
CK_RV OrreryP11NotSupported(CK_SESSION_HANDLE, CK_USER_TYPE, CK_BYTE_PTR, CK_ULONG, CK_ULONG_PTR);
CK_RV OrreryP11NotSupported(CK_SESSION_HANDLE, CK_USER_TYPE);
