// Extensions of certificates and CRLs as labelled node trees, and the short
// text rendering of eight certificate extensions.
//
// A node carries either a value (bytes followed by a NUL the length does not
// count) or a nested list. Byte-valued extensions (key usage, Netscape
// certificate type, key identifiers, CRL number, the extended-key-usage
// mask) come back as one value node, every other kind as one list node.
#pragma once
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "pki/xhandle.h"

struct XNode;

struct XNodeList {
  uint32_t count;  // nodes in use
  XNode *items;
};

enum : uint32_t { XNODE_VALUE = 0, XNODE_LIST = 1 };

struct XNode {
  uint32_t kind;
  char *label;  // owned copy
  union {
    XBlob value;     // XNODE_VALUE: data null only for an empty value
    XNodeList list;  // XNODE_LIST
  };
};

// Reads a node only when it has the expected kind (and, for a label, that
// exact label); null otherwise. Every reader of a tree goes through these.
const XNode *xnode_at(const XNodeList *list, uint32_t i, uint32_t kind);
const XNode *xnode_find(const XNodeList *list, const char *label, uint32_t kind);

// Finds the named extension (short or long name, or dotted identifier) and
// converts the first one of that identifier into *out (zeroed first, so a
// failure leaves nothing to release):
// 5005 for a name that names no object, 5050 when the object has no such
// extension. critical (optional) receives 1 or 0.
xrc zmxCryptCertGetExtensionTree(XHandle *cert, const char *name, XNode *out, uint32_t *critical);
xrc zmxCryptCRLGetExtensionTree(XHandle *crl, const char *name, XNode *out, uint32_t *critical);

// One extension: 5001 without a library method or for a kind whose tree
// would be empty, 5004 for a kind outside the table, 5045 when the value does
// not decode (trailing bytes included).
xrc zmCryptExtensionToNodes(const X509_EXTENSION *ext, XNode *out, uint32_t *critical);

// Converters used by the extension converter; each sets *out to {0, null}
// first and frees what it built when it fails.
xrc zmCryptGeneralNamesToNodes(const GENERAL_NAMES *names, XNodeList *out);
xrc zmCryptGeneralNameToNode(const GENERAL_NAME *name, XNode *out);
xrc zmCryptNameToNodes(const X509_NAME *name, XNodeList *out);
xrc zmCryptPolicyQualifiersToNodes(const STACK_OF(POLICYQUALINFO) * qualifiers, XNodeList *out);

// Node building. The array holds capacity zero-filled nodes; count starts at
// 0. A node counts once its label is set, so a failure part-way frees it.
xrc xnode_list_new(XNodeList *out, size_t capacity);
xrc xnode_start(XNodeList *list, const char *label, uint32_t kind, XNode **node);
// Label of an object: its short name, or its dotted text when the object
// table has no short name for it.
xrc xnode_start_obj(XNodeList *list, const ASN1_OBJECT *obj, uint32_t kind, XNode **node);
// Stores bytes in target: data null allocates length + 1 with a NUL after
// them; otherwise target->length is the capacity (5003 when short,
// target unchanged).
xrc zmCryptSetNodeBytes(XBlob *target, const uint8_t *bytes, uint32_t length);
// Text of a library string: BMPString and UniversalString as UTF-8, any
// other type as its bytes.
xrc xnode_set_string(XNode *node, const ASN1_STRING *s);

// Releases a tree. The head's own fields are left as they were.
void zmxCryptFreeNodeList(XNodeList *list);
// Releases a node's label and contents and zeroes it.
void zmxCryptFreeNode(XNode *node);

// Text renderer: which 1 CRL distribution point, 2 certificate policy,
// 3 authority information access, 4 authority key identifier, 5 subject key
// identifier, 6 basic constraints, 7 key-usage mask, 8 subject alternative
// name; others 5005. *out is allocated with zmxCryptMalloc. A tree of another
// shape than the rendering reads gives 5045.
xrc zmxCryptCertGetExtension(XHandle *cert, int32_t which, char **out);
