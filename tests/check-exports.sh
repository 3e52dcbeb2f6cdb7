#!/usr/bin/env bash
# Every native method that the Java class declares is exported by the library.
set -euo pipefail
build=$1
lib="$build/libKVTokvaultJNI.so"
want=$(grep -ho 'Java_com_kestrova_crypto_KVTokvault_[A-Za-z0-9_]*' "$build"/jni-headers/*.h | sort -u)
have=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep '^Java_' | sort -u)
missing=$(comm -23 <(echo "$want") <(echo "$have"))
if [ -n "$missing" ]; then
  echo "native methods not exported:"; echo "$missing"; exit 1
fi
extra=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v '^Java_' | grep -vE '^(_init|_fini|__bss_start|_edata|_end|JNI_OnLoad)$' || true)
if [ -n "$extra" ]; then
  echo "unexpected exports:"; echo "$extra"; exit 1
fi
echo "$(echo "$want" | wc -l) native methods exported"
