// General names from "type=value" items separated by TAB.
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "pki/kv_text.h"
#include "pki/names.h"

namespace {

// Turns each item of a TAB-separated list into a GENERAL_NAME and collects them, in order, into
// one stack. Control runs from mod_text_to_GENERAL_NAMES through read_item, which splits key from
// value, to make_name, which picks a builder by key. The builders return a name that owns its
// value, or nullptr after freeing what they had made. One bad item discards the whole list.
GENERAL_NAME *ia5_name(int type, const char *value) {
  ASN1_IA5STRING *s = ASN1_IA5STRING_new();
  GENERAL_NAME *g = GENERAL_NAME_new();
  if (!s || !g || ASN1_STRING_set(s, value, static_cast<int>(std::strlen(value))) != 1) {
    ASN1_IA5STRING_free(s);
    GENERAL_NAME_free(g);
    return nullptr;
  }
  // The set0 call hands s over to g, so from here freeing g frees both.
  GENERAL_NAME_set0_value(g, type, s);
  return g;
}

// An IP address is its 4 or 16 address bytes.
GENERAL_NAME *ip_name(const char *value) {
  ASN1_OCTET_STRING *ip = a2i_IPADDRESS(value);
  // g stays null whether the address fails to parse or the allocation fails, so one test covers
  // both; freeing a null ip does nothing.
  GENERAL_NAME *g = ip ? GENERAL_NAME_new() : nullptr;
  if (!g) {
    ASN1_OCTET_STRING_free(ip);
    return nullptr;
  }
  GENERAL_NAME_set0_value(g, GEN_IPADD, ip);
  return g;
}

GENERAL_NAME *rid_name(const char *value) {
  ASN1_OBJECT *obj = OBJ_txt2obj(value, 0);
  if (!obj) obj = OBJ_txt2obj(value, 1);
  GENERAL_NAME *g = obj ? GENERAL_NAME_new() : nullptr;
  if (!g) {
    ASN1_OBJECT_free(obj);
    return nullptr;
  }
  GENERAL_NAME_set0_value(g, GEN_RID, obj);
  return g;
}

GENERAL_NAME *dir_name(const char *value) {
  X509_NAME *n = mod_text_to_X509_NAME(value);
  GENERAL_NAME *g = n ? GENERAL_NAME_new() : nullptr;
  if (!g) {
    X509_NAME_free(n);
    return nullptr;
  }
  GENERAL_NAME_set0_value(g, GEN_DIRNAME, n);
  return g;
}

// msUPN: an other name whose value is a UTF8String of the text.
GENERAL_NAME *upn_name(const char *value) {
  ASN1_STRING *utf8 = nullptr;
  const auto *v = reinterpret_cast<const unsigned char *>(value);
  if (ASN1_mbstring_copy(&utf8, v, static_cast<int>(std::strlen(value)), MBSTRING_UTF8,
                         B_ASN1_UTF8STRING) <= 0)
    return nullptr;
  ASN1_TYPE *t = ASN1_TYPE_new();
  GENERAL_NAME *g = GENERAL_NAME_new();
  if (!t || !g) {
    ASN1_STRING_free(utf8);
    ASN1_TYPE_free(t);
    GENERAL_NAME_free(g);
    return nullptr;
  }
  // t takes over utf8 here, which is why the failure path below frees t and g but not utf8.
  ASN1_TYPE_set(t, V_ASN1_UTF8STRING, utf8);
  if (GENERAL_NAME_set0_othername(g, OBJ_nid2obj(NID_ms_upn), t) != 1) {
    ASN1_TYPE_free(t);
    GENERAL_NAME_free(g);
    return nullptr;
  }
  return g;
}

// Keys match exactly, case included: "DNS" gives GEN_DNS, while "dns" reaches the end and yields
// nullptr, which refuses the whole text.
GENERAL_NAME *make_name(const char *key, const char *value) {
  if (std::strcmp(key, "URI") == 0) return ia5_name(GEN_URI, value);
  if (std::strcmp(key, "Email") == 0 || std::strcmp(key, "E") == 0)
    return ia5_name(GEN_EMAIL, value);
  if (std::strcmp(key, "DNS") == 0) return ia5_name(GEN_DNS, value);
  if (std::strcmp(key, "DirName") == 0) return dir_name(value);
  if (std::strcmp(key, "IP Address") == 0) return ip_name(value);
  if (std::strcmp(key, "Registered ID") == 0) return rid_name(value);
  if (std::strcmp(key, "msUPN") == 0) return upn_name(value);
  return nullptr;
}

GENERAL_NAME *read_item(xtext item) {
  char k[kMaxTextLine], v[kMaxTextLine];
  if (!xtext_item(item, kMaxTextLine, xtext_isspace, k, v)) return nullptr;
  return make_name(k, v);
}

}  // namespace

GENERAL_NAMES *mod_text_to_GENERAL_NAMES(const char *text) {
  GENERAL_NAMES *list = GENERAL_NAMES_new();
  if (!list) return nullptr;
  xtext rest = xtext_of(text), item;
  while (xtext_next(&rest, '\t', &item)) {
    GENERAL_NAME *g = read_item(item);
    // A failed push leaves g outside the list, so it needs its own free; when read_item failed, g
    // is null and that free does nothing.
    if (!g || !sk_GENERAL_NAME_push(list, g)) {
      GENERAL_NAME_free(g);
      GENERAL_NAMES_free(list);
      ERR_clear_error();
      return nullptr;
    }
  }
  return list;
}
