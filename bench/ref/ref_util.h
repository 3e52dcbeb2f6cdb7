// Small helpers of the reference libraries. Bench-only.
#pragma once
#include <jni.h>
#include <time.h>

#include <cstdint>
#include <vector>

namespace kvref {

// Monotonic, so changes to the wall clock cannot distort an interval; only differences between
// readings are meaningful.
inline int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// False for a null array or a pending Java exception; an empty array succeeds.
inline bool copy_array(JNIEnv *env, jbyteArray a, std::vector<unsigned char> *out) {
  if (!a) return false;
  jsize n = env->GetArrayLength(a);
  out->resize(static_cast<size_t>(n));
  env->GetByteArrayRegion(a, 0, n, reinterpret_cast<jbyte *>(out->data()));
  return !env->ExceptionCheck();
}

}  // namespace kvref
