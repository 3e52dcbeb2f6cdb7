// Loading a PKCS#11 module into a function table, its slot list and current
// slot, token information, and finalising.
#include "token/p11_module.h"

#include <cstring>

#include "platform/xmem.h"
#include "token/p11_result.h"

CK_RV OrreryP11NotSupported() { return CKR_FUNCTION_NOT_SUPPORTED; }
CK_RV OrreryP11NotSupported(CK_SESSION_HANDLE, CK_USER_TYPE, CK_ULONG_PTR, CK_ULONG_PTR) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}
CK_RV OrreryP11NotSupported(CK_SESSION_HANDLE, CK_USER_TYPE, CK_BYTE_PTR, CK_ULONG, CK_ULONG_PTR) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}
CK_RV OrreryP11NotSupported(CK_SESSION_HANDLE, CK_USER_TYPE) { return CKR_FUNCTION_NOT_SUPPORTED; }

template <class F> struct not_supported;
template <class... A> struct not_supported<CK_RV (*)(A...)> {
  static CK_RV call(A...) { return CKR_FUNCTION_NOT_SUPPORTED; }
};

template <class F>
static void vendor_entry(kv_module m, const char *name, F *slot) {
  void *p = kv_dl_sym(m, name);
  if (p)
    *slot = reinterpret_cast<F>(p);
  else
    *slot = OrreryP11NotSupported;
}

CK_RV OrreryP11MapFunctionList(kv_module module, XP11FunctionTable *t) {
  auto get = reinterpret_cast<CK_C_GetFunctionList>(kv_dl_sym(module, "C_GetFunctionList"));
  if (!get || !t) return CKR_FUNCTION_NOT_SUPPORTED;
  CK_FUNCTION_LIST_PTR list = nullptr;
  if (get(&list) != CKR_OK || !list) return CKR_FUNCTION_FAILED;
  // A module that leaves an entry empty gets the not-supported answer there
  // instead of a call through a null pointer.
#define XP11_COPY(fn) t->fn = list->fn ? list->fn : not_supported<decltype(t->fn)>::call
  XP11_COPY(C_Initialize);
  XP11_COPY(C_GetSlotList);
  XP11_COPY(C_Finalize);
  XP11_COPY(C_GetTokenInfo);
  XP11_COPY(C_OpenSession);
  XP11_COPY(C_Login);
  XP11_COPY(C_Logout);
  XP11_COPY(C_CloseSession);
  XP11_COPY(C_GetSessionInfo);
  XP11_COPY(C_SetPIN);
  XP11_COPY(C_FindObjectsInit);
  XP11_COPY(C_FindObjects);
  XP11_COPY(C_FindObjectsFinal);
  XP11_COPY(C_CreateObject);
  XP11_COPY(C_GetAttributeValue);
  XP11_COPY(C_DestroyObject);
  XP11_COPY(C_GenerateKey);
  XP11_COPY(C_GenerateKeyPair);
  XP11_COPY(C_EncryptInit);
  XP11_COPY(C_Encrypt);
  XP11_COPY(C_DecryptInit);
  XP11_COPY(C_Decrypt);
  XP11_COPY(C_SignInit);
  XP11_COPY(C_Sign);
  XP11_COPY(C_EncryptUpdate);
  XP11_COPY(C_EncryptFinal);
  XP11_COPY(C_DecryptUpdate);
  XP11_COPY(C_DecryptFinal);
  XP11_COPY(C_VerifyRecoverInit);
  XP11_COPY(C_VerifyRecover);
  XP11_COPY(C_SetAttributeValue);
  XP11_COPY(C_WrapKey);
  XP11_COPY(C_UnwrapKey);
  XP11_COPY(C_GenerateRandom);
#undef XP11_COPY
  vendor_entry(module, "C_LoginBegin", &t->C_LoginBegin);
  vendor_entry(module, "C_LoginNext", &t->C_LoginNext);
  vendor_entry(module, "C_LoginEnd", &t->C_LoginEnd);
  return CKR_OK;
}

static void free_lock(kv_critsec **lock) {
  if (!*lock) return;
  kv_critsec_destroy(*lock);
  zmxCryptFree(*lock);
  *lock = nullptr;
}

// Reads the slots with a token into a new array. Raw PKCS#11 value, or 5002.
static CK_RV read_slots(XP11FunctionTable *t, CK_SLOT_ID **list, uint32_t *count) {
  CK_ULONG n = 0;
  CK_RV rv = t->C_GetSlotList(CK_TRUE, nullptr, &n);
  if (rv != CKR_OK) return rv;
  if (n == 0) return CKR_TOKEN_NOT_PRESENT;
  if (n > 0xFFFFFFFFul / sizeof(CK_SLOT_ID)) return CKR_GENERAL_ERROR;
  auto *a =
      static_cast<CK_SLOT_ID *>(zmxCryptMalloc(static_cast<uint32_t>(n * sizeof(CK_SLOT_ID))));
  if (!a) return static_cast<CK_RV>(XRC_NO_MEMORY);
  std::memset(a, 0, n * sizeof(CK_SLOT_ID));
  CK_ULONG got = n;
  rv = t->C_GetSlotList(CK_TRUE, a, &got);
  // A count beyond the array is clamped to it; a list that became empty has
  // no current slot.
  if (got > n) got = n;
  if (rv == CKR_OK && got == 0) rv = CKR_TOKEN_NOT_PRESENT;
  if (rv != CKR_OK) {
    zmxCryptFree(a);
    return rv;
  }
  *list = a;
  *count = static_cast<uint32_t>(got);
  return CKR_OK;
}

// Steps after the library is open: bind, initialise, read the slot list.
static CK_RV bind_and_init(XP11ModuleContext *ctx, XP11FunctionTable *t,
                           CK_C_INITIALIZE_ARGS *args) {
  CK_RV rv = OrreryP11MapFunctionList(t->module, t);
  if (rv != CKR_OK) return rv;
  rv = t->C_Initialize(args);
  if (rv != CKR_OK) return rv;
  rv = read_slots(t, &ctx->slotList, &ctx->slotCount);
  if (rv != CKR_OK) t->C_Finalize(nullptr);
  return rv;
}

static xrc load(XP11ModuleContext *ctx, const char *path, const CK_C_INITIALIZE_ARGS *args,
                bool mt) {
  if (!ctx) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  std::memset(ctx, 0, sizeof(*ctx));
  CK_C_INITIALIZE_ARGS copy;
  if (args) copy = *args;
  if (mt) {
    ctx->lock = static_cast<kv_critsec *>(zmxCryptMalloc(sizeof(kv_critsec)));
    if (!ctx->lock) return XRC_NO_MEMORY;
    if (kv_critsec_init(ctx->lock) != 0) {
      zmxCryptFree(ctx->lock);
      ctx->lock = nullptr;
      return XRC_NO_MEMORY;
    }
  }
  CK_RV rv = static_cast<CK_RV>(XRC_NO_MEMORY);
  auto *t = static_cast<XP11FunctionTable *>(zmxCryptMalloc(sizeof(XP11FunctionTable)));
  if (t) {
    std::memset(t, 0, sizeof(*t));
    t->module = kv_dl_open(path);
    rv = t->module ? bind_and_init(ctx, t, args ? &copy : nullptr)
                   : static_cast<CK_RV>(XRC_P11_NOT_LOADED);
  }
  if (rv == CKR_OK) {
    ctx->functions = t;
    return XRC_OK;
  }
  if (t) kv_dl_close(t->module);
  zmxCryptFree(t);
  free_lock(&ctx->lock);
  ctx->slotList = nullptr;
  ctx->slotCount = 0;
  return OrreryP11MapResult(rv);
}

xrc OrreryP11LoadModule(XP11ModuleContext *ctx, const char *path,
                        const CK_C_INITIALIZE_ARGS *args) {
  return load(ctx, path, args, false);
}

xrc OrreryP11Init(XP11ModuleContext *ctx, const char *path) {
  return load(ctx, path, nullptr, false);
}

xrc OrreryP11LoadModuleMT(XP11ModuleContext *ctx, const char *path) {
  return load(ctx, path, nullptr, true);
}

xrc OrreryP11Final(XP11ModuleContext *ctx) {
  if (!ctx) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  CK_RV rv = static_cast<CK_RV>(XRC_P11_NO_TABLE);
  if (XP11FunctionTable *t = ctx->functions) {
    {
      kv_hold h(ctx->lock);
      rv = t->C_Finalize(nullptr);
    }
    kv_dl_close(t->module);
    zmxCryptFree(t);
    ctx->functions = nullptr;
  }
  zmxCryptFree(ctx->slotList);
  ctx->slotList = nullptr;
  ctx->slotCount = 0;
  ctx->currentSlot = 0;
  free_lock(&ctx->lock);
  return OrreryP11MapResult(rv);
}

xrc OrreryP11SetCurrentSlot(XP11ModuleContext *ctx, uint32_t index) {
  if (!ctx) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  if (index >= ctx->slotCount) return XRC_P11_BAD_SLOT;
  ctx->currentSlot = index;
  return XRC_OK;
}

xrc OrreryP11GetTokenInfo(XP11ModuleContext *ctx, CK_TOKEN_INFO *out) {
  if (!ctx || !out) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  if (!ctx->functions || ctx->currentSlot >= ctx->slotCount) return XRC_P11_NO_TABLE;
  std::memset(out, 0, sizeof(*out));
  kv_hold h(ctx->lock);
  return OrreryP11MapResult(ctx->functions->C_GetTokenInfo(ctx->slotList[ctx->currentSlot], out));
}
