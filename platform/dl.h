// Dynamic libraries: the stand-in for LoadLibraryA / GetProcAddress / FreeLibrary.
#pragma once

typedef void *kv_module;

// nullptr when the library cannot be loaded.
kv_module kv_dl_open(const char *path);
void *kv_dl_sym(kv_module m, const char *name);
void kv_dl_close(kv_module m);
