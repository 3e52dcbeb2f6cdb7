// Longs that cross to Java: every object handed out is recorded in the
// registry of live objects with its kind, and every long that comes back is
// looked up there before use. An unknown, released or other-kind value turns
// into null, which each core refuses with its missing-argument code.
#pragma once
#include "jni/frame.h"
#include "pki/xhandle.h"
#include "platform/registry.h"
#include "token/objects.h"
#include "token/p11_module.h"

template <class T> inline T *jlive(jlong v, kv_kind k) {
  T *p = jptr<T>(v);
  return kv_reg_has(p, k) ? p : nullptr;
}
inline XHandle *jhandle(jlong v) { return jlive<XHandle>(v, KV_KIND_HANDLE); }
inline XP11ModuleContext *jmodule(jlong v) { return jlive<XP11ModuleContext>(v, KV_KIND_MODULE); }
inline XP11SessionContext *jsession(jlong v) {
  return jlive<XP11SessionContext>(v, KV_KIND_SESSION);
}
inline XP11ObjectRecord *jlist(jlong v) { return jlive<XP11ObjectRecord>(v, KV_KIND_LIST); }

// Hand-offs to Java: record the object, or release it and give 5002 when the
// registry has no room. The results finish the frame like jniCodeResult.
jlong jniHandleResult(jframe &f, xrc rc, XHandle *h);
jlong jniModuleResult(jframe &f, xrc rc, XP11ModuleContext *ctx);
// A token key handle, which borrows session: released when the session ends.
jlong jniTokenKeyResult(jframe &f, xrc rc, XHandle *h, XP11SessionContext *session);
jlong jniSessionResult(jframe &f, xrc rc, XP11SessionContext *s, XP11ModuleContext *module);
// Records a handle that reaches Java other than as the result (an output
// field); false (handle released) when the registry has no room.
bool jniKeepHandle(XHandle *h);
// Records a new object list of session's module; false (list released) when
// the registry has no room.
bool jniKeepList(XP11ObjectRecord *list, XP11SessionContext *session);

// Releases. Each releases only a live object of its kind, once.
void jniFreeHandle(XHandle *h);
xrc jniCloseSession(XP11SessionContext *s);
void jniReleaseList(XP11ObjectRecord *list);
// Closes and releases the module's sessions (with the token keys that borrow
// them) and object lists.
void jniEndModuleChildren(XP11ModuleContext *ctx);
