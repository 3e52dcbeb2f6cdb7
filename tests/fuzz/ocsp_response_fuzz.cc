// Fuzz target for the checks of an OCSP answer (not part of ctest): the
// bytes are the DER the responder sent, judged for a request about a
// certificate of a throwaway issuer. Build the engine with the fuzzer's
// instrumentation, then the target, from the source tree:
//   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DKV_JAVA=OFF \
//     -DKV_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
//   cmake --build build-fuzz --target kv_pki kv_platform
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     tests/fuzz/ocsp_response_fuzz.cc build-fuzz/libkv_pki.a \
//     build-fuzz/libkv_platform.a -lssl -lcrypto -o /tmp/ocsp_response_fuzz
//   /tmp/ocsp_response_fuzz -max_total_time=60 tests/fuzz/corpus/ocsp_response
// The last input byte picks a responder certificate (the issuer) or none.
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>

#include "pki/digest.h"
#include "pki/ocsp.h"

namespace {

struct Fixture {
  X509 *issuer = nullptr;
  OCSP_REQUEST *request = nullptr;
  OCSP_CERTID *id = nullptr;
  uint8_t nonce[kOcspNonceSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

  Fixture() {
    zmCryptLibraryInit();
    EVP_PKEY *key = EVP_RSA_gen(1024);
    issuer = X509_new();
    X509_NAME *name = X509_get_subject_name(issuer);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Fuzz CA"), -1, -1, 0);
    X509_set_issuer_name(issuer, name);
    ASN1_INTEGER_set(X509_get_serialNumber(issuer), 0x1000);
    X509_gmtime_adj(X509_getm_notBefore(issuer), 0);
    X509_gmtime_adj(X509_getm_notAfter(issuer), 86400);
    X509_set_pubkey(issuer, key);
    X509_sign(issuer, key, EVP_sha256());
    EVP_PKEY_free(key);
    request = zmx_OCSP_build_request(issuer, issuer, zmx_hash_md(2), nonce, sizeof(nonce), &id);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Fixture f;
  if (!f.request || size == 0) return 0;
  XOcspQuery q = {f.issuer, (data[size - 1] & 1) ? f.issuer : nullptr, f.id, f.nonce,
                  sizeof(f.nonce)};
  xrc rc = zmx_OCSP_judge(&q, data, size - 1);
  if (rc == XRC_OK) __builtin_trap();  // nobody can sign for the throwaway issuer
  return 0;
}
