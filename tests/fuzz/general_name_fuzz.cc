// General names from "type=value" items (TAB between items), alone and as
// the alternative-name and distribution-point extensions built from them.
//
// First byte: bit 0 also sets the text as subjectAltName, bit 1 as
// crlDistributionPoints, bit 2 as the issuer of an authority key identifier.
#include <openssl/x509v3.h>

#include <cstring>
#include <string>

#include "pki/certs.h"
#include "pki/names.h"
#include "tests/fuzz/fuzz_util.h"

using kvfuzz::check;

namespace {

// The names encode, and decode back to the same DER.
void encodes(const GENERAL_NAMES *list) {
  unsigned char *der = nullptr;
  int n = i2d_GENERAL_NAMES(list, &der);
  check(n > 0);
  const unsigned char *p = der;
  GENERAL_NAMES *back = d2i_GENERAL_NAMES(nullptr, &p, n);
  check(back != nullptr && p == der + n);
  unsigned char *again = nullptr;
  check(i2d_GENERAL_NAMES(back, &again) == n && std::memcmp(again, der, n) == 0);
  OPENSSL_free(again);
  GENERAL_NAMES_free(back);
  OPENSSL_free(der);
}

// A setter on a new certificate; OK exactly when the names parse.
void set_on_cert(const char *name, const std::string &text, bool parsed, uint32_t critical) {
  XHandle *cert = nullptr;
  check(zmxCryptCertificateCreate(&cert) == XRC_OK);
  xrc rc = zmxCryptCertSetExtensionText(cert, name, text.c_str(), critical);
  check(rc == (parsed ? XRC_OK : XRC_BAD_ENCODING));
  zmxCryptFreeHandle(cert);
}

void aki_issuer(const std::string &text, bool parsed) {
  XHandle *cert = nullptr;
  check(zmxCryptCertificateCreate(&cert) == XRC_OK);
  XAuthorityKeyIdValue v = {nullptr, text.c_str(), nullptr};
  xrc rc = zmxCryptCertSetExtension(cert, "authorityKeyIdentifier", &v, 0);
  check(rc == (parsed ? XRC_OK : XRC_BAD_ENCODING));
  zmxCryptFreeHandle(cert);
}

}  // namespace

void fuzz_one(kvfuzz::Input in) {
  uint8_t sel = in.byte();
  std::string text = in.rest();
  GENERAL_NAMES *list = mod_text_to_GENERAL_NAMES(text.c_str());
  if (list) encodes(list);
  bool parsed = list != nullptr;
  GENERAL_NAMES_free(list);
  if (sel & 1) set_on_cert("subjectAltName", text, parsed, sel & 0x80);
  if (sel & 2) set_on_cert("crlDistributionPoints", text, parsed, sel & 0x80);
  if (sel & 4) aki_issuer(text, parsed);
}
