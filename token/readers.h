// Token object readers: find one object (by the record's handle, its label
// or a CKA_ID) and read its values into a new kind record attached to the
// record. Each returns its code mapped once; on failure no kind record is
// attached and the record's handle is 0.
#pragma once
#include "token/objects.h"

xrc OrreryP11ReadDataObject(XP11SessionContext *session, XP11ObjectRecord *record);
xrc OrreryP11ReadCertObject(XP11SessionContext *session, XP11ObjectRecord *record);
xrc OrreryP11ReadRSAPublicKey(XP11SessionContext *session, XP11ObjectRecord *record);
xrc OrreryP11ReadRSAPrivateKey(XP11SessionContext *session, XP11ObjectRecord *record);

// CKA_ID readers: the identifier is the first value pair of a kind record
// the caller attached (and still owns; the record's pointer is replaced by
// the reader's own kind record). Without it a search is refused (9006).
xrc OrreryP11ReadCertObjectById(XP11SessionContext *session, XP11ObjectRecord *record);
// Reads modulus and public exponent; an all-zero modulus is read once more
// after 1000 ms.
xrc OrreryP11ReadRSAPrivateKeyById(XP11SessionContext *session, XP11ObjectRecord *record);

// Secret keys: always searched by label (any key type); a value the token
// keeps sensitive reads as the identifier alone.
xrc OrreryP11ReadSecretKey(XP11SessionContext *session, XP11ObjectRecord *record);
xrc OrreryP11ReadRC4Key(XP11SessionContext *session, XP11ObjectRecord *record);
