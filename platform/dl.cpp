#include "platform/dl.h"

#include <dlfcn.h>

kv_module kv_dl_open(const char *path) {
  if (!path) return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void *kv_dl_sym(kv_module m, const char *name) {
  if (!m || !name) return nullptr;
  return dlsym(m, name);
}

void kv_dl_close(kv_module m) {
  if (m) dlclose(m);
}
