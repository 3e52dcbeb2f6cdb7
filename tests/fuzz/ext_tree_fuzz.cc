// Extension trees and their texts over decoded certificates and CRLs. The
// first input byte picks the object: even a certificate, odd a CRL; the rest
// is its DER.
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pki/crl.h"
#include "pki/ext_tree.h"
#include "tests/fuzz/fuzz_util.h"

using kvfuzz::check;

namespace {

const char *const kNames[] = {"basicConstraints",
                              "keyUsage",
                              "extendedKeyUsage",
                              "subjectKeyIdentifier",
                              "authorityKeyIdentifier",
                              "subjectAltName",
                              "issuerAltName",
                              "crlDistributionPoints",
                              "certificatePolicies",
                              "authorityInfoAccess",
                              "nsCertType",
                              "crlNumber",
                              "2.5.29.36",
                              "1.2.3.4"};

// What every tree must hold: labels on every node, values NUL-terminated
// with data only when not empty, and no more depth than the converters make.
void walk(const XNode &n, int depth) {
  check(depth <= 6);
  check(n.label != nullptr);
  if (n.kind == XNODE_VALUE) {
    check((n.value.data == nullptr) == (n.value.length == 0));
    if (n.value.data) check(n.value.data[n.value.length] == 0);
    return;
  }
  check(n.kind == XNODE_LIST);
  check(n.list.count == 0 || n.list.items != nullptr);
  for (uint32_t i = 0; i < n.list.count; i++) walk(n.list.items[i], depth + 1);
}

void tree_checked(xrc rc, XNode *root) {
  if (rc != XRC_OK) {
    check(root->label == nullptr);  // nothing left behind on failure
    return;
  }
  walk(*root, 0);
  zmxCryptFreeNode(root);
}

void certificate(XHandle *h) {
  X509 *x = static_cast<X509 *>(h->object);
  for (const char *name : kNames) {
    XNode root;
    uint32_t critical = 7;
    xrc rc = zmxCryptCertGetExtensionTree(h, name, &root, &critical);
    check(rc != XRC_OK || critical <= 1);
    tree_checked(rc, &root);
  }
  for (int i = 0; i < X509_get_ext_count(x); i++) {
    XNode root;
    tree_checked(zmCryptExtensionToNodes(X509_get_ext(x, i), &root, nullptr), &root);
  }
  for (int which = 0; which <= 9; which++) {
    char *text = nullptr;
    xrc rc = zmxCryptCertGetExtension(h, which, &text);
    check((rc == XRC_OK) == (text != nullptr));
    if (text) check(std::strlen(text) < 1u << 20);
    zmxCryptFree(text);
  }
}

void crl(XHandle *h) {
  X509_CRL *c = static_cast<X509_CRL *>(h->object);
  for (const char *name : kNames) {
    XNode root;
    tree_checked(zmxCryptCRLGetExtensionTree(h, name, &root, nullptr), &root);
  }
  for (int i = 0; i < X509_CRL_get_ext_count(c); i++) {
    XNode root;
    tree_checked(zmCryptExtensionToNodes(X509_CRL_get_ext(c, i), &root, nullptr), &root);
  }
}

}  // namespace

void fuzz_one(kvfuzz::Input in) {
  if (in.n == 0) return;
  bool is_crl = in.byte() & 1;
  XHandle *h = nullptr;
  if (zmxCryptDecodeObject(&h, is_crl ? XH_CRL : XH_CERT, in.p, static_cast<uint32_t>(in.n), 0,
                           nullptr) == XRC_OK) {
    if (is_crl)
      crl(h);
    else
      certificate(h);
  }
  zmxCryptFreeHandle(h);
}
