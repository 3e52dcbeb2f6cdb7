// Attribute templates with a fixed capacity: the values they point at live in
// the template itself (booleans one byte, class, key type and lengths one
// CK_ULONG). A template is filled in place and never copied.
#pragma once
#include <cstddef>

#include "token/objects.h"

struct xp11_tmpl {
  static constexpr size_t kCap = 24;
  CK_ATTRIBUTE a[kCap];
  CK_ULONG n = 0;
  bool full = false;  // an entry did not fit: the template must not be used

  xp11_tmpl() = default;
  xp11_tmpl(const xp11_tmpl &) = delete;
  xp11_tmpl &operator=(const xp11_tmpl &) = delete;

  // The label search entries: class, token true, the record's private flag
  // and label (the first four entries of every writer's template).
  void label(const XP11ObjectRecord *r, CK_OBJECT_CLASS cls);
  void bytes(CK_ATTRIBUTE_TYPE t, const void *p, CK_ULONG len);
  void value(CK_ATTRIBUTE_TYPE t, const XP11Value &v) { bytes(t, v.data, v.length); }
  void flag(CK_ATTRIBUTE_TYPE t, bool on);
  void ulong(CK_ATTRIBUTE_TYPE t, CK_ULONG v);
  // The boolean entry of type t, or null.
  CK_BBOOL *flag_at(CK_ATTRIBUTE_TYPE t);

 private:
  CK_BBOOL bools_[kCap];
  CK_ULONG ulongs_[kCap];
  size_t nb_ = 0, nu_ = 0;
  bool room();
};
