// PKCS#1 v1.5 (CKM_RSA_PKCS) operations on a token RSA key. The record's
// kind chooses the module call: a private key (19) signs or decrypts, a
// public key (18) encrypts or recovers. A record with handle 0 is found by
// its label and keeps the handle for later calls.
//
// outputLength: capacity of output on entry, bytes written on success. Data
// and output go to the module unchanged (the token pads and unpads); a null
// output is refused (9006) before any module call.
#pragma once
#include <cstdint>

#include "token/objects.h"

xrc OrreryP11RSASignOrEncrypt(XP11SessionContext *session, XP11ObjectRecord *record,
                              const uint8_t *data, uint32_t dataLength, uint8_t *output,
                              uint32_t *outputLength);
xrc OrreryP11RSADecryptOrRecover(XP11SessionContext *session, XP11ObjectRecord *record,
                                 const uint8_t *data, uint32_t dataLength, uint8_t *output,
                                 uint32_t *outputLength);
