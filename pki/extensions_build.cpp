// X.509v3 extensions built into an extension list, by name from a value of
// the extension's own form, or by dotted identifier from hexadecimal DER.
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstring>

#include "pki/certs.h"
#include "pki/init.h"
#include "pki/names.h"
#include "pki/textcodec.h"

namespace {

// Extensions the builder makes, by number.
bool buildable(int nid) {
  // This set must match the cases of build_value. Certificate policies and authority information
  // access are missing from it, although the tree converter can read both.
  switch (nid) {
    case NID_netscape_cert_type:
    case NID_key_usage:
    case NID_subject_key_identifier:
    case NID_crl_number:
    case NID_ext_key_usage:
    case NID_subject_alt_name:
    case NID_issuer_alt_name:
    case NID_basic_constraints:
    case NID_authority_key_identifier:
    case NID_crl_distribution_points:
      return true;
    default:
      return false;
  }
}

// Bytes of a value blob; false when a library string cannot hold them.
bool blob_bytes(const XBlob *b, uint32_t *n) {
  *n = b->data ? b->length : 0;
  // The library's setters take an int length, and a negative one would make them measure the data
  // as a C string.
  return *n <= static_cast<uint32_t>(INT_MAX);
}

// Bit string of the bytes without trailing zero bytes; the unused-bit count
// follows from the last byte when encoded.
void *bit_string(const XBlob *b) {
  // Null stands for a value that is too long as well as for a failed allocation; build_value
  // reports both as XRC_NO_MEMORY.
  uint32_t n;
  if (!blob_bytes(b, &n)) return nullptr;
  while (n && b->data[n - 1] == 0) n--;
  // Bytes A0 00 have been cut to A0 by now, which encodes as 03 02 05 A0: the low five bits are
  // zero and count as unused. A value of zeros alone ends up as an empty bit string.
  ASN1_BIT_STRING *s = ASN1_BIT_STRING_new();
  if (s && ASN1_BIT_STRING_set(s, b->data, static_cast<int>(n)) != 1) {
    ASN1_BIT_STRING_free(s);
    return nullptr;
  }
  return s;
}

// The bytes are stored unchanged, zeros at either end included, because a key identifier is opaque
// data rather than a number.
void *octet_string(const XBlob *b) {
  uint32_t n;
  if (!blob_bytes(b, &n)) return nullptr;
  ASN1_OCTET_STRING *s = ASN1_OCTET_STRING_new();
  if (s && ASN1_OCTET_STRING_set(s, b->data, static_cast<int>(n)) != 1) {
    ASN1_OCTET_STRING_free(s);
    return nullptr;
  }
  return s;
}

// INTEGER whose content is the bytes, most significant first, without
// leading zero bytes (DER is minimal) and never negative.
void *integer_of(const XBlob *b) {
  uint32_t n;
  if (!blob_bytes(b, &n)) return nullptr;
  const uint8_t *p = b->data ? b->data : reinterpret_cast<const uint8_t *>("");
  while (n > 1 && p[0] == 0) p++, n--;
  // 00 00 12 34 has become 12 34, and a value of zeros alone keeps one zero byte. No sign byte is
  // needed for a high first bit: the library adds it when encoding, so 80 becomes 02 02 00 80.
  ASN1_INTEGER *i = ASN1_INTEGER_new();
  if (i && ASN1_STRING_set(i, p, static_cast<int>(n)) != 1) {
    ASN1_INTEGER_free(i);
    return nullptr;
  }
  return i;
}

// One bit of the caller's mask and the purpose it stands for.
struct Purpose {
  uint32_t bit;
  int nid;  // NID_undef: the smart-card logon usage registered at start-up
};

// Order in which purposes are appended.
const Purpose kPurposes[] = {
    {0x1, NID_server_auth},     {0x2, NID_client_auth},     {0x4, NID_email_protect},
    {0x8, NID_code_sign},       {0x80, NID_time_stamp},     {0x100, NID_ms_code_ind},
    {0x200, NID_ms_code_com},   {0x400, NID_ms_ctl_sign},   {0x10, NID_ms_sgc},
    {0x800, NID_ms_efs},        {0x20, NID_ns_sgc},         {0x1000, NID_delta_crl},
    {0x2000, NID_crl_reason},   {0x4000, NID_invalidity_date}, {0x8000, NID_sxnet},
    {0x40, NID_undef},
};

void *purposes(const XBlob *b) {
  // The mask is read low byte first from at most four bytes, and missing ones count as zero: 03
  // alone and 03 00 00 00 both give 0x3. Bytes after the fourth are ignored.
  uint32_t mask = 0;
  for (uint32_t i = 0; b->data && i < b->length && i < 4; i++)
    mask |= static_cast<uint32_t>(b->data[i]) << (8 * i);
  EXTENDED_KEY_USAGE *eku = sk_ASN1_OBJECT_new_null();
  if (!eku) return nullptr;
  // The table's order decides, not the bit's value: mask 0x90 puts time stamping (0x80) before
  // NID_ms_sgc (0x10). Bits without an entry add nothing.
  for (const auto &p : kPurposes) {
    if (!(mask & p.bit)) continue;
    int nid = p.nid != NID_undef ? p.nid : zmCryptSmartcardLoginNid();
    // The stack gets the object table's own object, not a copy. Freeing the stack leaves such
    // objects in place, so the error path below does not harm the table.
    ASN1_OBJECT *obj = OBJ_nid2obj(nid);
    if (!obj || !sk_ASN1_OBJECT_push(eku, obj)) {
      EXTENDED_KEY_USAGE_free(eku);
      return nullptr;
    }
  }
  return eku;
}

xrc basic_constraints(const X509V3_EXT_METHOD *m, const char *text, void **out) {
  // Splits text such as CA:TRUE,pathlen:0 into name and value pairs, which the method's v2i then
  // turns into the structure. The pairs are released whether or not that works.
  STACK_OF(CONF_VALUE) *list = X509V3_parse_list(text);
  ENSURE(list, XRC_BAD_ENCODING);
  *out = m->v2i ? m->v2i(m, nullptr, list) : nullptr;
  sk_CONF_VALUE_pop_free(list, X509V3_conf_free);
  return XRC_OK;  // no structure: refused when encoded
}

xrc authority_key_id(const XAuthorityKeyIdValue *v, void **out) {
  AUTHORITY_KEYID *aki = AUTHORITY_KEYID_new();
  ENSURE(aki, XRC_NO_MEMORY);
  *out = aki;  // freed by the caller on every path
  // Each part is optional and stored in the structure as soon as it exists, so when a later part
  // fails, the caller's single release covers the earlier ones.
  if (v->keyId) {
    aki->keyid = static_cast<ASN1_OCTET_STRING *>(octet_string(v->keyId));
    ENSURE(aki->keyid, XRC_NO_MEMORY);
  }
  if (v->issuer) {
    aki->issuer = mod_text_to_GENERAL_NAMES(v->issuer);
    ENSURE(aki->issuer, XRC_BAD_ENCODING);
  }
  if (v->serial) {
    aki->serial = ASN1_INTEGER_new();
    ENSURE(aki->serial, XRC_NO_MEMORY);
    TRY(zmx_integer_from_hex(v->serial, aki->serial));
  }
  return XRC_OK;
}

xrc distribution_points(const char *text, void **out) {
  CRL_DIST_POINTS *list = sk_DIST_POINT_new_null();
  ENSURE(list, XRC_NO_MEMORY);
  *out = list;
  // Builds a single point whose full name takes all the names parsed from the text.
  DIST_POINT *dp = DIST_POINT_new();
  // The point joins the list before it is filled, so later failures release it through *out. If
  // the push fails the list does not own it, and it is freed here.
  if (dp && !sk_DIST_POINT_push(list, dp)) {
    DIST_POINT_free(dp);
    dp = nullptr;
  }
  ENSURE(dp, XRC_NO_MEMORY);
  dp->distpoint = DIST_POINT_NAME_new();
  ENSURE(dp->distpoint, XRC_NO_MEMORY);
  // Selects the full name in the union. A new structure has no choice selected, and encoding and
  // release both go by this field.
  dp->distpoint->type = 0;
  dp->distpoint->name.fullname = mod_text_to_GENERAL_NAMES(text);
  ENSURE(dp->distpoint->name.fullname, XRC_BAD_ENCODING);
  return XRC_OK;
}

// The library structure of the extension; *out may be set on failure too.
xrc build_value(int nid, const X509V3_EXT_METHOD *m, const void *value, void **out) {
  // The identifier alone tells what value points to: a blob, a C string or an
  // XAuthorityKeyIdValue. The types are not checked, so a caller passing the wrong form for a name
  // would have its memory misread.
  const auto *blob = static_cast<const XBlob *>(value);
  const auto *text = static_cast<const char *>(value);
  switch (nid) {
    case NID_netscape_cert_type:
    case NID_key_usage:
      *out = bit_string(blob);
      break;
    case NID_subject_key_identifier:
      *out = octet_string(blob);
      break;
    case NID_crl_number:
      *out = integer_of(blob);
      break;
    case NID_ext_key_usage:
      *out = purposes(blob);
      break;
    case NID_subject_alt_name:
    case NID_issuer_alt_name:
      *out = mod_text_to_GENERAL_NAMES(text);
      ENSURE(*out, XRC_BAD_ENCODING);
      return XRC_OK;
    case NID_basic_constraints:
      return basic_constraints(m, text, out);
    case NID_authority_key_identifier:
      return authority_key_id(static_cast<const XAuthorityKeyIdValue *>(value), out);
    case NID_crl_distribution_points:
      return distribution_points(text, out);
    default:
      return XRC_NOT_SUPPORTED;
  }
  // Only the blob cases arrive here; the others have returned with their own codes.
  return *out ? XRC_OK : XRC_NO_MEMORY;
}

// Encodes st with the method's item and appends the extension to list.
xrc append_encoded(STACK_OF(X509_EXTENSION) *list, ASN1_OBJECT *obj, uint32_t critical,
                   const ASN1_ITEM *it, const ASN1_VALUE *st) {
  // The first call only measures. A null st, as basic_constraints leaves for text that v2i
  // rejects, counts as 0 bytes and is refused here.
  int n = st ? ASN1_item_i2d(st, nullptr, it) : 0;
  ENSURE(n > 0, XRC_GENERAL);
  auto *der = static_cast<unsigned char *>(zmxCryptMalloc(static_cast<uint32_t>(n)));
  ENSURE(der, XRC_NO_MEMORY);
  // Encoding advances the pointer it is given, so der keeps the start for the copy and the
  // release.
  unsigned char *p = der;
  ASN1_item_i2d(st, &p, it);
  ASN1_OCTET_STRING *oct = ASN1_OCTET_STRING_new();
  xrc rc = XRC_NO_MEMORY;
  if (oct && ASN1_OCTET_STRING_set(oct, der, n) == 1) {
    // The new extension copies both the identifier and the octet string, so oct is freed below and
    // obj stays with the caller.
    X509_EXTENSION *ext = X509_EXTENSION_create_by_OBJ(nullptr, obj, critical ? 1 : 0, oct);
    rc = XRC_GENERAL;
    if (ext) {
      // A successful push hands the extension to the list; after a failed one it still belongs to
      // this function.
      rc = sk_X509_EXTENSION_push(list, ext) ? XRC_OK : XRC_NO_MEMORY;
      if (rc != XRC_OK) X509_EXTENSION_free(ext);
    }
  }
  ASN1_OCTET_STRING_free(oct);
  zmxCryptFree(der);
  return rc;
}

ASN1_OBJECT *object_of_name(const char *name) {
  if (!name) return nullptr;
  ASN1_OBJECT *obj = OBJ_txt2obj(name, 0);
  if (!obj) obj = OBJ_txt2obj(name, 1);
  return obj;
}

void remove_first(STACK_OF(X509_EXTENSION) *list, const ASN1_OBJECT *obj) {
  int at = X509v3_get_ext_by_OBJ(list, obj, -1);
  // Deleting only takes the extension out of the list and returns it, so it has to be freed here.
  // Later ones with the same identifier stay.
  if (at >= 0) X509_EXTENSION_free(X509v3_delete_ext(list, at));
}

xrc set_extension(STACK_OF(X509_EXTENSION) *list, ASN1_OBJECT *obj, const void *value,
                  uint32_t critical) {
  // The old extension is removed before the checks, so a call refused for a null value or an
  // unsupported kind has still taken it out. The new one goes to the end of the list, not to the
  // old position.
  remove_first(list, obj);
  int nid = OBJ_obj2nid(obj);
  ENSURE(nid != NID_undef, XRC_BAD_ARG);
  const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(nid);
  // An item is required because both the encoding and the release of st go through it; old-style
  // methods without one are refused.
  ENSURE(m && m->it && buildable(nid), XRC_NOT_SUPPORTED);
  ENSURE(value, XRC_BAD_ARG);
  const ASN1_ITEM *it = ASN1_ITEM_ptr(m->it);
  void *st = nullptr;
  xrc rc = build_value(nid, m, value, &st);
  if (rc == XRC_OK)
    rc = append_encoded(list, obj, critical, it, static_cast<const ASN1_VALUE *>(st));
  // Runs on failure too, since build_value may hand back a partly filled structure.
  ASN1_item_free(static_cast<ASN1_VALUE *>(st), it);
  return rc;
}

}  // namespace

xrc zmx_integer_bytes_from_hex(const char *hex, uint8_t (&buf)[kMaxSerialBytes],
                               const uint8_t **bytes, int32_t *count) {
  ENSURE(hex, XRC_BAD_ARG);
  size_t len = std::strlen(hex);
  // Two digits make one byte. Checking first also keeps the length within int32_t for the
  // conversion below.
  ENSURE(len <= 2 * static_cast<size_t>(kMaxSerialBytes), XRC_BUFFER_TOO_SMALL);
  int32_t n = zmxCryptHexToBytes(hex, static_cast<int32_t>(len), buf, kMaxSerialBytes);
  ENSURE(n != -1, XRC_BUFFER_TOO_SMALL);
  ENSURE(n >= 0, XRC_BAD_ENCODING);
  // The result points into the caller's buf, past any leading zero bytes, so buf must outlive its
  // use: 001234 gives 12 34 with a count of 2, and 0000 gives a single 00.
  const uint8_t *p = buf;
  while (n > 1 && p[0] == 0) p++, n--;
  *bytes = p;
  *count = n;
  return XRC_OK;
}

xrc zmx_integer_from_hex(const char *hex, ASN1_INTEGER *out) {
  ENSURE(hex && out, XRC_BAD_ARG);
  uint8_t buf[kMaxSerialBytes];
  const uint8_t *p = nullptr;
  int32_t n = 0;
  TRY(zmx_integer_bytes_from_hex(hex, buf, &p, &n));
  // Drops the old content but keeps the string's type, which is where an ASN1_INTEGER holds its
  // sign.
  ASN1_STRING_set0(out, nullptr, 0);
  OSSL_OK(ASN1_STRING_set(out, n ? p : reinterpret_cast<const uint8_t *>(""), n), XRC_NO_MEMORY);
  return XRC_OK;
}

xrc zmxCryptSetExtension(STACK_OF(X509_EXTENSION) *list, const char *name, const void *value,
                         uint32_t critical) {
  ENSURE(list, XRC_BAD_ARG);
  ASN1_OBJECT *obj = object_of_name(name);
  ENSURE(obj, XRC_BAD_ARG);
  // The result is kept so that the identifier is freed and the error queue cleared on success and
  // failure alike.
  xrc rc = set_extension(list, obj, value, critical);
  ASN1_OBJECT_free(obj);
  ERR_clear_error();
  return rc;
}

// The identifier is parsed, never registered in the object table.
xrc zmxCryptSetExtensionByOID(STACK_OF(X509_EXTENSION) *list, const char *oid,
                              const char *hexValue, uint32_t critical) {
  // Nothing is removed first: two calls with one identifier leave two extensions, of which a
  // lookup by name finds the earlier.
  ENSURE(list && oid && hexValue, XRC_BAD_ARG);
  ASN1_OBJECT *obj = OBJ_txt2obj(oid, 1);
  ENSURE(obj, XRC_BAD_ARG);
  long n = 0;
  unsigned char *bytes = OPENSSL_hexstr2buf(hexValue, &n);
  // Each step runs only if the one before it worked, so bad hexadecimal text ends as a null ext
  // and XRC_GENERAL. The releases below accept null, so one exit serves all cases.
  ASN1_OCTET_STRING *oct = bytes ? ASN1_OCTET_STRING_new() : nullptr;
  X509_EXTENSION *ext = nullptr;
  if (oct && ASN1_OCTET_STRING_set(oct, bytes, static_cast<int>(n)) == 1)
    ext = X509_EXTENSION_create_by_OBJ(nullptr, obj, critical ? 1 : 0, oct);
  xrc rc = ext ? XRC_OK : XRC_GENERAL;
  if (ext && !sk_X509_EXTENSION_push(list, ext)) {
    X509_EXTENSION_free(ext);
    rc = XRC_NO_MEMORY;
  }
  ASN1_OCTET_STRING_free(oct);
  OPENSSL_free(bytes);
  ASN1_OBJECT_free(obj);
  ERR_clear_error();
  return rc;
}
