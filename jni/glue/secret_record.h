// Records that the secret-key glue hands to the token layer: zeroed, the
// label copied whole (5005 for a missing one or one past 255 bytes), and a
// kind record on the caller's stack.
#pragma once
#include <cstring>

#include "jni/glue/token_keys.h"
#include "token/objects.h"

inline xrc zmxP11SecretRecord(const char *label, uint32_t kind, uint8_t isPrivate, void *value,
                              XP11ObjectRecord *r) {
  TRY(zmxP11CheckLabel(label));
  *r = zmxP11NewRecord(label, std::strlen(label), kind, isPrivate, value);
  return XRC_OK;
}

// The record's label bytes, as the CKA_ID of a key the glue creates.
inline XP11Value zmxP11LabelAsId(XP11ObjectRecord *r) {
  return {reinterpret_cast<uint8_t *>(r->label), r->labelLength};
}

// The all-zero IV of a kind's block: 16 bytes for AES, else 8.
struct zmx_zero_iv {
  uint8_t bytes[16] = {};
  XP11Value of(uint32_t kind) { return {bytes, kind == XP11_KIND_AES ? 16u : 8u}; }
};
