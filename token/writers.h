// Token object writers and key generation. Records name the new object
// (label, private flag, kind, kind record with ID and values); on success the
// new object's handle is in the record. A label already in use by an object
// of the same class and private flag is refused (9101, several 9102).
#pragma once
#include "token/objects.h"

// Usage flags: values, and bits that leave the attribute out.
enum : uint32_t {
  XP11_WRAP = 0x1000,
  XP11_UNWRAP = 0x2000,
  XP11_SENSITIVE = 0x4000,
  XP11_EXTRACTABLE = 0x8000,
  XP11_OMIT_WRAP = 0x10000,
  XP11_OMIT_UNWRAP = 0x20000,
  XP11_OMIT_SENSITIVE = 0x40000,
  XP11_OMIT_EXTRACTABLE = 0x80000,
};

// Writers.
xrc OrreryP11WriteDataObject(XP11SessionContext *session, XP11ObjectRecord *record);
xrc OrreryP11WriteCertObject(XP11SessionContext *session, XP11ObjectRecord *record);
xrc OrreryP11WriteRSAPublicKey(XP11SessionContext *session, XP11ObjectRecord *record,
                               uint32_t flags);
xrc OrreryP11WriteRSAPrivateKey(XP11SessionContext *session, XP11ObjectRecord *record,
                                uint32_t flags);
xrc OrreryP11WriteDESKey(XP11SessionContext *session, XP11ObjectRecord *record, uint32_t flags);
xrc OrreryP11WriteDES2Key(XP11SessionContext *session, XP11ObjectRecord *record, uint32_t flags);
xrc OrreryP11WriteDES3Key(XP11SessionContext *session, XP11ObjectRecord *record, uint32_t flags);
xrc OrreryP11WriteRC4Key(XP11SessionContext *session, XP11ObjectRecord *record, uint32_t flags);
// By kind (DES kinds get odd parity first, in the caller's bytes); other
// kinds, AES included, 9023 without a module call.
xrc OrreryP11WriteObject(XP11SessionContext *session, XP11ObjectRecord *record, uint32_t flags);
// The same for the secret kinds 20, 21, 36 and 52 only.
xrc OrreryP11WriteSecretKey(XP11SessionContext *session, XP11ObjectRecord *record,
                            uint32_t flags);
// The public-key object of the private key labelled as record's label.
xrc OrreryP11WritePublicFromPrivate(XP11SessionContext *session, const XP11ObjectRecord *record);
// Odd DES parity of every byte, in place.
void OrreryP11SetDESParity(XP11Value *value);

// Key generation.
xrc OrreryP11GenerateRSAKeyPair(XP11SessionContext *session, XP11ObjectRecord *publicRecord,
                                XP11ObjectRecord *privateRecord, uint32_t flags);
xrc OrreryP11GenerateKeyPair(XP11SessionContext *session, XP11ObjectRecord *publicRecord,
                             XP11ObjectRecord *privateRecord, uint32_t flags);
xrc OrreryP11GenerateDESKey(XP11SessionContext *session, XP11ObjectRecord *record, uint32_t flags);
xrc OrreryP11GenerateDES2Key(XP11SessionContext *session, XP11ObjectRecord *record,
                             uint32_t flags);
xrc OrreryP11GenerateDES3Key(XP11SessionContext *session, XP11ObjectRecord *record,
                             uint32_t flags);
xrc OrreryP11GenerateRC4Key(XP11SessionContext *session, XP11ObjectRecord *record, uint32_t flags);
xrc OrreryP11GenerateAESKey(uint32_t valueLength, XP11SessionContext *session,
                            XP11ObjectRecord *record, uint32_t flags);
// By kind: 20, 21, 36, 38 (AES-256) and 52; other kinds 9023.
xrc OrreryP11GenerateSecretKey(XP11SessionContext *session, XP11ObjectRecord *record,
                               uint32_t flags);
