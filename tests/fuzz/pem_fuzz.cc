// PEM armour, Base64 and hexadecimal text. The first input byte picks the
// label list and the capacity of a caller buffer; the rest is the text.
#include <cstring>

#include "pki/textcodec.h"
#include "tests/fuzz/fuzz_util.h"

using kvfuzz::check;

namespace {

const char *const kLists[] = {
    nullptr, "", "CERTIFICATE;X509 CERTIFICATE", "X509 CRL", "RSA PRIVATE KEY;DSA PRIVATE KEY;",
    "A;;B"};

void pem(const char *text, uint32_t n, uint8_t sel) {
  const char *labels = kLists[sel % (sizeof(kLists) / sizeof(kLists[0]))];
  // Allocated output: never more than the Base64 bound of the text.
  XBlob out = {0, nullptr};
  xrc rc = zmxCryptPEMDecode(text, n, &out, labels);
  if (rc == XRC_OK) {
    check(out.length <= 3 * (n / 4) + 3);
    // What came out encodes and decodes back to the same bytes.
    XBlob armour = {0, nullptr};
    check(zmxCryptPEMEncode(out.data, out.length, &armour, "X") == XRC_OK);
    // The same armour into caller buffers: one short, then exact.
    std::vector<uint8_t> shortBuf(armour.length - 1), exact(armour.length);
    XBlob b = {armour.length - 1, shortBuf.data()};
    check(zmxCryptPEMEncode(out.data, out.length, &b, "X") == XRC_BUFFER_TOO_SMALL);
    check(b.length == armour.length);
    b = {armour.length, exact.data()};
    check(zmxCryptPEMEncode(out.data, out.length, &b, "X") == XRC_OK);
    check(std::memcmp(exact.data(), armour.data, armour.length) == 0);
    XBlob back = {0, nullptr};
    check(zmxCryptPEMDecode(reinterpret_cast<char *>(armour.data), armour.length, &back, "X") ==
          XRC_OK);
    check(back.length == out.length &&
          (out.length == 0 || std::memcmp(back.data, out.data, out.length) == 0));
    zmxCryptFreeBlob(&back);
    zmxCryptFreeBlob(&armour);
  }
  // A caller buffer of a capacity taken from the input: never overrun, and
  // what fits is what the allocated form gave.
  uint32_t cap = sel % 65;
  std::vector<uint8_t> small(cap ? cap : 1);
  XBlob fixed = {cap, small.data()};
  xrc rc2 = zmxCryptPEMDecode(text, n, &fixed, labels);
  check(fixed.data == small.data());
  if (rc2 == XRC_OK)
    check(rc == XRC_OK && fixed.length == out.length &&
          (out.length == 0 || std::memcmp(small.data(), out.data, out.length) == 0));
  if (rc2 == XRC_BUFFER_TOO_SMALL) check(fixed.length > cap);
  zmxCryptFreeBlob(&out);
}

void base64(const char *text, int32_t n) {
  uint8_t *b64 = nullptr;
  int32_t len = 0;
  if (zmxCryptBase64Decode(text, n, &b64, &len) != XRC_OK) return;
  uint8_t *enc = nullptr;
  int32_t elen = 0;
  check(zmxCryptBase64Encode(b64, len, &enc, &elen) == XRC_OK);
  uint8_t *back = nullptr;
  int32_t blen = 0;
  check(zmxCryptBase64Decode(reinterpret_cast<char *>(enc), elen, &back, &blen) == XRC_OK);
  check(blen == len && (len == 0 || std::memcmp(back, b64, static_cast<size_t>(len)) == 0));
  zmxCryptFree(back);
  zmxCryptFree(enc);
  zmxCryptFree(b64);
}

void hex(const char *text, int32_t n, uint8_t sel) {
  uint8_t *bytes = nullptr;
  uint32_t len = 0;
  if (zmxCryptHexDecode(text, n, &bytes, &len) == XRC_OK) {
    check(len == static_cast<uint32_t>(n) / 2);
    zmxCryptFree(bytes);
  }
  std::vector<uint8_t> out(sel % 33);
  int32_t k = zmxCryptHexToBytes(text, n, out.empty() ? nullptr : out.data(),
                                 static_cast<int32_t>(out.size()));
  check(k >= -2 && k <= static_cast<int32_t>(out.size()));
}

}  // namespace

void fuzz_one(kvfuzz::Input in) {
  uint8_t sel = in.byte();
  // The text in a buffer of its own size (no NUL), so that any over-read shows.
  std::vector<uint8_t> bytes = in.take(in.n);
  std::vector<char> text(bytes.begin(), bytes.end());
  const char *t = text.empty() ? nullptr : text.data();
  auto n = static_cast<uint32_t>(text.size());
  pem(t, n, sel);
  base64(t, static_cast<int32_t>(n));
  hex(t, static_cast<int32_t>(n), sel);
}
