// Token glue: PKCS#7 signing and envelope opening with a token certificate
// and private key under one label or one hexadecimal CKA_ID.
#pragma once
#include "pki/xhandle.h"
#include "token/objects.h"

// *out: bare Base64 of the signed data's DER (zmxCryptFree).
xrc zmxP11Sign(XP11SessionContext *s, const char *labelOrId, XHandle *store, const uint8_t *data,
               uint32_t length, uint32_t flags, uint32_t hash, char **out);
// The certificate given as text; the key always by label.
xrc zmxP11SignByCertString(XP11SessionContext *s, const char *certificate, const char *keyLabel,
                           XHandle *store, const uint8_t *data, uint32_t length, uint32_t flags,
                           uint32_t hash, char **out);
// The envelope as bare Base64 text; *out and *length: the content.
xrc zmxP11Decrypt(XP11SessionContext *s, const char *labelOrId, const char *envelope,
                  uint32_t flags, uint8_t **out, uint32_t *length);
