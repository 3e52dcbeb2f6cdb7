// Certificate stores loaded from PEM text ("CERTIFICATE" and "X509 CRL"
// blocks, each CRL checked against its issuer in the store), then used to
// find issuers and check chains of the certificates they hold.
//
// First byte: bit 0 passes the certificate text, bit 1 the CRL text, bit 2
// checks CRLs in the chain check. Then the certificate text up to 0x01, and
// the CRL text.
#include <string>

#include "pki/certs.h"
#include "pki/store.h"
#include "pki/textcodec.h"
#include "tests/fuzz/fuzz_util.h"

using kvfuzz::check;

namespace {

// The first certificate block of the text, decoded on its own.
XHandle *first_cert(const std::string &text) {
  size_t end = text.find("-----END CERTIFICATE-----");
  if (end == std::string::npos) return nullptr;
  std::string block = text.substr(0, end + 25);
  XHandle *h = nullptr;
  if (zmxCryptDecodeObject(&h, XH_CERT, reinterpret_cast<const uint8_t *>(block.data()),
                           static_cast<uint32_t>(block.size()), XFMT_TEXT_IN, nullptr) != XRC_OK)
    return nullptr;
  return h;
}

}  // namespace

void fuzz_one(kvfuzz::Input in) {
  uint8_t sel = in.byte();
  std::string certs = in.field(1);
  std::string crls = in.rest();
  XHandle *store = nullptr;
  xrc rc = zmxCryptLoadStore(&store, sel & 1 ? certs.c_str() : nullptr,
                             sel & 2 ? crls.c_str() : nullptr);
  check((rc == XRC_OK) == (store != nullptr));
  if (!store) return;
  if (XHandle *cert = first_cert(certs)) {
    XHandle *issuer = nullptr;
    if (zmxCryptStoreFindIssuer(cert, store, &issuer) == XRC_OK) zmxCryptFreeHandle(issuer);
    uint32_t flags = sel & 4 ? XVERIFY_CRL : 0;
    (void)zmxCryptVerifyCertChain(cert, store, flags, 0);
    zmxCryptFreeHandle(cert);
  }
  zmxCryptFreeHandle(store);
}
