// Short texts of eight certificate extensions, read from their node trees.
// Every node is checked for its kind before it is read; a tree without the
// nodes a text needs gives 5045.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pki/certs.h"
#include "pki/ext_tree.h"

namespace {

const char *const kNames[] = {nullptr,
                              "crlDistributionPoints",
                              "certificatePolicies",
                              "authorityInfoAccess",
                              "authorityKeyIdentifier",
                              "subjectKeyIdentifier",
                              "basicConstraints",
                              "keyUsage",
                              "subjectAltName"};

__attribute__((format(printf, 2, 3))) xrc format_text(char **out, const char *fmt, ...) {
  va_list a, b;
  va_start(a, fmt);
  va_copy(b, a);
  int n = std::vsnprintf(nullptr, 0, fmt, a);
  va_end(a);
  xrc rc = XRC_BAD_ENCODING;
  if (n >= 0) {
    *out = static_cast<char *>(zmxCryptMalloc(static_cast<uint32_t>(n) + 1));
    rc = XRC_NO_MEMORY;
    if (*out) {
      std::vsnprintf(*out, static_cast<size_t>(n) + 1, fmt, b);
      rc = XRC_OK;
    }
  }
  va_end(b);
  return rc;
}

// A value node's bytes as text (cut at a NUL byte); "" for an empty value.
const char *text_of(const XNode *n) {
  return n && n->value.data ? reinterpret_cast<const char *>(n->value.data) : "";
}

// The first value node of a list (the first general name that has a value).
const XNode *first_value(const XNodeList *list) {
  for (uint32_t i = 0; list && i < list->count; i++)
    if (const XNode *n = xnode_at(list, i, XNODE_VALUE)) return n;
  return nullptr;
}

const XNodeList *list_of(const XNode *root) {
  return root->kind == XNODE_LIST ? &root->list : nullptr;
}

// Up to the first eight bytes of a key identifier, two digits each.
xrc key_id(const XBlob *id, char **out) {
  char hex[17] = "";
  for (uint32_t i = 0; i < id->length && i < 8; i++)
    std::snprintf(hex + 2 * i, 3, "%02X", id->data[i]);
  return format_text(out, "%s", hex);
}

xrc distribution_point(const XNodeList *l, char **out) {
  const XNode *full = xnode_find(l, "fullname", XNODE_LIST);
  const XNode *name = full ? first_value(&full->list) : nullptr;
  ENSURE(name, XRC_BAD_ENCODING);
  return format_text(out, "%s", text_of(name));
}

// The policy's CPS and the first value of its user notice, by label, in
// whichever order they stand; each empty when absent.
xrc policy(const XNodeList *l, char **out) {
  const XNode *p = xnode_at(l, 0, XNODE_LIST);
  ENSURE(p, XRC_BAD_ENCODING);
  const XNode *cps = xnode_find(&p->list, "CPS", XNODE_VALUE);
  const XNode *notice = xnode_find(&p->list, "UserNotice", XNODE_LIST);
  const XNode *text = notice ? first_value(&notice->list) : nullptr;
  return format_text(out, "%s\n%s\n%s\n", p->label, text_of(cps), text_of(text));
}

xrc access_location(const XNodeList *l, char **out) {
  const XNode *a = xnode_at(l, 0, XNODE_LIST);
  const XNode *where = a ? xnode_at(&a->list, 0, XNODE_VALUE) : nullptr;
  ENSURE(where, XRC_BAD_ENCODING);
  return format_text(out, "%s", text_of(where));
}

// "1" or "0" for the CA flag, then the path length's content bytes each as
// "%X" (bytes 01 00 give "10"), "0" without a path length.
xrc basic_constraints(const XNodeList *l, char **out) {
  const XNode *ca = xnode_find(l, "CA", XNODE_VALUE);
  ENSURE(ca, XRC_BAD_ENCODING);
  bool is_ca = false;
  for (uint32_t i = 0; i < ca->value.length; i++) is_ca = is_ca || ca->value.data[i] != 0;
  const XNode *path = xnode_find(l, "PATHLEN", XNODE_VALUE);
  char len[9] = "0";
  if (path) {
    len[0] = 0;
    uint32_t n = path->value.length;
    for (uint32_t i = 0; n >= 1 && n <= 4 && i < n; i++)
      std::snprintf(len + std::strlen(len), sizeof(len) - std::strlen(len), "%X",
                    path->value.data[i]);
  }
  return format_text(out, "%s\n%s\n", is_ca ? "1" : "0", len);
}

xrc render(int32_t which, const XNode *root, char **out) {
  const XNodeList *l = list_of(root);
  switch (which) {
    case 1:
      return l ? distribution_point(l, out) : XRC_BAD_ENCODING;
    case 2:
      return l ? policy(l, out) : XRC_BAD_ENCODING;
    case 3:
      return l ? access_location(l, out) : XRC_BAD_ENCODING;
    case 4: {
      const XNode *id = xnode_find(l, "keyid", XNODE_VALUE);
      return id ? key_id(&id->value, out) : XRC_BAD_ENCODING;
    }
    case 5:
      return root->kind == XNODE_VALUE ? key_id(&root->value, out) : XRC_BAD_ENCODING;
    case 6:
      return l ? basic_constraints(l, out) : XRC_BAD_ENCODING;
    default: {
      const XNode *name = first_value(l);
      return name ? format_text(out, "%s", text_of(name)) : XRC_BAD_ENCODING;
    }
  }
}

}  // namespace

xrc zmxCryptCertGetExtension(XHandle *cert, int32_t which, char **out) {
  ENSURE(out && which >= 1 && which <= 8, XRC_BAD_ARG);
  *out = nullptr;
  if (which == 7) {
    uint32_t mask = 0;
    TRY(zmxCryptCertGetKeyUsages(cert, &mask));
    return format_text(out, "%i", static_cast<int>(mask));
  }
  XNode root;
  TRY(zmxCryptCertGetExtensionTree(cert, kNames[which], &root, nullptr));
  xrc rc = render(which, &root, out);
  zmxCryptFreeNode(&root);
  if (rc != XRC_OK) {
    zmxCryptFree(*out);
    *out = nullptr;
  }
  return rc;
}
