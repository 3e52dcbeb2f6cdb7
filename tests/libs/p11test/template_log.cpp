// Keeps the last templates handed to C_CreateObject, C_GenerateKey,
// C_GenerateKeyPair and C_UnwrapKey (one per template: 0, or 0 public and 1
// private), for
// tests that check entries, order and values. Read with p11test_template.
#include <stdio.h>
#include <string.h>

#include "p11test.h"

namespace {

struct entry {
  CK_ATTRIBUTE_TYPE type;
  CK_ULONG length;
  unsigned long value;  // the first bytes of the value, little-endian
};
struct kept {
  char fn[32];
  int which;
  CK_ULONG n;
  entry e[48];
};

pthread_mutex_t g_mu = PTHREAD_MUTEX_INITIALIZER;
kept g_kept[5];
CK_C_CreateObject g_create = nullptr;
CK_C_GenerateKey g_genkey = nullptr;
CK_C_GenerateKeyPair g_genpair = nullptr;
CK_C_UnwrapKey g_unwrap = nullptr;

void keep(const char *fn, int which, const CK_ATTRIBUTE *t, CK_ULONG n) {
  pthread_mutex_lock(&g_mu);
  kept *k = nullptr;
  for (auto &c : g_kept)
    if (!k && ((strcmp(c.fn, fn) == 0 && c.which == which) || !c.fn[0])) k = &c;
  if (k) {
    snprintf(k->fn, sizeof(k->fn), "%s", fn);
    k->which = which;
    k->n = n < 48 ? n : 48;
    for (CK_ULONG i = 0; i < k->n; i++) {
      unsigned long v = 0;
      if (t[i].pValue)
        memcpy(&v, t[i].pValue, t[i].ulValueLen < sizeof(v) ? t[i].ulValueLen : sizeof(v));
      k->e[i] = {t[i].type, t[i].ulValueLen, v};
    }
  }
  pthread_mutex_unlock(&g_mu);
}

CK_RV create(CK_SESSION_HANDLE h, CK_ATTRIBUTE_PTR t, CK_ULONG n, CK_OBJECT_HANDLE_PTR o) {
  keep("C_CreateObject", 0, t, n);
  return g_create(h, t, n, o);
}

CK_RV genkey(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_ATTRIBUTE_PTR t, CK_ULONG n,
             CK_OBJECT_HANDLE_PTR o) {
  keep("C_GenerateKey", 0, t, n);
  return g_genkey(h, m, t, n, o);
}

CK_RV genpair(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_ATTRIBUTE_PTR pt, CK_ULONG pn,
              CK_ATTRIBUTE_PTR kt, CK_ULONG kn, CK_OBJECT_HANDLE_PTR po, CK_OBJECT_HANDLE_PTR ko) {
  keep("C_GenerateKeyPair", 0, pt, pn);
  keep("C_GenerateKeyPair", 1, kt, kn);
  return g_genpair(h, m, pt, pn, kt, kn, po, ko);
}

CK_RV unwrap(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k, CK_BYTE_PTR w,
            CK_ULONG wn, CK_ATTRIBUTE_PTR t, CK_ULONG n, CK_OBJECT_HANDLE_PTR o) {
  keep("C_UnwrapKey", 0, t, n);
  return g_unwrap(h, m, k, w, wn, t, n, o);
}

void install(CK_FUNCTION_LIST *l) {
  g_create = l->C_CreateObject;
  g_genkey = l->C_GenerateKey;
  g_genpair = l->C_GenerateKeyPair;
  l->C_CreateObject = create;
  l->C_GenerateKey = genkey;
  l->C_GenerateKeyPair = genpair;
  g_unwrap = l->C_UnwrapKey;
  l->C_UnwrapKey = unwrap;
}

}  // namespace

P11T_FEATURE(template_log, install);

// The last template of fn (which: 0, or 1 for a key pair's private one):
// up to cap entries' types, lengths and leading value bytes; the count.
P11T_EXPORT long p11test_template(const char *fn, int which, unsigned long *types,
                                  unsigned long *lengths, unsigned long *values, long cap) {
  long n = -1;
  pthread_mutex_lock(&g_mu);
  for (auto &c : g_kept)
    if (strcmp(c.fn, fn) == 0 && c.which == which) {
      n = static_cast<long>(c.n);
      for (long i = 0; i < n && i < cap; i++) {
        types[i] = c.e[i].type;
        lengths[i] = c.e[i].length;
        values[i] = c.e[i].value;
      }
    }
  pthread_mutex_unlock(&g_mu);
  return n;
}
