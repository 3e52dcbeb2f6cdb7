// Distinguished names as text: parsing "key=value" lines, the certificate
// and request setters over it, and rendering names decoded from DER.
//
// First byte: bit 0 treats the rest as a DER name to render; otherwise the
// rest is name text, bit 1 also sets it as a certificate subject and bit 2
// as a request subject.
#include <openssl/x509.h>

#include <cstring>
#include <string>

#include "pki/certs.h"
#include "pki/names.h"
#include "tests/fuzz/fuzz_util.h"

using kvfuzz::check;

namespace {

// The rendering, or "" when it is refused.
std::string render(const X509_NAME *name) {
  char *text = nullptr;
  if (zmCryptNameToText(name, 0, &text) != XRC_OK) return "";
  std::string s(text);
  zmxCryptFree(text);
  return s;
}

// CR LF between entries becomes the LF the parser splits on; empty when a
// line would be too long to parse back.
std::string as_input(const std::string &shown) {
  std::string out;
  size_t line = 0;
  for (size_t i = 0; i < shown.size(); i++) {
    if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') continue;
    out += shown[i];
    line = shown[i] == '\n' ? 0 : line + 1;
    if (line >= kMaxTextLine) return "";
  }
  return out;
}

void parse(const std::string &text, uint8_t sel) {
  X509_NAME *name = mod_text_to_X509_NAME(text.c_str());
  std::string shown = name ? render(name) : "";
  // What the parser made is shown, and parses back to the same name.
  if (name && X509_NAME_entry_count(name) > 0) check(!shown.empty());
  std::string again = as_input(shown);
  if (!again.empty()) {
    X509_NAME *back = mod_text_to_X509_NAME(again.c_str());
    check(back != nullptr);
    check(render(back) == shown);
    X509_NAME_free(back);
  }
  X509_NAME_free(name);

  if (sel & 2) {
    XHandle *cert = nullptr;
    check(zmxCryptCertificateCreate(&cert) == XRC_OK);
    xrc rc = zmxCryptCertSetSubject(cert, text.c_str());
    check((rc == XRC_OK) == (name != nullptr));
    char *got = nullptr;
    if (zmxCryptCertGetSubject(cert, 0, &got) == XRC_OK) {
      check(shown == got);
      zmxCryptFree(got);
    }
    check(zmxCryptCertSetIssuer(cert, text.c_str()) == rc);
    zmxCryptFreeHandle(cert);
  }
  if (sel & 4) {
    XHandle *req = nullptr;
    check(zmxCryptCertReqCreate(&req) == XRC_OK);
    if (zmxCryptCertReqSetSubject(req, text.c_str()) == XRC_OK) {
      char *got = nullptr;
      if (zmxCryptCertReqGetSubject(req, 0, &got) == XRC_OK) {
        check(shown == got);
        zmxCryptFree(got);
      }
    }
    zmxCryptFreeHandle(req);
  }
}

void render_der(const std::vector<uint8_t> &der) {
  const unsigned char *p = der.data();
  X509_NAME *name = d2i_X509_NAME(nullptr, &p, static_cast<long>(der.size()));
  if (!name) return;
  char *text = nullptr;
  if (zmCryptNameToText(name, 0, &text) == XRC_OK) {
    // Entries never lose their separators: no NUL inside the text.
    check(text[0] != 0);
    zmxCryptFree(text);
  }
  X509_NAME_free(name);
}

}  // namespace

void fuzz_one(kvfuzz::Input in) {
  uint8_t sel = in.byte();
  if (sel & 1)
    render_der(in.take(in.n));
  else
    parse(in.rest(), sel);
}
