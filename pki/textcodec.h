// Text codecs of the engine: Base64 in 64-character lines, PEM armour with a
// list of accepted labels, and hexadecimal text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/xmem.h"
#include "platform/xrc.h"

// *outData null: the result is allocated (NUL-terminated for text) and
// *outLength set; otherwise *outLength is the capacity of *outData, and a
// short buffer gives 5003 with the needed length stored in *outLength.
xrc zmxCryptBase64Encode(const uint8_t *data, int32_t n, uint8_t **outData, int32_t *outLength);
xrc zmxCryptBase64Decode(const char *text, int32_t n, uint8_t **outData, int32_t *outLength);

// Label null or empty: bare Base64.
xrc zmxCryptPEMEncode(const uint8_t *data, uint32_t n, XBlob *out, const char *label);
// labels: accepted labels separated by ";", tried in order; null or empty
// takes the text as bare Base64.
xrc zmxCryptPEMDecode(const char *text, uint32_t n, XBlob *out, const char *labels);

// Even-length hexadecimal text into a new buffer (n / 2 bytes plus a NUL).
xrc zmxCryptHexDecode(const char *text, int32_t n, uint8_t **outData, uint32_t *outLength);
// Hexadecimal text into out; an odd first digit stands alone. Returns the
// byte count, -1 when capacity is too small, -2 on a non-hexadecimal digit.
int32_t zmxCryptHexToBytes(const char *text, int32_t n, uint8_t *out, int32_t capacity);

// Size-based cores shared by the PEM routines.
// Characters of the Base64 text of n bytes, line ends included.
size_t kv_b64_encoded_size(size_t n);
// Writes exactly kv_b64_encoded_size(n) characters (no NUL).
void kv_b64_encode_into(const uint8_t *data, size_t n, char *dst);
// Decodes text of length n. *outData null: allocates; else cap is the
// capacity. 5003 stores the needed length in *needed.
xrc kv_b64_decode(const char *text, size_t n, uint8_t **outData, size_t cap, size_t *outLength,
                  size_t *needed);

// Longest PEM label the decoder accepts.
constexpr size_t kMaxPemLabel = 110;
