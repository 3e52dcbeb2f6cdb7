// General names and distinguished names as nodes.
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>

#include "pki/ext_tree.h"
#include "pki/names.h"

namespace {

// Turns general names and distinguished names into labelled nodes. For a general name, kind_of
// picks the label and node kind and fill_name writes the content; a directory name goes on to
// zmCryptNameToNodes and becomes a nested list with one node per attribute. The two switches must
// agree on which types are lists, because release picks the union member by the node's kind. Both
// list converters leave an empty head when they fail, so an enclosing tree can be released
// afterwards.
const char kUnsupported[] = "<UNSUPPORTED>";

xrc set_text(XNode *n, const char *text) {
  return zmCryptSetNodeBytes(&n->value, reinterpret_cast<const uint8_t *>(text),
                             static_cast<uint32_t>(std::strlen(text)));
}

// IPv4 as dotted decimal, IPv6 as eight groups of hexadecimal digits; any
// other length (a malformed address) as its bytes.
xrc set_ip(XNode *n, const ASN1_OCTET_STRING *ip) {
  const uint8_t *b = ASN1_STRING_get0_data(ip);
  int len = ASN1_STRING_length(ip);
  // The longest text is IPv6: eight groups of four digits and seven colons make 39 characters,
  // plus the NUL.
  char text[40];
  if (len == 4) {
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return set_text(n, text);
  }
  if (len == 16) {
    size_t at = 0;
    // Each pair of bytes forms one group, high byte first, without leading zeros: 20 01 gives 2001
    // and 00 01 gives 1. Runs of zero groups are written out, not shortened to a double colon.
    for (int i = 0; i < 16; i += 2)
      at += static_cast<size_t>(
          std::snprintf(text + at, sizeof(text) - at, i ? ":%X" : "%X", (b[i] << 8) | b[i + 1]));
    return set_text(n, text);
  }
  return zmCryptSetNodeBytes(&n->value, b, static_cast<uint32_t>(len > 0 ? len : 0));
}

xrc set_rid(XNode *n, const ASN1_OBJECT *obj) {
  // With 0 as the last argument the library prefers a name over the dotted form, and cuts the text
  // at 255 characters.
  char text[256] = "";
  OBJ_obj2txt(text, sizeof(text), obj, 0);
  ERR_clear_error();
  return set_text(n, text);
}

// A null label marks a type outside the table, which zmCryptGeneralNameToNode refuses with
// XRC_BAD_ENCODING.
struct Kind {
  const char *label;
  uint32_t kind;
};

Kind kind_of(int type) {
  switch (type) {
    case GEN_OTHERNAME:
      return {"othername", XNODE_VALUE};
    case GEN_EMAIL:
      return {"Email", XNODE_VALUE};
    case GEN_DNS:
      return {"DNS", XNODE_VALUE};
    case GEN_X400:
      return {"X400Name", XNODE_VALUE};
    case GEN_DIRNAME:
      return {"DirName", XNODE_LIST};
    case GEN_EDIPARTY:
      return {"EdiPartyName", XNODE_VALUE};
    case GEN_URI:
      return {"URI", XNODE_VALUE};
    case GEN_IPADD:
      return {"IP Address", XNODE_VALUE};
    case GEN_RID:
      return {"Registered ID", XNODE_VALUE};
    default:
      return {nullptr, XNODE_VALUE};
  }
}

xrc fill_name(XNode *n, const GENERAL_NAME *g) {
  switch (g->type) {
    case GEN_EMAIL:
    case GEN_DNS:
    case GEN_URI:
      // Email, DNS and URI names all hold an IA5 string, so one union member serves the three.
      return xnode_set_string(n, g->d.ia5);
    case GEN_DIRNAME:
      return zmCryptNameToNodes(g->d.directoryName, &n->list);
    case GEN_IPADD:
      return set_ip(n, g->d.iPAddress);
    case GEN_RID:
      return set_rid(n, g->d.registeredID);
    default:
      return set_text(n, kUnsupported);
  }
}

}  // namespace

// Writes into a node the caller has not started: out is one zeroed node
// inside a list of one.
xrc zmCryptGeneralNameToNode(const GENERAL_NAME *g, XNode *out) {
  ENSURE(g && out, XRC_BAD_ARG);
  Kind k = kind_of(g->type);
  ENSURE(k.label, XRC_BAD_ENCODING);
  XNodeList one = {0, out};
  XNode *n = nullptr;
  TRY(xnode_start(&one, k.label, k.kind, &n));
  xrc rc = fill_name(n, g);
  // Zeroes the slot again; callers count it only after success, so their own release would not
  // reach it.
  if (rc != XRC_OK) zmxCryptFreeNode(n);
  return rc;
}

xrc zmCryptGeneralNamesToNodes(const GENERAL_NAMES *names, XNodeList *out) {
  ENSURE(out, XRC_BAD_ARG);
  *out = {0, nullptr};
  int n = sk_GENERAL_NAME_num(names);
  if (n <= 0) return XRC_OK;
  TRY(xnode_list_new(out, static_cast<size_t>(n)));
  for (int i = 0; i < n; i++) {
    // The slot after the counted nodes is still zero-filled, as the converter requires. Counting
    // it later keeps a failed name out of the release below.
    xrc rc = zmCryptGeneralNameToNode(sk_GENERAL_NAME_value(names, i), &out->items[out->count]);
    if (rc != XRC_OK) {
      zmxCryptFreeNodeList(out);
      *out = {0, nullptr};
      return rc;
    }
    out->count++;
  }
  return XRC_OK;
}

xrc zmCryptNameToNodes(const X509_NAME *name, XNodeList *out) {
  ENSURE(out, XRC_BAD_ARG);
  *out = {0, nullptr};
  int n = X509_NAME_entry_count(name);
  if (n <= 0) return XRC_OK;
  TRY(xnode_list_new(out, static_cast<size_t>(n)));
  xrc rc = XRC_OK;
  // Attributes keep their stored order, and those sharing one relative name are not grouped. A
  // node is counted when started, so the release below also frees one whose string failed.
  for (int i = 0; i < n && rc == XRC_OK; i++) {
    const X509_NAME_ENTRY *e = X509_NAME_get_entry(name, i);
    const ASN1_OBJECT *obj = X509_NAME_ENTRY_get_object(e);
    int nid = OBJ_obj2nid(obj);
    XNode *node = nullptr;
    if (nid == NID_pkcs9_emailAddress)
      rc = xnode_start(out, zmx_attr_label(nid), XNODE_VALUE, &node);
    else
      rc = xnode_start_obj(out, obj, XNODE_VALUE, &node);
    if (rc == XRC_OK) rc = xnode_set_string(node, X509_NAME_ENTRY_get_data(e));
  }
  if (rc != XRC_OK) {
    zmxCryptFreeNodeList(out);
    *out = {0, nullptr};
  }
  return rc;
}
