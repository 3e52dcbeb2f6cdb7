// Names, general names and times as text, both ways.
#pragma once
#include <openssl/asn1.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/xrc.h"

// Attribute labels: the e-mail address attribute (1.2.840.113549.1.9.1) is
// "Email" here; "Email" and "E" name it when parsing.
const char *zmx_attr_label(int nid);
// Number of an attribute key (short name, long name, dotted identifier,
// "Email" or "E"); 0 when the object table does not know it.
int zmx_attr_nid(const char *key);

// Name as "label=value" entries joined by CR LF, allocated with
// zmxCryptMalloc. 5001 for a name without entries, 5045 for a value that
// holds a NUL byte. format is not read.
xrc zmCryptNameToText(const X509_NAME *name, int32_t format, char **out);
// Time as the 19-character "YYYYMMDDhhmmss+hhmm" text; out holds 20 bytes.
xrc zmCryptTimeToText(const ASN1_TIME *time, int32_t format, char *out);

// Sets a UTCTime from the 17-character "YYMMDDhhmmss+hhmm" text, stored as
// the same instant in UTC ("Z"). 5045 for any other text.
xrc zmxCryptSetUTCTimeText(ASN1_TIME *time, const char *text);
// Validity and CRL times: 17 characters give a UTCTime, 19 characters
// ("YYYYMMDDhhmmss+hhmm") a GeneralizedTime, both in UTC; else 5045.
xrc zmxCryptSetTimeText(ASN1_TIME *time, const char *text);

// Names from "key=value" lines (LF between lines); null on any failure.
X509_NAME *mod_text_to_X509_NAME(const char *text);
// General names from "type=value" items (TAB between items); null on any
// failure.
GENERAL_NAMES *mod_text_to_GENERAL_NAMES(const char *text);

// Copy made with zmxCryptMalloc; null for null text or no memory.
char *zmCryptStrDup(const char *text);

// Longest line of name, general-name and criteria text (exclusive).
constexpr size_t kMaxTextLine = 1024;
