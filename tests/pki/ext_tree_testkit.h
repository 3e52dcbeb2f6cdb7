// Extension trees in a compact text for assertions, and certificates whose
// extensions come from sections of an openssl configuration.
#pragma once
#include "cert_testkit.h"

#include <string>

#include "pki/ext_tree.h"

namespace kvtree {

// value node: label=text when every byte is printable ASCII, else label=#hex;
// list node: label{child,child}.
inline std::string dump(const XNode &n) {
  std::string s = n.label ? n.label : "(null)";
  if (n.kind == XNODE_LIST) {
    s += "{";
    for (uint32_t i = 0; i < n.list.count; i++) s += (i ? "," : "") + dump(n.list.items[i]);
    return s + "}";
  }
  bool printable = n.value.length > 0;
  for (uint32_t i = 0; i < n.value.length; i++)
    printable = printable && n.value.data[i] >= 0x20 && n.value.data[i] < 0x7f;
  if (printable)
    return s + "=" + std::string(reinterpret_cast<char *>(n.value.data), n.value.length);
  return s + "=#" + kvkeys::hex(n.value.data, n.value.length);
}

// The named extension's tree as text, or "rc=<code>".
inline std::string cert_tree(XHandle *cert, const char *name, uint32_t *critical = nullptr) {
  XNode root;
  xrc rc = zmxCryptCertGetExtensionTree(cert, name, &root, critical);
  if (rc != XRC_OK) return "rc=" + std::to_string(rc);
  std::string s = dump(root);
  zmxCryptFreeNode(&root);
  return s;
}

// The renderer's text, or "rc=<code>".
inline std::string rendered(XHandle *cert, int which) {
  char *text = nullptr;
  xrc rc = zmxCryptCertGetExtension(cert, which, &text);
  if (rc != XRC_OK) return "rc=" + std::to_string(rc);
  return kvcert::take_text(text);
}

// Self-signed certificates made by `openssl req -x509` with one key; each
// takes its extensions from one section of the configuration text cnf.
struct Maker {
  const kvtest::TempDir &dir;
  std::string cnf, key;
  Maker(const kvtest::TempDir &d, const std::string &sections) : dir(d) {
    cnf = dir.file("ext.cnf");
    key = dir.file("ext.key");
    kvtest::write_file(cnf, "[req]\ndistinguished_name=dn\nprompt=no\n[dn]\nCN=Extension Tests\n" +
                                sections);
    kvtest::must_run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + key +
                     " 2>&1");
  }
  kvtest::bytes der(const std::string &section) {
    std::string out = dir.file(section + ".der");
    kvtest::must_run("openssl req -x509 -config " + cnf + " -extensions " + section + " -key " +
                     key + " -days 30 -outform DER -out " + out + " 2>&1");
    return kvtest::read_file(out);
  }
  XHandle *cert(const std::string &section) { return kvcert::cert_handle(der(section)); }
};

}  // namespace kvtree
