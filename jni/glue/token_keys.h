// Token glue: token certificates as certificate handles, token RSA keys as
// key handles whose operations run on the token (through the token RSA
// method), looked up by label or, with XP11_BY_ID, by a hexadecimal CKA_ID.
// A token key handle borrows its session.
#pragma once
#include "pki/xhandle.h"
#include "token/objects.h"

enum : uint32_t { XP11_BY_ID = 0x01000000 };

// 5005 for a null label or one longer than 255 bytes (never cut short).
xrc zmxP11CheckLabel(const char *label);

// A zeroed record of that kind with the first n bytes of label (at most 255)
// and the kind record value (which the caller owns).
XP11ObjectRecord zmxP11NewRecord(const char *label, size_t n, uint32_t kind, uint8_t isPrivate,
                                 void *value);

// 0-15 for a hexadecimal digit, else 0.
int zmxP11HexDigitValue(char c);
// n / 2 bytes (a last odd digit is ignored) in a new buffer with one more
// zero byte; other characters count as 0. 5002 for a null text.
xrc zmxP11HexToBytes(const char *text, uint32_t n, uint8_t **out, uint32_t *count);

xrc zmxP11GetPrivateKeyByLabel(XP11SessionContext *session, const char *label, XHandle **out);
xrc zmxP11GetPrivateKeyById(XP11SessionContext *session, const char *hexId, XHandle **out);
xrc zmxP11GetPrivateKey(XP11SessionContext *session, const char *labelOrId, uint32_t flags,
                        XHandle **out);
xrc zmxP11GetPublicKey(XP11SessionContext *session, const char *label, XHandle **out);
// The record (already read, kind 19) gives its handle and kind record up to
// the new key, whatever the outcome.
xrc zmxP11KeyFromObjectRecord(XP11SessionContext *session, XP11ObjectRecord *record,
                              XHandle **out);
xrc zmxP11GetCertificateByLabel(XP11SessionContext *session, const char *label, XHandle **out);
xrc zmxP11GetCertificateById(XP11SessionContext *session, const char *hexId, XHandle **out);
xrc zmxP11GetCertificate(XP11SessionContext *session, const char *labelOrId, uint32_t flags,
                         XHandle **out);

void zmxP11TokenKeyFree(XHandle *h);
const XTypeMethods *zmxP11GetTokenPrivateKeyMethods();
const XTypeMethods *zmxP11GetTokenPublicKeyMethods();
// The session a token key handle borrows, or null for any other handle.
XP11SessionContext *zmxP11TokenKeySession(const XHandle *h);
