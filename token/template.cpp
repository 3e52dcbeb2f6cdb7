#include "token/template.h"

bool xp11_tmpl::room() {
  if (n < kCap) return true;
  full = true;
  return false;
}

void xp11_tmpl::bytes(CK_ATTRIBUTE_TYPE t, const void *p, CK_ULONG len) {
  if (room()) a[n++] = {t, const_cast<void *>(p), len};
}

void xp11_tmpl::flag(CK_ATTRIBUTE_TYPE t, bool on) {
  if (!room()) return;
  CK_BBOOL *b = &bools_[nb_++];
  *b = on ? CK_TRUE : CK_FALSE;
  a[n++] = {t, b, sizeof(*b)};
}

void xp11_tmpl::ulong(CK_ATTRIBUTE_TYPE t, CK_ULONG v) {
  if (!room()) return;
  CK_ULONG *u = &ulongs_[nu_++];
  *u = v;
  a[n++] = {t, u, sizeof(*u)};
}

void xp11_tmpl::label(const XP11ObjectRecord *r, CK_OBJECT_CLASS cls) {
  ulong(CKA_CLASS, cls);
  flag(CKA_TOKEN, true);
  if (room()) {
    CK_BBOOL *b = &bools_[nb_++];
    *b = r->isPrivate;  // as the record holds it
    a[n++] = {CKA_PRIVATE, b, sizeof(*b)};
  }
  bytes(CKA_LABEL, r->label, xp11_label_length(r));
}

CK_BBOOL *xp11_tmpl::flag_at(CK_ATTRIBUTE_TYPE t) {
  for (CK_ULONG i = 0; i < n; i++)
    if (a[i].type == t && a[i].ulValueLen == sizeof(CK_BBOOL)) return static_cast<CK_BBOOL *>(a[i].pValue);
  return nullptr;
}
