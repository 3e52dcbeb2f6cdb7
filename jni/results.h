// Results of a native method: each finishes the frame with the core's code
// (after the outputs are converted and released) and gives what the method
// returns. On failure the object results are null and the handle 0.
#pragma once
#include "jni/frame.h"
#include "jni/live.h"

// The code itself.
jint jniCodeResult(jframe &f, xrc rc);

// The blob's bytes. The blob is wiped (it may hold key material or a
// plaintext) and freed on every path.
jbyteArray jniBlobResult(jframe &f, xrc rc, XBlob *blob);

// The blob's bytes as a String; wiped and freed as above.
jstring jniBlobTextResult(jframe &f, xrc rc, XBlob *blob);

// A NUL-terminated text allocated by the core (null gives null); freed on
// every path.
jstring jniTextResult(jframe &f, xrc rc, char *text);
