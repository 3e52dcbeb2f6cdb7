// Health-card data objects: object_faults.cpp's DATA_CLASS shows data
// objects under the vendor's class; this adds a module that reports more
// than it wrote.
//
// Settings:
//   VALUE_OVERREPORT=<n>  a successful read of CKA_VALUE into a buffer
//                         reports n bytes more than the value has
#include "p11test.h"

namespace {

CK_C_GetAttributeValue g_next_get = nullptr;

CK_RV get_attr(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_PTR t, CK_ULONG n) {
  CK_RV rv = g_next_get(h, o, t, n);
  long more = p11t_setting("VALUE_OVERREPORT", 0);
  if (rv != CKR_OK || more <= 0) return rv;
  for (CK_ULONG i = 0; i < n; i++)
    if (t[i].type == CKA_VALUE && t[i].pValue) t[i].ulValueLen += static_cast<CK_ULONG>(more);
  return rv;
}

void install(CK_FUNCTION_LIST *l) {
  g_next_get = l->C_GetAttributeValue;
  l->C_GetAttributeValue = get_attr;
}

}  // namespace

P11T_FEATURE(vendor_objects, install);
