// Objects and answers SoftHSM2 cannot give, for the object and reader tests.
//
// Settings:
//   KEYTYPE_RC4=1        generic secret keys appear as RC4 keys (CKA_KEY_TYPE
//                        read back, and CKK_RC4 in search templates)
//   DATA_CLASS=<class>   data objects appear with this class (read back and
//                        in search templates), e.g. a vendor class
//   ATTR_MISSING=<type>  every object lacks this attribute
//                        (CKR_ATTRIBUTE_TYPE_INVALID, length unavailable)
//   LEN_ATTR=<type>, LEN_VALUE=<n>  a first pass (no buffer) reports length n
//                        for that attribute and succeeds
//   ZERO_MODULUS=<n>     the first n value reads of CKA_MODULUS answer zeros
//   FIND_EXTRA=<n>       C_FindObjects reports n more handles than it wrote
//   FIND_ANY_CLASS=1     searches leave out the template's CKA_CLASS
//   WIDE_ATTR=<type>     that attribute is 8 bytes (its value, zero-padded):
//                        a buffer of fewer is too small
#include <string.h>

#include <atomic>

#include "p11test.h"

namespace {

CK_C_GetAttributeValue g_next_get = nullptr;
CK_C_FindObjectsInit g_next_find_init = nullptr;
CK_C_FindObjects g_next_find = nullptr;
std::atomic<long> g_zeroed{0};

bool has(const char *name) { return p11t_has_setting(name); }

// Rewrites the values our reads expose, after the real read.
void rewrite_read(CK_ATTRIBUTE_PTR t, CK_ULONG n) {
  for (CK_ULONG i = 0; i < n; i++) {
    CK_ATTRIBUTE &a = t[i];
    bool ulong_value = a.pValue && a.ulValueLen == sizeof(CK_ULONG);
    if (a.type == CKA_KEY_TYPE && ulong_value && has("KEYTYPE_RC4") &&
        *static_cast<CK_ULONG *>(a.pValue) == CKK_GENERIC_SECRET)
      *static_cast<CK_ULONG *>(a.pValue) = CKK_RC4;
    if (a.type == CKA_CLASS && ulong_value && has("DATA_CLASS") &&
        *static_cast<CK_ULONG *>(a.pValue) == CKO_DATA)
      *static_cast<CK_ULONG *>(a.pValue) = static_cast<CK_ULONG>(p11t_setting("DATA_CLASS", 0));
    if (a.type == CKA_MODULUS && a.pValue && has("ZERO_MODULUS") &&
        g_zeroed.fetch_add(1) < p11t_setting("ZERO_MODULUS", 0))
      memset(a.pValue, 0, a.ulValueLen);
  }
}

// The WIDE_ATTR attribute after the real read: rooms are the caller's
// buffer lengths as it passed them.
CK_RV widen(CK_ATTRIBUTE_PTR t, CK_ULONG n, const CK_ULONG *rooms, CK_RV rv) {
  const CK_ULONG kWide = 8;
  for (CK_ULONG i = 0; i < n; i++) {
    CK_ATTRIBUTE &a = t[i];
    if (static_cast<long>(a.type) != p11t_setting("WIDE_ATTR", -1) ||
        a.ulValueLen == CK_UNAVAILABLE_INFORMATION || a.ulValueLen > kWide)
      continue;
    if (a.pValue && rooms[i] < kWide) {
      a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      if (rv == CKR_OK) rv = CKR_BUFFER_TOO_SMALL;
      continue;
    }
    if (a.pValue) memset(static_cast<uint8_t *>(a.pValue) + a.ulValueLen, 0, kWide - a.ulValueLen);
    a.ulValueLen = kWide;
  }
  return rv;
}

CK_RV get_attr(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_PTR t, CK_ULONG n) {
  long missing = has("ATTR_MISSING") ? p11t_setting("ATTR_MISSING", 0) : -1;
  CK_ATTRIBUTE copy[32];
  CK_ULONG kept = 0, map[32], rooms[32];
  if (n > 32) return CKR_ARGUMENTS_BAD;
  for (CK_ULONG i = 0; i < n; i++) rooms[i] = t[i].ulValueLen;
  for (CK_ULONG i = 0; i < n; i++)
    if (static_cast<long>(t[i].type) == missing)
      t[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
    else
      map[kept] = i, copy[kept++] = t[i];
  CK_RV rv = kept ? g_next_get(h, o, copy, kept) : CKR_OK;
  for (CK_ULONG k = 0; k < kept; k++) t[map[k]].ulValueLen = copy[k].ulValueLen;
  if (rv == CKR_OK && kept < n) rv = CKR_ATTRIBUTE_TYPE_INVALID;
  if (rv != CKR_OK && rv != CKR_ATTRIBUTE_TYPE_INVALID) return rv;
  rewrite_read(t, n);
  if (has("LEN_ATTR"))
    for (CK_ULONG i = 0; i < n; i++)
      if (!t[i].pValue && static_cast<long>(t[i].type) == p11t_setting("LEN_ATTR", -1))
        t[i].ulValueLen = static_cast<CK_ULONG>(p11t_setting("LEN_VALUE", 0));
  return has("WIDE_ATTR") ? widen(t, n, rooms, rv) : rv;
}

CK_RV find_init(CK_SESSION_HANDLE h, CK_ATTRIBUTE_PTR t, CK_ULONG n) {
  if (n > 32) return g_next_find_init(h, t, n);
  CK_ATTRIBUTE copy[32];
  CK_ULONG data = CKO_DATA, generic = CKK_GENERIC_SECRET;
  bool anyClass = p11t_setting("FIND_ANY_CLASS", 0) == 1;
  CK_ULONG kept = 0;
  for (CK_ULONG i = 0; i < n; i++) {
    if (anyClass && t[i].type == CKA_CLASS) continue;
    CK_ATTRIBUTE &c = copy[kept++];
    c = t[i];
    if (!t[i].pValue || t[i].ulValueLen != sizeof(CK_ULONG)) continue;
    CK_ULONG v = *static_cast<CK_ULONG *>(t[i].pValue);
    if (t[i].type == CKA_CLASS && has("DATA_CLASS") &&
        v == static_cast<CK_ULONG>(p11t_setting("DATA_CLASS", 0)))
      c.pValue = &data;
    if (t[i].type == CKA_KEY_TYPE && has("KEYTYPE_RC4") && v == CKK_RC4) c.pValue = &generic;
  }
  return g_next_find_init(h, copy, kept);
}

CK_RV find(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE_PTR o, CK_ULONG max, CK_ULONG_PTR count) {
  CK_RV rv = g_next_find(h, o, max, count);
  if (rv == CKR_OK && count) *count += static_cast<CK_ULONG>(p11t_setting("FIND_EXTRA", 0));
  return rv;
}

void install(CK_FUNCTION_LIST *l) {
  g_next_get = l->C_GetAttributeValue;
  g_next_find_init = l->C_FindObjectsInit;
  g_next_find = l->C_FindObjects;
  l->C_GetAttributeValue = get_attr;
  l->C_FindObjectsInit = find_init;
  l->C_FindObjects = find;
}

}  // namespace

P11T_FEATURE(object_faults, install);
