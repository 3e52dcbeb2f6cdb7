#include "jni/results.h"

#include "platform/xmem.h"

jint jniCodeResult(jframe &f, xrc rc) {
  f.finish(rc);
  return rc;
}

static void drop(XBlob *b) {
  if (b->data) kv_wipe(b->data, b->length);
  zmxCryptFreeBlob(b);
}

jbyteArray jniBlobResult(jframe &f, xrc rc, XBlob *blob) {
  jbyteArray r = rc == XRC_OK ? jniNewBytes(f, blob->data, blob->length) : nullptr;
  drop(blob);
  f.finish(rc);
  return r;
}

jstring jniBlobTextResult(jframe &f, xrc rc, XBlob *blob) {
  jstring r =
      rc == XRC_OK ? jniNewStringN(f, reinterpret_cast<char *>(blob->data), blob->length) : nullptr;
  drop(blob);
  f.finish(rc);
  return r;
}

jstring jniTextResult(jframe &f, xrc rc, char *text) {
  jstring r = rc == XRC_OK && text ? jniNewString(f, text) : nullptr;
  zmxCryptFree(text);
  f.finish(rc);
  return r;
}
