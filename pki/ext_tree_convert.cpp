// One decoded extension converted into nodes, by extension kind.
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "pki/ext_tree.h"

namespace {

// Decodes one extension with the library's method for it and copies the result into an owned node
// tree. zmCryptExtensionToNodes checks the kind before decoding, labels the root, then has
// to_bytes fill a value root or to_list fill a list root. The file-local builders size an array
// for its largest case before starting nodes in it, because arrays never grow. They return at the
// first failure without freeing: whatever they built already hangs from the root, which is
// released once at the top.
const char kUnsupported[] = "<UNSUPPORTED>";

uint32_t len_of(const ASN1_STRING *s) {
  int n = ASN1_STRING_length(s);
  return static_cast<uint32_t>(n > 0 ? n : 0);
}

xrc value_node(XNodeList *list, const char *label, const uint8_t *bytes, uint32_t n) {
  XNode *node = nullptr;
  TRY(xnode_start(list, label, XNODE_VALUE, &node));
  return zmCryptSetNodeBytes(&node->value, bytes, n);
}

xrc string_node(XNodeList *list, const char *label, const ASN1_STRING *s) {
  XNode *node = nullptr;
  TRY(xnode_start(list, label, XNODE_VALUE, &node));
  return xnode_set_string(node, s);
}

// The bytes are the magnitude, most significant first: a serial of 0x1234 gives 12 34.
xrc integer_node(XNodeList *list, const char *label, const ASN1_INTEGER *i) {
  return value_node(list, label, ASN1_STRING_get0_data(i), len_of(i));
}

xrc unsupported_node(XNodeList *list, const char *label) {
  return value_node(list, label, reinterpret_cast<const uint8_t *>(kUnsupported),
                    sizeof(kUnsupported) - 1);
}

xrc names_node(XNodeList *list, const char *label, const GENERAL_NAMES *names) {
  XNode *node = nullptr;
  TRY(xnode_start(list, label, XNODE_LIST, &node));
  return zmCryptGeneralNamesToNodes(names, &node->list);
}

// Purposes the mask reads back; every other purpose adds nothing.
uint32_t purpose_mask(const EXTENDED_KEY_USAGE *eku) {
  // These six bits equal the ones kPurposes uses to build the extension, so a mask made of them
  // alone reads back unchanged. Server and client authentication together give 0x3.
  static const struct {
    int nid;
    uint32_t bit;
  } kBits[] = {{NID_server_auth, 0x1}, {NID_client_auth, 0x2}, {NID_email_protect, 0x4},
               {NID_code_sign, 0x8},   {NID_ms_sgc, 0x10},     {NID_ns_sgc, 0x20}};
  uint32_t mask = 0;
  for (int i = 0; i < sk_ASN1_OBJECT_num(eku); i++) {
    int nid = OBJ_obj2nid(sk_ASN1_OBJECT_value(eku, i));
    for (const auto &b : kBits)
      if (b.nid == nid) mask |= b.bit;
  }
  return mask;
}

xrc basic_constraints(const BASIC_CONSTRAINTS *bc, XNodeList *out) {
  TRY(xnode_list_new(out, 2));
  auto ca = static_cast<uint32_t>(bc->ca);
  // Four bytes, low byte first, whatever the host's order. A DER TRUE decodes to 0xFF, so the node
  // holds FF 00 00 00 and a reader must test for nonzero, not for 1.
  const uint8_t le[4] = {static_cast<uint8_t>(ca), static_cast<uint8_t>(ca >> 8),
                         static_cast<uint8_t>(ca >> 16), static_cast<uint8_t>(ca >> 24)};
  TRY(value_node(out, "CA", le, 4));
  // A missing node means no limit, which differs from a limit of 0. These bytes run high byte
  // first, unlike those of CA.
  if (bc->pathlen) TRY(integer_node(out, "PATHLEN", bc->pathlen));
  return XRC_OK;
}

xrc notice_reference(const NOTICEREF *ref, XNodeList *list) {
  XNode *node = nullptr;
  TRY(xnode_start(list, "Notice Reference", XNODE_LIST, &node));
  // A null stack counts as -1 and is taken as no numbers. The array has one more place for the
  // organization, so two numbers ask for three nodes.
  int numbers = sk_ASN1_INTEGER_num(ref->noticenos);
  if (numbers < 0) numbers = 0;
  TRY(xnode_list_new(&node->list, static_cast<size_t>(numbers) + 1));
  if (ref->organization) TRY(string_node(&node->list, "Organization", ref->organization));
  for (int i = 0; i < numbers; i++)
    TRY(integer_node(&node->list, "Number", sk_ASN1_INTEGER_value(ref->noticenos, i)));
  return XRC_OK;
}

xrc user_notice(const USERNOTICE *notice, XNodeList *list) {
  XNode *node = nullptr;
  TRY(xnode_start(list, "UserNotice", XNODE_LIST, &node));
  TRY(xnode_list_new(&node->list, 2));
  if (notice->noticeref) TRY(notice_reference(notice->noticeref, &node->list));
  if (notice->exptext) TRY(string_node(&node->list, "Notice Text", notice->exptext));
  return XRC_OK;
}

xrc qualifier(const POLICYQUALINFO *q, XNodeList *list) {
  switch (OBJ_obj2nid(q->pqualid)) {
    case NID_id_qt_cps:
      return string_node(list, "CPS", q->d.cpsuri);
    case NID_id_qt_unotice:
      return user_notice(q->d.usernotice, list);
    default: {
      // Any other qualifier is kept as its identifier alone, on a node with an empty value.
      XNode *node = nullptr;
      return xnode_start_obj(list, q->pqualid, XNODE_VALUE, &node);
    }
  }
}

xrc policies(const CERTIFICATEPOLICIES *cp, XNodeList *out) {
  int n = sk_POLICYINFO_num(cp);
  // An extension without policies is refused. A policy without qualifiers is not: its null stack
  // gives a list node with no children.
  ENSURE(n > 0, XRC_GENERAL);
  TRY(xnode_list_new(out, static_cast<size_t>(n)));
  for (int i = 0; i < n; i++) {
    const POLICYINFO *p = sk_POLICYINFO_value(cp, i);
    XNode *node = nullptr;
    TRY(xnode_start_obj(out, p->policyid, XNODE_LIST, &node));
    TRY(zmCryptPolicyQualifiersToNodes(p->qualifiers, &node->list));
  }
  return XRC_OK;
}

xrc authority_key_id(const AUTHORITY_KEYID *aki, XNodeList *out) {
  ENSURE(aki->keyid || aki->issuer || aki->serial, XRC_GENERAL);
  TRY(xnode_list_new(out, 3));
  if (aki->keyid)
    TRY(value_node(out, "keyid", ASN1_STRING_get0_data(aki->keyid), len_of(aki->keyid)));
  if (aki->issuer) TRY(names_node(out, "issuer", aki->issuer));
  if (aki->serial) TRY(integer_node(out, "serial", aki->serial));
  return XRC_OK;
}

xrc distribution_points(const CRL_DIST_POINTS *points, XNodeList *out) {
  int n = sk_DIST_POINT_num(points);
  ENSURE(n > 0, XRC_GENERAL);
  // One flat list takes the nodes of all points, and nothing marks where a point ends. A point
  // adds at most three, as its name is either full or relative, so four per point is enough.
  TRY(xnode_list_new(out, 4 * static_cast<size_t>(n)));
  for (int i = 0; i < n; i++) {
    const DIST_POINT *dp = sk_DIST_POINT_value(points, i);
    const DIST_POINT_NAME *name = dp->distpoint;
    if (name && name->type == 0) TRY(names_node(out, "fullname", name->name.fullname));
    if (dp->reasons) TRY(unsupported_node(out, "reasons"));
    if (dp->CRLissuer) TRY(names_node(out, "CRLIssuer", dp->CRLissuer));
    if (name && name->type == 1) TRY(unsupported_node(out, "RelativeName"));
  }
  // A point may carry none of these fields, so n > 0 alone does not promise a node.
  ENSURE(out->count > 0, XRC_GENERAL);
  return XRC_OK;
}

xrc access_descriptions(const AUTHORITY_INFO_ACCESS *aia, XNodeList *out) {
  int n = sk_ACCESS_DESCRIPTION_num(aia);
  ENSURE(n > 0, XRC_GENERAL);
  TRY(xnode_list_new(out, static_cast<size_t>(n)));
  for (int i = 0; i < n; i++) {
    const ACCESS_DESCRIPTION *ad = sk_ACCESS_DESCRIPTION_value(aia, i);
    XNode *node = nullptr;
    TRY(xnode_start_obj(out, ad->method, XNODE_LIST, &node));
    TRY(xnode_list_new(&node->list, 1));
    // Built in the zero-filled slot and counted only after success. On failure the converter
    // clears the slot itself, and the array is still released through the list that holds it.
    TRY(zmCryptGeneralNameToNode(ad->location, &node->list.items[0]));
    node->list.count = 1;
  }
  return XRC_OK;
}

// Byte-valued kinds: the root is a value node.
xrc to_bytes(int nid, const void *st, XBlob *out) {
  // Except for extended key usage, st is an ASN1_STRING whose content is copied as it stands: a
  // key usage encoded 03 02 05 A0 gives the one byte A0, without the unused-bit count.
  const auto *s = static_cast<const ASN1_STRING *>(st);
  if (nid != NID_ext_key_usage)
    return zmCryptSetNodeBytes(out, ASN1_STRING_get0_data(s), len_of(s));
  uint32_t mask = purpose_mask(static_cast<const EXTENDED_KEY_USAGE *>(st));
  const uint8_t le[4] = {static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8),
                         static_cast<uint8_t>(mask >> 16), static_cast<uint8_t>(mask >> 24)};
  return zmCryptSetNodeBytes(out, le, 4);
}

xrc to_list(int nid, const void *st, XNodeList *out) {
  switch (nid) {
    case NID_subject_alt_name:
    case NID_issuer_alt_name:
      return zmCryptGeneralNamesToNodes(static_cast<const GENERAL_NAMES *>(st), out);
    case NID_basic_constraints:
      return basic_constraints(static_cast<const BASIC_CONSTRAINTS *>(st), out);
    case NID_certificate_policies:
      return policies(static_cast<const CERTIFICATEPOLICIES *>(st), out);
    case NID_authority_key_identifier:
      return authority_key_id(static_cast<const AUTHORITY_KEYID *>(st), out);
    case NID_crl_distribution_points:
      return distribution_points(static_cast<const CRL_DIST_POINTS *>(st), out);
    case NID_info_access:
      return access_descriptions(static_cast<const AUTHORITY_INFO_ACCESS *>(st), out);
    default:
      return XRC_NOT_SUPPORTED;
  }
}

bool byte_kind(int nid) {
  // Decides the root's kind, and so which union member is written and later released. An
  // identifier belongs here or in list_kind, never in both, and list_kind must match the cases of
  // to_list.
  return nid == NID_netscape_cert_type || nid == NID_key_usage ||
         nid == NID_subject_key_identifier || nid == NID_crl_number || nid == NID_ext_key_usage;
}

bool list_kind(int nid) {
  return nid == NID_subject_alt_name || nid == NID_issuer_alt_name ||
         nid == NID_basic_constraints || nid == NID_certificate_policies ||
         nid == NID_authority_key_identifier || nid == NID_crl_distribution_points ||
         nid == NID_info_access;
}

// The decoded value, or null when it does not decode or leaves bytes over.
void *decode(const X509V3_EXT_METHOD *m, const ASN1_OCTET_STRING *v) {
  const unsigned char *p = ASN1_STRING_get0_data(v);
  long n = ASN1_STRING_length(v);
  const unsigned char *end = p + n;
  void *st = m->it ? static_cast<void *>(ASN1_item_d2i(nullptr, &p, n, ASN1_ITEM_ptr(m->it)))
                   : m->d2i(nullptr, &p, n);
  // Decoding moved p past what it read: 03 02 05 A0 00 decodes but stops one byte before end, so
  // it is refused. The value must be released by the same style of method that made it.
  if (st && p != end) {
    if (m->it)
      ASN1_item_free(static_cast<ASN1_VALUE *>(st), ASN1_ITEM_ptr(m->it));
    else
      m->ext_free(st);
    st = nullptr;
  }
  return st;
}

}  // namespace

xrc zmCryptPolicyQualifiersToNodes(const STACK_OF(POLICYQUALINFO) * qualifiers, XNodeList *out) {
  ENSURE(out, XRC_BAD_ARG);
  *out = {0, nullptr};
  int n = sk_POLICYQUALINFO_num(qualifiers);
  if (n <= 0) return XRC_OK;
  xrc rc = xnode_list_new(out, static_cast<size_t>(n));
  for (int i = 0; i < n && rc == XRC_OK; i++)
    rc = qualifier(sk_POLICYQUALINFO_value(qualifiers, i), out);
  // The head is reset too, since it can sit in a tree node whose own release would otherwise free
  // the array again.
  if (rc != XRC_OK) {
    zmxCryptFreeNodeList(out);
    *out = {0, nullptr};
  }
  return rc;
}

xrc zmCryptExtensionToNodes(const X509_EXTENSION *ext, XNode *out, uint32_t *critical) {
  ENSURE(ext && out, XRC_BAD_ARG);
  std::memset(out, 0, sizeof(*out));
  auto *e = const_cast<X509_EXTENSION *>(ext);
  const X509V3_EXT_METHOD *m = X509V3_EXT_get(e);
  ERR_clear_error();
  ENSURE(m, XRC_GENERAL);
  // decode needs an item or both old-style functions; with d2i alone the decoded value could not
  // be released.
  ENSURE(m->it || (m->d2i && m->ext_free), XRC_NOT_SUPPORTED);
  int nid = m->ext_nid;
  ENSURE(byte_kind(nid) || list_kind(nid), XRC_NOT_SUPPORTED);
  void *st = decode(m, X509_EXTENSION_get_data(e));
  ERR_clear_error();
  ENSURE(st, XRC_BAD_ENCODING);
  // Written once the value has decoded, so earlier failures leave the caller's variable alone,
  // while a later conversion failure does not.
  if (critical) *critical = X509_EXTENSION_get_critical(ext) ? 1 : 0;
  // Presents *out as a list of one, so the usual node start labels the root in the caller's
  // storage.
  XNodeList root = {0, out};
  XNode *node = nullptr;
  xrc rc = xnode_start_obj(&root, X509_EXTENSION_get_object(e),
                           byte_kind(nid) ? XNODE_VALUE : XNODE_LIST, &node);
  if (rc == XRC_OK)
    rc = byte_kind(nid) ? to_bytes(nid, st, &out->value) : to_list(nid, st, &out->list);
  if (rc != XRC_OK) zmxCryptFreeNode(out);
  if (m->it)
    ASN1_item_free(static_cast<ASN1_VALUE *>(st), ASN1_ITEM_ptr(m->it));
  else
    m->ext_free(st);
  return rc;
}
