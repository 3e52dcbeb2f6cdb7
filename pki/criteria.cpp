// Criteria text on a certificate: subject attribute values and serial lists.
#include <cstring>

#include "pki/criteria.h"
#include "pki/kv_text.h"
#include "pki/names.h"
#include "pki/textcodec.h"

namespace {

constexpr int kMet = 0, kNotMet = 1, kMalformed = -1;
constexpr int32_t kMaxSerialBytes = 1024;

// An item that is empty, too long or not decodable counts as no match, not as malformed criteria.
// The decoded bytes must equal the serial's in number and value, so 000A1B (3 bytes) doesn't match
// a serial stored as 0A 1B.
bool serial_matches(const ASN1_INTEGER *serial, xtext item) {
  item = xtext_trim(item, xtext_isspace);
  if (item.n == 0 || item.n > 2 * static_cast<size_t>(kMaxSerialBytes)) return false;
  uint8_t bytes[kMaxSerialBytes];
  int32_t n = zmxCryptHexToBytes(item.p, static_cast<int32_t>(item.n), bytes, kMaxSerialBytes);
  if (n <= 0) return false;
  return ASN1_STRING_length(serial) == n &&
         std::memcmp(ASN1_STRING_get0_data(serial), bytes, static_cast<size_t>(n)) == 0;
}

// A subject may carry the same attribute several times, such as two OU entries; one equal value is
// enough. Bytes are compared as stored, so case and string encoding matter.
bool subject_has(const X509 *cert, int nid, xtext value) {
  const X509_NAME *subject = X509_get_subject_name(cert);
  for (int i = X509_NAME_get_index_by_NID(subject, nid, -1); i >= 0;
       i = X509_NAME_get_index_by_NID(subject, nid, i)) {
    const ASN1_STRING *v = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i));
    if (static_cast<size_t>(ASN1_STRING_length(v)) == value.n &&
        (value.n == 0 || std::memcmp(ASN1_STRING_get0_data(v), value.p, value.n) == 0))
      return true;
  }
  return false;
}

int match_line(const X509 *cert, xtext line) {
  char k[kMaxTextLine], v[kMaxTextLine];
  if (!xtext_item(line, kMaxTextLine, xtext_isspace, k, v)) return kMalformed;
  // Both serial keys are handled before the attribute lookup and share one list search, with "SN!"
  // swapping the result.
  if (std::strcmp(k, "SN") == 0) return mod_serial_in_list(cert, v) == 0 ? kMet : kNotMet;
  if (std::strcmp(k, "SN!") == 0) return mod_serial_in_list(cert, v) == 0 ? kNotMet : kMet;
  int nid = zmx_attr_nid(k);
  if (nid == NID_undef) return kMalformed;
  return subject_has(cert, nid, xtext_of(v)) ? kMet : kNotMet;
}

}  // namespace

int mod_serial_in_list(const X509 *cert, const char *list) {
  if (!cert) return kNotMet;
  const ASN1_INTEGER *serial = X509_get0_serialNumber(cert);
  xtext rest = xtext_of(list), item;
  while (xtext_next(&rest, ';', &item))
    if (serial_matches(serial, item)) return kMet;
  return kNotMet;
}

int mod_cert_match_criteria(const X509 *cert, const char *criteria, int) {
  if (!cert) return kNotMet;
  xtext rest = xtext_of(criteria), line;
  // Lines are joined by AND, and the first one not met decides the result. A malformed line is
  // therefore reported only when the lines before it are met.
  while (xtext_next(&rest, '\n', &line)) {
    int r = match_line(cert, line);
    if (r != kMet) return r;
  }
  return kMet;
}
