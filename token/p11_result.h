// Result codes of the token layer: every PKCS#11 value an operation ends with
// goes through OrreryP11MapResult exactly once; codes received from another
// token operation are passed on unchanged.
#pragma once
#include "platform/xrc.h"
#include "token/p11.h"

// 0 -> 0; the 83 listed PKCS#11 values -> 9001..9083; 5002 and the layer's own
// codes (9100-9102, 9110-9112) -> themselves; anything else -> 9999.
xrc OrreryP11MapResult(CK_RV value);

// Number of PKCS#11 values in the mapping table and the k-th of them
// (0-based; k-th value gives 9001 + k). For table checks.
unsigned OrreryP11MappedCount();
CK_RV OrreryP11MappedValue(unsigned k);
