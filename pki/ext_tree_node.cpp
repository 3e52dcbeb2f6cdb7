// Node building, reading and release for extension trees.
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <cstring>

#include "pki/ext_tree.h"
#include "pki/names.h"

// Holds the memory rules of extension trees: arrays are allocated once at full size, nodes are
// started in order, and release walks the counted nodes recursively. A node's kind says which
// union member is live, so the readers return a node only when its kind is the one asked for.
// Labels and values are copies, so a tree does not depend on the library structures it came from.
const XNode *xnode_at(const XNodeList *list, uint32_t i, uint32_t kind) {
  if (!list || !list->items || i >= list->count) return nullptr;
  const XNode *n = &list->items[i];
  return n->kind == kind ? n : nullptr;
}

// The first match wins. For repeated labels, such as several "fullname" nodes, the later ones can
// be reached only by index through xnode_at.
const XNode *xnode_find(const XNodeList *list, const char *label, uint32_t kind) {
  for (uint32_t i = 0; list && list->items && i < list->count; i++) {
    const XNode *n = &list->items[i];
    if (n->kind == kind && n->label && std::strcmp(n->label, label) == 0) return n;
  }
  return nullptr;
}

xrc xnode_list_new(XNodeList *out, size_t capacity) {
  *out = {0, nullptr};
  if (capacity == 0) return XRC_OK;
  // The allocator takes a 32-bit size; without this bound the product would be cut and the array
  // come out too short.
  ENSURE(capacity <= UINT32_MAX / sizeof(XNode), XRC_NO_MEMORY);
  auto bytes = static_cast<uint32_t>(capacity * sizeof(XNode));
  out->items = static_cast<XNode *>(zmxCryptMalloc(bytes));
  ENSURE(out->items, XRC_NO_MEMORY);
  std::memset(out->items, 0, bytes);
  return XRC_OK;
}

// The caller sized the array; count never passes it.
xrc xnode_start(XNodeList *list, const char *label, uint32_t kind, XNode **node) {
  // Copied before the count moves, so a failed allocation leaves the list unchanged.
  char *copy = zmCryptStrDup(label ? label : "");
  ENSURE(copy, XRC_NO_MEMORY);
  XNode *n = &list->items[list->count++];
  n->kind = kind;
  n->label = copy;
  // Clears the union for either kind: a null value pointer makes zmCryptSetNodeBytes allocate, and
  // a release before any content is set finds nothing there.
  n->list = {0, nullptr};
  *node = n;
  return XRC_OK;
}

xrc xnode_start_obj(XNodeList *list, const ASN1_OBJECT *obj, uint32_t kind, XNode **node) {
  int nid = OBJ_obj2nid(obj);
  const char *sn = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr;
  char dotted[256] = "";
  if (!sn) {
    OBJ_obj2txt(dotted, sizeof(dotted), obj, 1);
    ERR_clear_error();
  }
  return xnode_start(list, sn ? sn : dotted, kind, node);
}

xrc zmCryptSetNodeBytes(XBlob *target, const uint8_t *bytes, uint32_t length) {
  ENSURE(target, XRC_BAD_ARG);
  if (target->data) {
    ENSURE(target->length >= length, XRC_BUFFER_TOO_SMALL);
    if (length) std::memcpy(target->data, bytes, length);
    // The capacity is overwritten by the stored length, so a second call sees only that much room.
    // No NUL is added on this path.
    target->length = length;
    return XRC_OK;
  }
  if (length == 0) {  // an empty value has no buffer
    target->length = 0;
    return XRC_OK;
  }
  // At UINT32_MAX, length + 1 would wrap to 0.
  ENSURE(length < UINT32_MAX, XRC_NO_MEMORY);
  auto *p = static_cast<uint8_t *>(zmxCryptMalloc(length + 1));
  ENSURE(p, XRC_NO_MEMORY);
  std::memcpy(p, bytes, length);
  p[length] = 0;
  *target = {length, p};
  return XRC_OK;
}

xrc xnode_set_string(XNode *node, const ASN1_STRING *s) {
  int type = ASN1_STRING_type(s);
  if (type == V_ASN1_BMPSTRING || type == V_ASN1_UNIVERSALSTRING) {
    unsigned char *utf8 = nullptr;
    // A BMPString 00 41 becomes the single byte 41. The result is a library buffer, freed here
    // once copied.
    int n = ASN1_STRING_to_UTF8(&utf8, s);
    ERR_clear_error();
    if (n >= 0) {
      xrc rc = zmCryptSetNodeBytes(&node->value, utf8, static_cast<uint32_t>(n));
      OPENSSL_free(utf8);
      return rc;
    }
    // Not valid in its own type: the stored bytes, as for any other type.
  }
  int n = ASN1_STRING_length(s);
  return zmCryptSetNodeBytes(&node->value, ASN1_STRING_get0_data(s),
                             static_cast<uint32_t>(n > 0 ? n : 0));
}

void zmxCryptFreeNode(XNode *node) {
  if (!node) return;
  zmxCryptFree(node->label);
  if (node->kind == XNODE_LIST)
    zmxCryptFreeNodeList(&node->list);
  else
    zmxCryptFree(node->value.data);
  std::memset(node, 0, sizeof(*node));
}

void zmxCryptFreeNodeList(XNodeList *list) {
  if (!list || !list->items) return;
  // Slots past the count are not visited, so a builder must clean up a slot it filled but did not
  // count.
  for (uint32_t i = 0; i < list->count; i++) zmxCryptFreeNode(&list->items[i]);
  zmxCryptFree(list->items);
}
