// Token glue: secret keys and data objects. Each operation fills records for
// the token layer from labels, kinds and flags; keys this glue creates take
// their label's bytes as CKA_ID. Labels longer than 255 bytes are refused
// (5005), never cut short; a missing session or label is 5005.
//
// Kinds: 16 data, 19 RSA private key, 18 RSA public key (wrapping only),
// 20 DES, 21 DES2, 36 DES3, 38 AES, 52 RC4. Modes: those of token/symmetric.h.
// Flags: the usage flags of token/writers.h, handed on unchanged.
#pragma once
#include <cstdint>

#include "platform/xmem.h"
#include "token/objects.h"

// Generation (AES: 32 bytes; RC4 is asked for a key of length 0, and the
// token answers). *handle: the new object's handle.
xrc zmxP11GenerateSymKey(XP11SessionContext *s, const char *label, uint8_t isPrivate, uint32_t kind,
                         uint32_t flags, uint32_t *handle);
// DES kinds get odd parity set in the caller's bytes first; AES is 9023.
xrc zmxP11WriteSymKeyObject(XP11SessionContext *s, const char *label, uint32_t kind,
                            uint8_t isPrivate, uint8_t *value, uint32_t length, uint32_t flags);
// The key's value into a new NUL-terminated blob; a value the token will not
// reveal is the token's refusal.
xrc zmxP11ReadSymKeyObject(XP11SessionContext *s, const char *label, uint32_t kind,
                           uint8_t isPrivate, XBlob *out);
// The object handle of the secret key with this label (sensitive keys too).
xrc zmxP11GetSymmetricKey(XP11SessionContext *s, const char *label, uint32_t kind,
                          uint8_t isPrivate, uint32_t *handle);

// Both keys private; CBC modes use the all-zero IV of the wrapping key's
// block. *outLength: capacity on entry, wrapped length on success.
xrc zmxP11WrapKey(XP11SessionContext *s, const char *label, uint32_t kind,
                  const char *wrappingLabel, uint32_t wrappingKind, uint8_t *out,
                  uint32_t *outLength, uint32_t mode);
// The new key (private, its label free: 9101) from the wrapped bytes.
xrc zmxP11UnwrapKey(XP11SessionContext *s, const char *unwrappingLabel, uint32_t unwrappingKind,
                    const uint8_t *wrapped, uint32_t wrappedLength, const char *newLabel,
                    uint32_t newKind, uint32_t flags, uint32_t mode);

// One-call cipher operations with a private key, in Init, Update and Final
// steps. CBC modes use the all-zero IV (16 bytes for AES, else 8); only the
// MAC takes an IV text (its bytes up to the NUL). *outLength: capacity of
// out on entry (5003 when the output does not fit), the output's length on
// success. A failed step ends the operation, so the session stays usable.
//
// The MAC is the whole cipher output of data (for CBC modes its last block
// is the CBC-MAC), at most 1024 bytes (9075 beyond).
xrc zmxP11GenerateMAC(XP11SessionContext *s, const char *label, uint32_t kind, const char *ivText,
                      const uint8_t *data, uint32_t length, uint32_t mode, uint8_t *out,
                      uint32_t *outLength);
// Handle 0 is 5006 (no search by label then).
xrc zmxP11SymEncryptByHandle(XP11SessionContext *s, uint32_t handle, uint32_t kind,
                             const uint8_t *data, uint32_t length, uint32_t mode, uint8_t *out,
                             uint32_t *outLength);
xrc zmxP11SymEncryptByLabel(XP11SessionContext *s, const char *label, uint32_t kind,
                            const uint8_t *data, uint32_t length, uint32_t mode, uint8_t *out,
                            uint32_t *outLength);
xrc zmxP11SymDecrypt(XP11SessionContext *s, const char *label, uint32_t kind, const uint8_t *data,
                     uint32_t length, uint32_t mode, uint8_t *out, uint32_t *outLength);

// A new label for the object of this kind, stored private or public (the
// private one first). A new label past 255 bytes is the token layer's 9006.
xrc zmxP11ChangeObjLabel(XP11SessionContext *s, const char *label, uint32_t kind,
                         const char *newLabel);
// CKA_EXTRACTABLE of the private key of this kind and label; value 0 or 1.
xrc zmxP11SetObjExtractable(XP11SessionContext *s, const char *label, uint32_t kind, uint8_t value);

// Data objects (CKA_APPLICATION "Orrery-P11"); the value of a read in a new
// NUL-terminated blob.
xrc zmxP11WriteDataObject(XP11SessionContext *s, const char *label, uint8_t isPrivate,
                          const uint8_t *value, uint32_t length, uint32_t flags);
xrc zmxP11ReadDataObject(XP11SessionContext *s, const char *label, uint8_t isPrivate, XBlob *out);
