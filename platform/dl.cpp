#include "platform/dl.h"

#include <dlfcn.h>
#include <limits.h>

#include <cstring>

kv_module kv_dl_open(const char *path) {
  // dlopen copies a name without a slash onto the stack for each folder it
  // searches: an over-long one is refused before it gets there. An empty one
  // would open the program itself.
  if (!path || !*path || strnlen(path, PATH_MAX) >= PATH_MAX) return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void *kv_dl_sym(kv_module m, const char *name) {
  if (!m || !name) return nullptr;
  return dlsym(m, name);
}

void kv_dl_close(kv_module m) {
  if (m) dlclose(m);
}
