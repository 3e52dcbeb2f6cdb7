// Distinguished names as text: rendering as CR LF separated entries and
// building from key=value lines, with the e-mail attribute named "Email".
#include <openssl/err.h>
#include <openssl/objects.h>

#include <cstring>

#include "pki/kv_text.h"
#include "pki/names.h"
#include "platform/xmem.h"

const char *zmx_attr_label(int nid) {
  if (nid == NID_pkcs9_emailAddress) return "Email";
  return OBJ_nid2sn(nid);
}

int zmx_attr_nid(const char *key) {
  if (!key) return NID_undef;
  if (std::strcmp(key, "E") == 0 || std::strcmp(key, "Email") == 0)
    return NID_pkcs9_emailAddress;
  int nid = OBJ_txt2nid(key);
  ERR_clear_error();
  return nid;
}

namespace {

// One entry ready to be written: its label and its value bytes.
struct Entry {
  char dotted[256];
  const char *label = nullptr;  // null: the entry is left out
  const unsigned char *value = nullptr;
  size_t value_len = 0;
  ASN1_STRING *utf8 = nullptr;  // owned conversion of a BMPString

  Entry() = default;
  Entry(const Entry &) = delete;
  Entry &operator=(const Entry &) = delete;
  ~Entry() { ASN1_STRING_free(utf8); }
};

// Fills e from entry i; 5045 for a value holding a NUL byte.
xrc read_entry(const X509_NAME *name, int i, Entry *e) {
  const X509_NAME_ENTRY *ne = X509_NAME_get_entry(name, i);
  const ASN1_OBJECT *obj = X509_NAME_ENTRY_get_object(ne);
  int nid = OBJ_obj2nid(obj);
  if (nid == NID_undef) {
    if (i2t_ASN1_OBJECT(e->dotted, sizeof(e->dotted), obj) <= 0) e->dotted[0] = 0;
    e->label = e->dotted;
  } else {
    e->label = zmx_attr_label(nid);
    if (!e->label) return XRC_OK;
  }
  const ASN1_STRING *v = X509_NAME_ENTRY_get_data(ne);
  const ASN1_STRING *shown = v;
  if (ASN1_STRING_type(v) == V_ASN1_BMPSTRING) {
    shown = nullptr;
    if (ASN1_mbstring_ncopy(&e->utf8, ASN1_STRING_get0_data(v), ASN1_STRING_length(v),
                            MBSTRING_BMP, B_ASN1_UTF8STRING, 0, 0) > 0)
      shown = e->utf8;
    ERR_clear_error();
  }
  if (shown) {
    e->value = ASN1_STRING_get0_data(shown);
    e->value_len = static_cast<size_t>(ASN1_STRING_length(shown));
    if (e->value_len && std::memchr(e->value, 0, e->value_len)) return XRC_BAD_ENCODING;
  }
  return XRC_OK;
}

// Measures (buf null) or writes the text; returns its length without NUL.
xrc render(const X509_NAME *name, char *buf, size_t *len) {
  size_t at = 0;
  bool first = true;
  for (int i = 0; i < X509_NAME_entry_count(name); i++) {
    Entry e;
    TRY(read_entry(name, i, &e));
    if (!e.label) continue;
    size_t ll = std::strlen(e.label);
    size_t need = (first ? 0 : 2) + ll + 1 + e.value_len;
    if (buf) {
      char *w = buf + at;
      if (!first) *w++ = '\r', *w++ = '\n';
      std::memcpy(w, e.label, ll);
      w[ll] = '=';
      if (e.value_len) std::memcpy(w + ll + 1, e.value, e.value_len);
    }
    at += need;
    first = false;
  }
  *len = at;
  return XRC_OK;
}

}  // namespace

xrc zmCryptNameToText(const X509_NAME *name, int32_t, char **out) {
  ENSURE(name && out, XRC_BAD_ARG);
  ENSURE(X509_NAME_entry_count(name) > 0, XRC_GENERAL);
  size_t n = 0;
  TRY(render(name, nullptr, &n));
  ENSURE(n < UINT32_MAX, XRC_NO_MEMORY);
  auto *text = static_cast<char *>(zmxCryptMalloc(static_cast<uint32_t>(n + 1)));
  ENSURE(text, XRC_NO_MEMORY);
  xrc rc = render(name, text, &n);
  if (rc != XRC_OK) {
    zmxCryptFree(text);
    return rc;
  }
  text[n] = 0;
  *out = text;
  return XRC_OK;
}

// Appends one "key=value" line as a new RDN; false on any fault.
static bool add_line(X509_NAME *name, xtext line) {
  char k[kMaxTextLine], v[kMaxTextLine];
  if (!xtext_item(line, kMaxTextLine, xtext_isblank_crlf, k, v)) return false;
  int nid = zmx_attr_nid(k);
  if (nid == NID_undef) return false;
  return X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char *>(v), -1, -1, 0) == 1;
}

X509_NAME *mod_text_to_X509_NAME(const char *text) {
  X509_NAME *name = X509_NAME_new();
  if (!name) return nullptr;
  xtext rest = xtext_of(text), line;
  while (xtext_next(&rest, '\n', &line)) {
    if (!add_line(name, line)) {
      X509_NAME_free(name);
      ERR_clear_error();
      return nullptr;
    }
  }
  return name;
}

char *zmCryptStrDup(const char *text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  if (n >= UINT32_MAX) return nullptr;
  auto *copy = static_cast<char *>(zmxCryptMalloc(static_cast<uint32_t>(n + 1)));
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}
