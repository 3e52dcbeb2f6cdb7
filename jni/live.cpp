/*
 * Records objects in the live registry as they go out to Java and takes them out again before
 * freeing them, so a long counts only while its entry exists. Entries may name an owner: token
 * keys their session, sessions and lists their module. Ending an owner takes its children by that
 * link and frees them, and an object that cannot be recorded is released at once.
 */
#include "jni/live.h"

#include "platform/xmem.h"
#include "token/p11_session.h"

namespace {

// Releases the token key handles that borrow s (their longs stop being
// found), so that none reaches a closed session.
void free_borrowers(XP11SessionContext *s) {
  void *batch[32];
  size_t n;
  // Takes at most 32 entries a round until none is left: 70 borrowers in full batches go as 32,
  // 32, 6, then 0 ends the loop.
  while ((n = kv_reg_take_owned(s, KV_KIND_HANDLE, batch, 32)) > 0)
    for (size_t i = 0; i < n; i++) zmxCryptFreeHandle(static_cast<XHandle *>(batch[i]));
}

void free_session(XP11SessionContext *s) {
  // Borrowers go first, while the session they refer to still exists.
  free_borrowers(s);
  kv_free_late(s);
}

void free_list(XP11ObjectRecord *list) {
  (void)OrreryP11FreeObjectList(list, OrreryP11ObjectListCount(list));
}

}  // namespace

jlong jniHandleResult(jframe &f, xrc rc, XHandle *h) {
  if (rc == XRC_OK && !kv_reg_add(h, KV_KIND_HANDLE, nullptr)) {
    zmxCryptFreeHandle(h);
    rc = XRC_NO_MEMORY;
  }
  f.finish(rc);
  return rc == XRC_OK ? jlong_of(h) : 0;
}

jlong jniTokenKeyResult(jframe &f, xrc rc, XHandle *h, XP11SessionContext *session) {
  // Naming the session as owner is what lets free_borrowers find this handle later.
  if (rc == XRC_OK && !kv_reg_add(h, KV_KIND_HANDLE, session)) {
    zmxCryptFreeHandle(h);
    rc = XRC_NO_MEMORY;
  }
  f.finish(rc);
  return rc == XRC_OK ? jlong_of(h) : 0;
}

jlong jniModuleResult(jframe &f, xrc rc, XP11ModuleContext *ctx) {
  if (rc == XRC_OK && !kv_reg_add(ctx, KV_KIND_MODULE, nullptr)) {
    (void)OrreryP11Final(ctx);
    zmxCryptFree(ctx);
    rc = XRC_NO_MEMORY;
  }
  f.finish(rc);
  return rc == XRC_OK ? jlong_of(ctx) : 0;
}

jlong jniSessionResult(jframe &f, xrc rc, XP11SessionContext *s, XP11ModuleContext *module) {
  if (rc == XRC_OK && !kv_reg_add(s, KV_KIND_SESSION, module)) {
    (void)OrreryP11CloseSession(s);
    free_session(s);
    rc = XRC_NO_MEMORY;
  }
  f.finish(rc);
  return rc == XRC_OK ? jlong_of(s) : 0;
}

bool jniKeepHandle(XHandle *h) {
  // Null counts as kept, since an output field left empty needs no entry.
  if (!h || kv_reg_add(h, KV_KIND_HANDLE, nullptr)) return true;
  zmxCryptFreeHandle(h);
  return false;
}

bool jniKeepList(XP11ObjectRecord *list, XP11SessionContext *session) {
  // The list belongs to the module, not the session, so it stays live after its session closes.
  const void *module = kv_reg_owner(session, KV_KIND_SESSION);
  if (kv_reg_add(list, KV_KIND_LIST, module)) return true;
  free_list(list);
  return false;
}

void jniFreeHandle(XHandle *h) {
  // The take decides: a second release of the same long finds no entry and frees nothing.
  if (kv_reg_take(h, KV_KIND_HANDLE)) zmxCryptFreeHandle(h);
}

xrc jniCloseSession(XP11SessionContext *s) {
  // Read before the take removes the entry, because a refused close needs the owner to record the
  // session again.
  const void *module = kv_reg_owner(s, KV_KIND_SESSION);
  if (!kv_reg_take(s, KV_KIND_SESSION)) return XRC_BAD_ARG;
  xrc rc = OrreryP11CloseSession(s);
  if (rc == XRC_OK)
    free_session(s);
  else if (!kv_reg_add(s, KV_KIND_SESSION, module))  // refused: the session stays as it was
    rc = XRC_NO_MEMORY;
  return rc;
}

void jniReleaseList(XP11ObjectRecord *list) {
  if (kv_reg_take(list, KV_KIND_LIST)) free_list(list);
}

void jniEndModuleChildren(XP11ModuleContext *ctx) {
  void *batch[32];
  size_t n;
  while ((n = kv_reg_take_owned(ctx, KV_KIND_SESSION, batch, 32)) > 0)
    for (size_t i = 0; i < n; i++) {
      // Unlike jniCloseSession, a refused close is ignored here and the session is released
      // anyway, as its module is ending.
      auto *s = static_cast<XP11SessionContext *>(batch[i]);
      (void)OrreryP11CloseSession(s);
      free_session(s);
    }
  while ((n = kv_reg_take_owned(ctx, KV_KIND_LIST, batch, 32)) > 0)
    for (size_t i = 0; i < n; i++) free_list(static_cast<XP11ObjectRecord *>(batch[i]));
}
