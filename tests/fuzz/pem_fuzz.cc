// Fuzz target for the PEM and Base64 decoders (not part of ctest). Build and
// run from the source tree:
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     tests/fuzz/pem_fuzz.cc pki/base64.cpp pki/pem.cpp pki/hex.cpp \
//     platform/xmem.cpp -lcrypto -o /tmp/pem_fuzz
//   /tmp/pem_fuzz -max_total_time=60 tests/fuzz/corpus/pem
// The first input byte picks the label list and the output buffer kind.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pki/textcodec.h"

namespace {

const char *const kLists[] = {
    nullptr, "", "CERTIFICATE;X509 CERTIFICATE", "X509 CRL", "RSA PRIVATE KEY;DSA PRIVATE KEY;",
    "A;;B"};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  uint8_t sel = data[0];
  const char *text = reinterpret_cast<const char *>(data + 1);
  uint32_t n = static_cast<uint32_t>(size - 1);
  const char *labels = kLists[sel % (sizeof(kLists) / sizeof(kLists[0]))];

  // Allocated output: never more than the Base64 bound of the text.
  XBlob out = {0, nullptr};
  xrc rc = zmxCryptPEMDecode(text, n, &out, labels);
  if (rc == XRC_OK) {
    check(out.length <= 3 * (n / 4) + 3);
    // What came out encodes and decodes back to the same bytes.
    XBlob pem = {0, nullptr};
    check(zmxCryptPEMEncode(out.data, out.length, &pem, "X") == XRC_OK);
    XBlob back = {0, nullptr};
    check(zmxCryptPEMDecode(reinterpret_cast<char *>(pem.data), pem.length, &back, "X") == XRC_OK);
    check(back.length == out.length &&
          (out.length == 0 || std::memcmp(back.data, out.data, out.length) == 0));
    zmxCryptFreeBlob(&back);
    zmxCryptFreeBlob(&pem);
  }
  zmxCryptFreeBlob(&out);

  // Caller buffer of a capacity taken from the input: never overrun.
  uint8_t small[64];
  XBlob fixed = {static_cast<uint32_t>(sel % 65), small};
  (void)zmxCryptPEMDecode(text, n, &fixed, labels);

  uint8_t *b64 = nullptr;
  int32_t len = 0;
  if (zmxCryptBase64Decode(text, static_cast<int32_t>(n), &b64, &len) == XRC_OK) zmxCryptFree(b64);
  return 0;
}
