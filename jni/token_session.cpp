// Native methods of the token module, sessions and login: thin frames over
// the token layer. Contexts live on the heap and cross to Java as longs; a
// null String where a path or PIN is needed is 5005 before any module call.
#include <cstring>

#include "com_kestrova_crypto_KVTokvault.h"
#include "jni/frame.h"
#include "jni/results.h"
#include "platform/xmem.h"
#include "token/p11_module.h"
#include "token/p11_session.h"

namespace {

enum load_mode { kPlain, kWithArgs, kMultiThreaded };

// 0 for a pinned String; 5005 for a null one, 5002 when the VM could not pin it.
xrc str_rc(const jstr &s) {
  if (s.p) return XRC_OK;
  return s.s ? XRC_NO_MEMORY : XRC_BAD_ARG;
}

jlong init_frame(JNIEnv *env, jobject self, jstring jpath, load_mode mode,
                 const CK_C_INITIALIZE_ARGS *args) {
  jframe f(env, self);
  jstr path(f, jpath);
  XP11ModuleContext *ctx = nullptr;
  xrc rc = str_rc(path);
  if (rc == XRC_OK) {
    ctx = static_cast<XP11ModuleContext *>(zmxCryptMalloc(sizeof(XP11ModuleContext)));
    rc = XRC_NO_MEMORY;
  }
  if (ctx) {
    std::memset(ctx, 0, sizeof(*ctx));
    if (mode == kMultiThreaded)
      rc = OrreryP11LoadModuleMT(ctx, path.p);
    else if (mode == kWithArgs)
      rc = OrreryP11LoadModule(ctx, path.p, args);
    else
      rc = OrreryP11Init(ctx, path.p);
    if (rc != XRC_OK) {
      zmxCryptFree(ctx);
      ctx = nullptr;
    }
  }
  return jniModuleResult(f, rc, ctx);
}

// A frame around one operation on a module context.
template <class Op>
jint module_frame(JNIEnv *env, jobject self, jlong module, Op op) {
  jframe f(env, self);
  auto *ctx = jmodule(module);
  return jniCodeResult(f, ctx ? op(ctx) : XRC_BAD_ARG);
}

// A frame around one operation on a session context.
template <class Op>
jint session_frame(JNIEnv *env, jobject self, jlong session, Op op) {
  jframe f(env, self);
  auto *s = jsession(session);
  return jniCodeResult(f, s ? op(f, s) : XRC_BAD_ARG);
}

// Login with one PIN (or PIN part): null is 5005.
jint pin_frame(JNIEnv *env, jobject self, jlong session, jstring jpin,
               xrc (*op)(XP11SessionContext *, const char *)) {
  return session_frame(env, self, session, [&](jframe &f, XP11SessionContext *s) {
    jstr pin(f, jpin);
    xrc rc = str_rc(pin);
    return rc == XRC_OK ? op(s, pin.p) : rc;
  });
}

jint login_begin(JNIEnv *env, jobject self, jlong session) {
  return session_frame(env, self, session, [&](jframe &f, XP11SessionContext *s) {
    uint32_t count = 0, other = 0;
    xrc rc = OrreryP11LoginBegin(s, &count, &other);
    if (rc == XRC_OK) jniSetIntField(f, f.self, "iLoginRequired", static_cast<jint>(count));
    return rc;
  });
}

jint login_next(JNIEnv *env, jobject self, jlong session, jstring jpart) {
  return session_frame(env, self, session, [&](jframe &f, XP11SessionContext *s) {
    jstr part(f, jpart);
    xrc rc = str_rc(part);
    if (rc != XRC_OK) return rc;
    uint32_t count = 0;
    rc = OrreryP11LoginNext(s, part.p, &count);
    if (rc == XRC_OK) jniSetIntField(f, f.self, "iLoginRequired", static_cast<jint>(count));
    return rc;
  });
}

jint plain_frame(JNIEnv *env, jobject self, jlong session, xrc (*op)(XP11SessionContext *)) {
  return session_frame(env, self, session, [&](jframe &, XP11SessionContext *s) { return op(s); });
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XP11SyncCriticalSectionX(JNIEnv *,
                                                                                     jobject) {
  return jlong_of(&OrreryP11CriticalSectionArgs);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XP11SyncMutexX(JNIEnv *, jobject) {
  return jlong_of(&OrreryP11MutexArgs);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XP11InitX(JNIEnv *env, jobject self,
                                                                      jstring path) {
  return init_frame(env, self, path, kPlain, nullptr);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XP11InitExX(JNIEnv *env, jobject self,
                                                                        jstring path, jlong args) {
  // Only our two static records are accepted; nothing else is dereferenced.
  const CK_C_INITIALIZE_ARGS *rec = nullptr;
  if (args == jlong_of(&OrreryP11CriticalSectionArgs)) rec = &OrreryP11CriticalSectionArgs;
  if (args == jlong_of(&OrreryP11MutexArgs)) rec = &OrreryP11MutexArgs;
  if (args != 0 && !rec) {
    jframe f(env, self);
    f.finish(XRC_BAD_ARG);
    return 0;
  }
  return init_frame(env, self, path, kWithArgs, rec);
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XP11MTInitX(JNIEnv *env, jobject self,
                                                                        jstring path) {
  return init_frame(env, self, path, kMultiThreaded, nullptr);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XP11FinalX(JNIEnv *env, jobject self,
                                                                      jlong module) {
  return module_frame(env, self, module, [](XP11ModuleContext *c) {
    jniEndModuleChildren(c);
    return OrreryP11Final(c);
  });
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XP11SetCurrentSlotX(JNIEnv *env,
                                                                               jobject self,
                                                                               jlong module,
                                                                               jint index) {
  return module_frame(env, self, module, [&](XP11ModuleContext *c) {
    return OrreryP11SetCurrentSlot(c, static_cast<uint32_t>(index));
  });
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XSetCurrentSlotX(JNIEnv *env,
                                                                            jobject self,
                                                                            jlong module,
                                                                            jint index) {
  return Java_com_kestrova_crypto_KVTokvault_XP11SetCurrentSlotX(env, self, module, index);
}

JNIEXPORT jstring JNICALL Java_com_kestrova_crypto_KVTokvault_XP11GetTokenSNX(JNIEnv *env,
                                                                              jobject self,
                                                                              jlong module) {
  jframe f(env, self);
  auto *ctx = jmodule(module);
  CK_TOKEN_INFO info;
  xrc rc = ctx ? OrreryP11GetTokenInfo(ctx, &info) : XRC_BAD_ARG;
  jstring sn = nullptr;
  if (rc == XRC_OK) {
    sn = jniNewStringN(f, reinterpret_cast<const char *>(info.serialNumber),
                       sizeof(info.serialNumber));
    if (!sn) rc = XRC_NO_MEMORY;
  }
  f.finish(rc);
  return sn;
}

JNIEXPORT jlong JNICALL Java_com_kestrova_crypto_KVTokvault_XP11OpenSessionX(JNIEnv *env,
                                                                             jobject self,
                                                                             jlong module) {
  jframe f(env, self);
  auto *ctx = jmodule(module);
  XP11SessionContext *s = nullptr;
  xrc rc = XRC_BAD_ARG;
  if (ctx) {
    s = static_cast<XP11SessionContext *>(zmxCryptMalloc(sizeof(XP11SessionContext)));
    rc = s ? OrreryP11OpenSession(ctx, s) : XRC_NO_MEMORY;
    if (rc != XRC_OK) {
      zmxCryptFree(s);
      s = nullptr;
    }
  }
  return jniSessionResult(f, rc, s, ctx);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XP11CloseSessionX(JNIEnv *env,
                                                                             jobject self,
                                                                             jlong session) {
  return session_frame(env, self, session,
                       [](jframe &, XP11SessionContext *s) { return jniCloseSession(s); });
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XP11LoginX(JNIEnv *env, jobject self,
                                                                      jlong session, jstring pin) {
  return pin_frame(env, self, session, pin, OrreryP11Login);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_LoginX(JNIEnv *env, jobject self,
                                                                  jlong session, jstring pin) {
  return pin_frame(env, self, session, pin, OrreryP11Login);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XP11Login_1SOX(JNIEnv *env, jobject self,
                                                                          jlong session,
                                                                          jstring pin) {
  return pin_frame(env, self, session, pin, OrreryP11LoginSO);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XP11LoginInitX(JNIEnv *env, jobject self,
                                                                          jlong session) {
  return login_begin(env, self, session);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_LoginInitX(JNIEnv *env, jobject self,
                                                                      jlong session) {
  return login_begin(env, self, session);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XP11LoginUpdateX(JNIEnv *env,
                                                                            jobject self,
                                                                            jlong session,
                                                                            jstring part) {
  return login_next(env, self, session, part);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_LoginUpdateX(JNIEnv *env, jobject self,
                                                                        jlong session,
                                                                        jstring part) {
  return login_next(env, self, session, part);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XP11LoginFinalX(JNIEnv *env,
                                                                           jobject self,
                                                                           jlong session) {
  return plain_frame(env, self, session, OrreryP11LoginEnd);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_LoginFinalX(JNIEnv *env, jobject self,
                                                                       jlong session) {
  return plain_frame(env, self, session, OrreryP11LoginEnd);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XP11LogoutX(JNIEnv *env, jobject self,
                                                                       jlong session) {
  return plain_frame(env, self, session, OrreryP11Logout);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_LogoutX(JNIEnv *env, jobject self,
                                                                   jlong session) {
  return plain_frame(env, self, session, OrreryP11Logout);
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_P11ChangePINX(JNIEnv *env, jobject self,
                                                                         jlong session,
                                                                         jstring jold,
                                                                         jstring jnew) {
  return session_frame(env, self, session, [&](jframe &f, XP11SessionContext *s) {
    jstr oldPin(f, jold), newPin(f, jnew);
    xrc rc = str_rc(oldPin);
    if (rc == XRC_OK) rc = str_rc(newPin);
    return rc == XRC_OK ? OrreryP11SetPIN(s, oldPin.p, newPin.p) : rc;
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_kestrova_crypto_KVTokvault_P11GetRandomNumberX(JNIEnv *env,
                                                                                     jobject self,
                                                                                     jlong session,
                                                                                     jint length) {
  jframe f(env, self);
  auto *s = jsession(session);
  jbyteArray out = nullptr;
  xrc rc = XRC_BAD_ARG;
  if (s && length >= 0) {
    // The array first: a length the VM cannot hold fails before the token is asked.
    uint32_t n = static_cast<uint32_t>(length);
    out = f.env->NewByteArray(length);
    rc = XRC_NO_MEMORY;
    uint8_t *buf = f.ok() && out ? static_cast<uint8_t *>(zmxCryptMalloc(n + 1)) : nullptr;
    if (buf) {
      std::memset(buf, 0, n + 1);
      rc = OrreryP11GenerateRandom(s, buf, n);
      if (rc == XRC_OK && n) {
        f.env->SetByteArrayRegion(out, 0, length, reinterpret_cast<const jbyte *>(buf));
        if (!f.ok()) rc = XRC_NO_MEMORY;
      }
      zmxCryptFreeSecret(buf, n + 1);
    }
    if (rc != XRC_OK && out) {
      f.env->DeleteLocalRef(out);
      out = nullptr;
    }
  }
  f.finish(rc);
  return out;
}

JNIEXPORT jint JNICALL Java_com_kestrova_crypto_KVTokvault_XP11BankLoginX(
    JNIEnv *env, jobject self, jlong session, jstring jpath, jstring jtext1, jstring jtext2) {
  return session_frame(env, self, session, [&](jframe &f, XP11SessionContext *s) {
    jstr path(f, jpath), text1(f, jtext1), text2(f, jtext2);
    xrc rc = str_rc(path);
    if (rc == XRC_OK) rc = str_rc(text1);
    if (rc == XRC_OK) rc = str_rc(text2);
    return rc == XRC_OK ? OrreryP11BankLogin(s, path.p, text1.p, text2.p) : rc;
  });
}

}  // extern "C"
