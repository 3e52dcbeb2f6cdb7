// Criteria text ("key=value" lines) and serial lists against a certificate
// whose subject and serial number come from the input's first line.
//
// First byte: bit 0 takes the text as a serial list instead of criteria.
// Then a subject (name text, up to the first 0x01) and a serial number
// (hexadecimal, up to the next 0x01); the rest is the text.
#include <string>

#include "pki/certs.h"
#include "pki/criteria.h"
#include "tests/fuzz/fuzz_util.h"

using kvfuzz::check;

namespace {

// Falls back to a fixed subject and serial where the input gives none.
XHandle *make_cert(const std::string &subject, const std::string &serial) {
  XHandle *cert = nullptr;
  check(zmxCryptCertificateCreate(&cert) == XRC_OK);
  if (zmxCryptCertSetSubject(cert, subject.c_str()) != XRC_OK)
    check(zmxCryptCertSetSubject(cert, "C=TW\nO=Kestrova\nCN=Alice Smith\nE=alice@x.tw") == XRC_OK);
  if (zmxCryptCertSetSerialNumber(cert, serial.c_str()) != XRC_OK)
    check(zmxCryptCertSetSerialNumber(cert, "1F") == XRC_OK);
  return cert;
}

}  // namespace

void fuzz_one(kvfuzz::Input in) {
  uint8_t sel = in.byte();
  std::string subject = in.field(1);
  std::string serial = in.field(1);
  std::string text = in.rest();
  XHandle *h = make_cert(subject, serial);
  const X509 *x = static_cast<const X509 *>(h->object);
  if (sel & 1) {
    int r = mod_serial_in_list(x, text.c_str());
    check(r == 0 || r == 1);
    // The serial's own bytes in hexadecimal are in any list that adds them.
    XBlob b = {0, nullptr};
    check(zmxCryptCertGetSerialNumber(h, &b) == XRC_OK);
    static const char kDigits[] = "0123456789ABCDEF";
    std::string own;
    for (uint32_t i = 0; i < b.length; i++)
      own += kDigits[b.data[i] >> 4], own += kDigits[b.data[i] & 15];
    zmxCryptFreeBlob(&b);
    if (!own.empty()) check(mod_serial_in_list(x, (text + ";" + own).c_str()) == 0);
  } else {
    int r = mod_cert_match_criteria(x, text.c_str(), 0);
    check(r >= -1 && r <= 1);
  }
  zmxCryptFreeHandle(h);
}
