// Token object records: the object kinds and their kind records, the label
// search, the read dispatcher, listing, deletion and the release routines.
//
// Results: every public operation returns its code mapped once. The internal
// helpers (xp11_*) return raw values (a PKCS#11 CK_RV or one of the layer's
// own codes 5002 and 9100-9102) that the public operation maps at its end.
#pragma once
#include <cstdint>

#include "token/p11_module.h"
#include "token/p11_result.h"
#include "token/p11_session.h"

// Object kinds.
constexpr uint32_t XP11_KIND_DATA = 16;
constexpr uint32_t XP11_KIND_CERT = 17;
constexpr uint32_t XP11_KIND_RSA_PUBLIC = 18;
constexpr uint32_t XP11_KIND_RSA_PRIVATE = 19;
constexpr uint32_t XP11_KIND_DES = 20;
constexpr uint32_t XP11_KIND_DES2 = 21;
constexpr uint32_t XP11_KIND_DES3 = 36;
constexpr uint32_t XP11_KIND_AES = 38;
constexpr uint32_t XP11_KIND_RC4 = 52;

// Longest label a record holds (without its NUL).
const uint32_t kXP11MaxLabel = 255;
// Handles one search asks the module for.
const CK_ULONG kXP11MaxFound = 128;

// One attribute value: a buffer of exactly the attribute's length (no
// terminator). Absent: {nullptr, 0}.
struct XP11Value {
  uint8_t *data;
  uint32_t length;
};

// Kind records: sequences of value pairs, zero-filled when allocated.
struct XP11DataValue {
  XP11Value value;
};
struct XP11CertValue {
  XP11Value subject, id, issuer, serial, value;
};
struct XP11RsaPublicValue {
  XP11Value id, modulus, exponent;
  uint32_t modulusBits;  // key generation only
};
struct XP11RsaPrivateValue {
  XP11Value id, modulus, publicExponent, privateExponent, prime1, prime2, exponent1, exponent2,
      coefficient;
};
struct XP11SecretValue {
  XP11Value id, value, iv;
};

struct XP11ObjectRecord {
  CK_OBJECT_HANDLE handle;  // 0: not found yet, operations search by label
  char label[kXP11MaxLabel + 1];
  uint32_t labelLength;  // bytes of label, as the listing read it or the caller set it
  uint32_t kind;
  uint8_t isPrivate;  // CK_BBOOL; only 1 marks a private object
  void *value;        // kind record; owned once the layer allocated it
};

// The kind table: class, key type (kinds without one: CK_UNAVAILABLE_INFORMATION),
// value pairs of the kind record and its size. False for an unknown kind.
struct XP11KindInfo {
  CK_OBJECT_CLASS cls;
  CK_KEY_TYPE keyType;
  uint32_t pairs;
  uint32_t size;
};
bool xp11_kind_info(uint32_t kind, XP11KindInfo *out);

// Private-object rules on the cached session state: reads and RSA operations
// need a user login (state 1 or 3), deletion and private listings state 3.
bool xp11_may_read(const XP11SessionContext *s, const XP11ObjectRecord *r);
bool xp11_may_change(const XP11SessionContext *s, const XP11ObjectRecord *r);

// One search under one hold: C_FindObjectsInit, one C_FindObjects of at most
// kXP11MaxFound handles (the count clamped), C_FindObjectsFinal (ignored).
CK_RV xp11_search(XP11SessionContext *s, CK_ATTRIBUTE *tmpl, CK_ULONG n,
                  CK_OBJECT_HANDLE found[kXP11MaxFound], CK_ULONG *count);
// Finder rule: 0 found -> 9100, 1 -> *handle, more -> 9102.
CK_RV xp11_search_one(XP11SessionContext *s, CK_ATTRIBUTE *tmpl, CK_ULONG n,
                      CK_OBJECT_HANDLE *handle);
// The label search template (class, token, private, label) for a record;
// the label is taken with labelLength bytes. tmpl needs room for 4.
void xp11_label_template(const XP11ObjectRecord *r, uint32_t labelLength, CK_OBJECT_CLASS *cls,
                         CK_BBOOL *yes, CK_BBOOL *priv, CK_ATTRIBUTE tmpl[4]);
// Label length of a caller's record: up to the NUL, at most kXP11MaxLabel.
uint32_t xp11_label_length(const XP11ObjectRecord *r);
// Finds the record's object by label (finder rule); sets record->handle.
CK_RV xp11_find_by_label(XP11SessionContext *s, XP11ObjectRecord *r, CK_OBJECT_CLASS cls);
// Checks that the record's label is free: 0 found -> 0, 1 -> 9101, more -> 9102.
CK_RV xp11_label_free(XP11SessionContext *s, XP11ObjectRecord *r, CK_OBJECT_CLASS cls);

// One C_GetAttributeValue of n attributes under one hold of the session lock.
CK_RV xp11_get_attrs(XP11SessionContext *s, CK_OBJECT_HANDLE h, CK_ATTRIBUTE *t, CK_ULONG n);

// The attributes read per kind, in the order of the kind record's pairs.
// Secret keys: ID and value; CKA_VALUE_LEN, third, is asked for only in the
// first pass of an RC4 read.
extern const CK_ATTRIBUTE_TYPE kXP11DataAttrs[1];
extern const CK_ATTRIBUTE_TYPE kXP11CertAttrs[5];
extern const CK_ATTRIBUTE_TYPE kXP11RsaAttrs[3];
extern const CK_ATTRIBUTE_TYPE kXP11SecretAttrs[3];

// Two-pass attribute read of n types into pairs (lengths, allocation of
// zero-filled buffers, values; each pass its own hold). A length the module
// reports as CK_UNAVAILABLE_INFORMATION or beyond 32 bits is refused before
// anything is allocated (CKR_GENERAL_ERROR). On failure the buffers already
// attached to pairs stay there for the caller's release.
CK_RV xp11_read_pairs(XP11SessionContext *s, CK_OBJECT_HANDLE h, const CK_ATTRIBUTE_TYPE *types,
                      uint32_t n, XP11Value *pairs);
// The same, with firstOnly more types (after the n) asked for in the first
// pass only, and the first pass's n lengths (even on failure) in firstLengths.
CK_RV xp11_read_pairs_ex(XP11SessionContext *s, CK_OBJECT_HANDLE h, const CK_ATTRIBUTE_TYPE *types,
                         uint32_t n, uint32_t firstOnly, XP11Value *pairs, CK_ULONG *firstLengths);
// One more value pass into the buffers already in pairs.
CK_RV xp11_reread_pairs(XP11SessionContext *s, CK_OBJECT_HANDLE h, const CK_ATTRIBUTE_TYPE *types,
                        uint32_t n, XP11Value *pairs);
// Zero-filled kind record of the record's kind, attached to it (5002).
CK_RV xp11_attach_value(XP11ObjectRecord *r, uint32_t kind);
// Wipes and frees one value pair.
void xp11_free_pair(XP11Value *v);
// Releases the record's kind record laid out as kind (no-op for unknown kinds).
void xp11_free_value(XP11ObjectRecord *r, uint32_t kind);

// Read dispatcher: by kind to the readers of readers.h; other kinds 9023.
xrc OrreryP11ReadObject(XP11SessionContext *session, XP11ObjectRecord *record);
// Deletes by handle, or every object (at most 128) that the label matches.
xrc OrreryP11DeleteObject(XP11SessionContext *session, XP11ObjectRecord *record);
// Lists token objects, optionally filtered; on failure nothing is handed out.
// The array carries its own count, read back by OrreryP11ObjectListCount.
xrc OrreryP11GetObjectList(XP11SessionContext *session, XP11ObjectRecord *filter,
                           XP11ObjectRecord **array, uint32_t *count);
// Releases a list made by the listing (count clamped to the list's own); 0.
xrc OrreryP11FreeObjectList(XP11ObjectRecord *array, uint32_t count);
// Number of records of a list made by the listing; 0 for null.
uint32_t OrreryP11ObjectListCount(const XP11ObjectRecord *array);
// Releases the record's kind record (known kinds only) and resets its handle.
void OrreryP11FreeObjectRecord(XP11ObjectRecord *record);
