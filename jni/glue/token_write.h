// Token glue: engine certificates and keys written to the token under one
// label and CKA_ID (the identifier text's bytes as written), PFX import, key
// pairs generated on the token, deletion, and the GPKI certificate lookup.
// Labels longer than 255 bytes are refused (5005), never cut short.
#pragma once
#include "pki/xhandle.h"
#include "token/objects.h"

// The identifier of generated keys without one of their own.
extern const char kXP11DefaultId[];

xrc zmxP11WriteCertificate(XP11SessionContext *s, XHandle *cert, const char *label,
                           const char *id, uint32_t flags);
xrc zmxP11WritePrivateKey(XP11SessionContext *s, XHandle *key, const char *label, const char *id,
                          uint32_t flags);
xrc zmxP11WritePublicKey(XP11SessionContext *s, XHandle *key, const char *label, const char *id,
                         uint32_t flags);
xrc zmxP11WriteX509Cert(XP11SessionContext *s, const char *text, const char *label,
                        const char *id, uint32_t flags);
xrc zmxP11WriteP7Cert(XP11SessionContext *s, const char *text, const char *label, const char *id,
                      uint32_t flags);
xrc zmxP11WritePFX(XP11SessionContext *s, const uint8_t *der, uint32_t length,
                   const char *password, const char *label, const char *id, uint32_t flags);
xrc zmxP11GenerateKeyPair(XP11SessionContext *s, const char *privateLabel, const char *privateId,
                          const char *publicLabel, const char *publicId, uint32_t modulusBits,
                          uint32_t flags, XHandle **out);
xrc zmxP11DeleteObject(XP11SessionContext *s, const char *label, uint32_t kind, uint8_t isPrivate,
                       uint32_t flags);
xrc zmxP11DeleteKey(XP11SessionContext *s, XHandle *tokenKey);

// GPKI: the certificate (and its private key) chosen by key usage.
xrc zmxP11ReadObjectByLabel(XP11SessionContext *s, const char *label, uint32_t kind,
                            uint8_t isPrivate, XP11ObjectRecord *record);
xrc zmxP11ListCertificates(XP11SessionContext *s, XP11ObjectRecord **list, uint32_t *count);
xrc zmxP11FindCertByKeyUsage(XP11SessionContext *s, uint32_t mask, int32_t *index,
                             XP11ObjectRecord **list, uint32_t *count);
xrc zmxP11GpkiGetCertificate(XP11SessionContext *s, uint32_t mask, XHandle **out);
xrc zmxP11GpkiGetPrivateKey(XP11SessionContext *s, uint32_t mask, XHandle **out);
