// Times as text: the validity setters and the 19-character rendering of
// time strings as they come in decoded certificates and CRLs.
//
// First byte, low two bits: 0 the validity setter, 1 the UTCTime setter,
// 2 and 3 render the rest as the content of a UTCTime or GeneralizedTime.
#include <openssl/asn1.h>
#include <openssl/crypto.h>

#include <cstring>
#include <string>

#include "pki/certs.h"
#include "pki/names.h"
#include "tests/fuzz/fuzz_util.h"

using kvfuzz::check;

namespace {

// Rendering of a time that a setter stored: always possible, in UTC.
std::string shown(const ASN1_TIME *t) {
  char out[20];
  check(zmCryptTimeToText(t, 0, out) == XRC_OK);
  check(std::strlen(out) == 19 && std::strcmp(out + 14, "+0000") == 0);
  return out;
}

void set(const std::string &text, bool utc_only) {
  ASN1_TIME *t = ASN1_TIME_new();
  check(t != nullptr);
  xrc rc =
      utc_only ? zmxCryptSetUTCTimeText(t, text.c_str()) : zmxCryptSetTimeText(t, text.c_str());
  check(rc == XRC_OK || rc == XRC_BAD_ENCODING);
  if (rc == XRC_OK) {
    std::string first = shown(t);
    // The rendering is itself accepted, and names the same instant.
    ASN1_TIME *again = ASN1_TIME_new();
    check(zmxCryptSetTimeText(again, first.c_str()) == XRC_OK);
    check(shown(again) == first);
    check(ASN1_TIME_compare(t, again) == 0);
    ASN1_TIME_free(again);
  }
  ASN1_TIME_free(t);
  if (utc_only) return;
  // The certificate setters take the same text.
  XHandle *cert = nullptr;
  check(zmxCryptCertificateCreate(&cert) == XRC_OK);
  check(zmxCryptCertSetNotBefore(cert, text.c_str()) == rc);
  check(zmxCryptCertSetNotAfter(cert, text.c_str()) == rc);
  char out[20];
  if (rc == XRC_OK) check(zmxCryptCertGetNotAfter(cert, 0, out) == XRC_OK);
  zmxCryptFreeHandle(cert);
}

void render(const std::vector<uint8_t> &content, int type) {
  ASN1_TIME *t = ASN1_TIME_new();
  check(t != nullptr);
  // An exact-size copy without the NUL that ASN1_STRING_set adds: the
  // reader must stay within the string's length.
  auto *buf = static_cast<unsigned char *>(OPENSSL_malloc(content.empty() ? 1 : content.size()));
  check(buf != nullptr);
  if (!content.empty()) std::memcpy(buf, content.data(), content.size());
  ASN1_STRING *s = t;
  ASN1_STRING_set0(s, buf, static_cast<int>(content.size()));
  s->type = type;
  char out[20];
  std::memset(out, 'x', sizeof(out));
  xrc rc = zmCryptTimeToText(t, 0, out);
  check(rc == XRC_OK || rc == XRC_BAD_ENCODING);
  if (rc == XRC_OK) check(std::strlen(out) == 19);
  ASN1_TIME_free(t);
}

}  // namespace

void fuzz_one(kvfuzz::Input in) {
  switch (in.byte() & 3) {
    case 0:
      set(in.rest(), false);
      break;
    case 1:
      set(in.rest(), true);
      break;
    case 2:
      render(in.take(in.n), V_ASN1_UTCTIME);
      break;
    default:
      render(in.take(in.n), V_ASN1_GENERALIZEDTIME);
      break;
  }
}
