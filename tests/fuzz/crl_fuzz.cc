// CRL decoding, the entry reader and the revoked-entry search. Input: one
// byte n, then n (modulo 65) bytes of a serial to look up, then the CRL's
// DER. Every entry must be found by its own serial before and after
// sorting, and the search by halves (with and without the handle's index)
// must agree with a scan of the list.
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pki/crl.h"
#include "tests/fuzz/fuzz_util.h"

using kvfuzz::check;

namespace {

struct Found {
  xrc rc;
  uint32_t reason;
  uint8_t serial[64];
  uint32_t n;
};

// Looks the serial up by hexadecimal text through the handle (its index when
// sorted), or by INTEGER on the bare CRL.
Found by_hex(XHandle *h, const uint8_t *serial, uint32_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  char hex[2 * 64 + 1];
  for (uint32_t i = 0; i < n; i++) {
    hex[2 * i] = kDigits[serial[i] >> 4];
    hex[2 * i + 1] = kDigits[serial[i] & 15];
  }
  hex[2 * n] = 0;
  Found f = {};
  char date[kCrlDateText];
  XBlob out = {sizeof(f.serial), f.serial};
  f.rc = zmxCryptCRLFindRevokedSerial(h, hex, date, &f.reason, &out);
  f.n = f.reason ? out.length : 0;
  if (f.rc == XRC_OK && f.reason == 0) check(date[0] == 0);
  return f;
}

Found by_integer(X509_CRL *crl, const ASN1_INTEGER *serial) {
  Found f = {};
  char date[kCrlDateText];
  XBlob out = {sizeof(f.serial), f.serial};
  f.rc = zmxCryptCRLFindRevoked(crl, serial, date, &f.reason, &out);
  f.n = f.reason ? out.length : 0;
  return f;
}

bool same(const Found &a, const Found &b) {
  if (a.rc != b.rc || (a.reason != 0) != (b.reason != 0) || a.n != b.n) return false;
  return a.n == 0 || std::memcmp(a.serial, b.serial, a.n) == 0;
}

// The serial is in the list (its entry's date may be unreadable).
bool listed(const Found &f) { return f.rc == XRC_BAD_ENCODING || f.reason != 0; }

// Every entry: read by index, found by its serial through every path.
void entries(XHandle *h, X509_CRL *crl) {
  uint32_t count = 0;
  check(zmxCryptCRLRevokedCount(h, &count) == XRC_OK);
  char date[kCrlDateText];
  uint32_t reason = 0;
  for (uint32_t i = 0; i < count && i < 256; i++) {
    uint8_t buf[64];
    XBlob serial = {sizeof(buf), buf};
    xrc rc = zmxCryptCRLGetRevokedInfo(h, i, &serial, date, &reason);
    if (rc != XRC_OK) continue;  // a date or serial the readers refuse
    check(reason >= 5020 ? reason <= 5028 && reason != 5027 : reason == 5001);
    const ASN1_INTEGER *s =
        X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(X509_CRL_get_REVOKED(crl), i));
    // Found (another entry of the same serial may come first, and its date
    // may be one the reader refuses).
    Found plain = by_integer(crl, s);
    check(plain.rc == XRC_BAD_ENCODING || (plain.rc == XRC_OK && plain.reason != 0));
    if (ASN1_STRING_type(s) == V_ASN1_INTEGER) check(same(plain, by_hex(h, buf, serial.length)));
  }
  check(zmxCryptCRLGetRevokedInfo(h, count, nullptr, date, &reason) == XRC_BAD_ARG);
  uint8_t buf[4];
  XBlob serial = {sizeof(buf), buf};
  check(zmxCryptCRLGetRevokedInfo(h, count, &serial, date, &reason) == XRC_GENERAL);
}

}  // namespace

void fuzz_one(kvfuzz::Input in) {
  if (in.n == 0) return;
  uint32_t n = in.byte() % 65;
  if (in.n < n) return;
  std::vector<uint8_t> wanted = in.take(n);
  XHandle *h = nullptr;
  if (zmxCryptDecodeObject(&h, XH_CRL, in.p, static_cast<uint32_t>(in.n), 0, nullptr) != XRC_OK)
    return;
  X509_CRL *crl = static_cast<X509_CRL *>(h->object);
  char *issuer = nullptr;
  if (zmxCryptCRLGetIssuer(h, 0, &issuer) == XRC_OK) check(issuer != nullptr);
  zmxCryptFree(issuer);
  char date[kCrlDateText];
  (void)zmxCryptCRLGetLastUpdate(h, 0, date);
  (void)zmxCryptCRLGetNextUpdate(h, 0, date);

  ASN1_INTEGER *want = ASN1_INTEGER_new();
  const uint8_t *p = wanted.data();
  while (n > 1 && p[0] == 0) p++, n--;  // the hexadecimal form is minimal
  ASN1_STRING_set(want, p, static_cast<int>(n));
  entries(h, crl);
  Found scanned = by_integer(crl, want);
  check(same(scanned, by_hex(h, p, n)));
  check(zmxCryptCRLSortRevoked(h) == XRC_OK);
  entries(h, crl);
  // Sorted: the index and the plain search by halves land on the same entry;
  // the scan may have met another entry of the same serial first.
  Found halves = by_integer(crl, want);
  check(same(halves, by_hex(h, p, n)));
  check(listed(halves) == listed(scanned));
  ASN1_INTEGER_free(want);
  zmxCryptFreeHandle(h);
}
