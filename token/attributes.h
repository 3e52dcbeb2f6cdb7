// Attributes of objects already on the token: a new label, a key's
// CKA_EXTRACTABLE, the handle and value of a secret key, and the value of a
// health-card data object that the vendor keeps under its own class.
//
// Records name their object by kind (the class), private flag and label, or
// by a handle other than 0; a found handle is kept in the record. None of
// these checks the session state: the module decides what the session may
// see and change.
#pragma once
#include <cstdint>

#include "token/objects.h"

// Class of health-card data objects: CKO_VENDOR_DEFINED plus "HCA".
constexpr CK_OBJECT_CLASS kXP11VendorDataClass = 0x80484341UL;
// Largest value a vendor data object holds.
constexpr uint32_t kXP11MaxVendorValue = 1024;

// Sets CKA_LABEL to newLabel (at most 255 bytes, else 9006). The new label
// must be free among objects of the same class and private flag (9101, the
// object's own label included). The record's label field is not changed.
xrc OrreryP11ChangeObjectLabel(XP11SessionContext *session, XP11ObjectRecord *record,
                               const char *newLabel);

// Sets CKA_EXTRACTABLE of an RSA private key (19) or a secret key to value,
// 0 or 1 (anything else is 9006 before the session is looked at).
xrc OrreryP11SetExtractable(XP11SessionContext *session, XP11ObjectRecord *record, uint8_t value);

// Finds the record's object by label (or takes its handle): 9100 none, 9102
// several. Reads nothing, so keys the token keeps sensitive are found too.
xrc OrreryP11FindObject(XP11SessionContext *session, XP11ObjectRecord *record);

// A secret key (20, 21, 36, 38, 52) found by label, with its CKA_ID and
// CKA_VALUE in a new XP11SecretValue attached to the record. A value the
// token refuses to reveal (sensitive or not extractable) is that refusal;
// on any failure nothing is attached and the handle is 0.
xrc OrreryP11ReadSecretKeyValue(XP11SessionContext *session, XP11ObjectRecord *record);

// The CKA_VALUE of the vendor data object with this label, in a new buffer of
// *dataLength bytes (null for 0) that the caller releases with
// zmxCryptFreeSecret. No such object is success with no data; of several,
// the first the module returns is read. A value longer than
// kXP11MaxVendorValue is the module's 9075. On failure: null and 0.
xrc OrreryP11ReadVendorDataObject(XP11SessionContext *session, const char *label, uint8_t **data,
                                  uint32_t *dataLength);
