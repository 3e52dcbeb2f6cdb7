// Token key wrapping and unwrapping. Keys are named by records (handle 0:
// found by label, the handle is kept in the record); the wrapping or
// unwrapping key's IV pair (XP11SecretValue) is the parameter of the CBC
// mechanisms, as for the symmetric operations.
//
// Wrapping keys: an RSA public key (18, CKM_RSA_PKCS whatever the mode) or a
// DES, DES2, DES3 or AES key in one of its modes. Unwrapping keys: an RSA
// private key (19, CKM_RSA_PKCS) or a secret key in the same way. Keys to
// wrap and new keys: an RSA private key (19) or a DES, DES2, DES3 or AES key.
// Any other combination is 9023 before anything reaches the module; a
// private record on a session not logged in read-write as user is 9063 first.
#pragma once
#include <cstdint>

#include "token/objects.h"

// outputLength: capacity on entry, the wrapped length on success (the
// length the module asks for on 9075); both go to C_WrapKey.
xrc OrreryP11WrapKey(XP11SessionContext *session, XP11ObjectRecord *wrappingKey,
                     XP11ObjectRecord *key, uint8_t *output, uint32_t *outputLength, uint32_t mode);

// The new key is made from newKey's label, private flag, kind and identifier
// (the first pair of its kind record) and the usage flags: sensitive, wrap,
// unwrap and extractable as the flags say (omit bits are not honoured). Its
// label must be unused (9101) unless the record already carries a handle. On
// success the new handle is in newKey. An RSA private key gets its public-key
// object written after it; that write's outcome does not change the result.
xrc OrreryP11UnwrapKey(XP11SessionContext *session, XP11ObjectRecord *unwrappingKey,
                       const uint8_t *wrapped, uint32_t wrappedLength, XP11ObjectRecord *newKey,
                       uint32_t flags, uint32_t mode);
