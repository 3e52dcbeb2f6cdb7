// RSA-2048 SHA-256 sign and verify throughput: OpenSSL called directly, and
// the engine's raw sign and verify core (no Java). Prints key=value lines
// that scripts/bench.sh hands to the Java side.
//
//   rsa_bench <private key PEM> [seconds per measurement]
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "pki/digest.h"
#include "pki/keys.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Runs op until the time is up; returns operations per second.
template <class F>
double rate(double seconds, F op) {
  long n = 0;
  auto start = clock_type::now();
  double spent = 0;
  do {
    // The clock is read once per 16 operations to keep its cost out of the result, so the count is
    // a multiple of 16 and a run can overshoot its time by up to a batch.
    for (int i = 0; i < 16; i++) {
      if (!op()) {
        std::fprintf(stderr, "operation failed\n");
        // main prints its results only after all four measurements, so a failure here leaves no
        // partial key=value output.
        std::exit(1);
      }
    }
    n += 16;
    spent = std::chrono::duration<double>(clock_type::now() - start).count();
  } while (spent < seconds);
  // Divides by the time really spent, not the time asked for: 1600 operations in 2.5 s give 640
  // per second.
  return n / spent;
}

const unsigned char kMsg[] = "benchmark message of a typical small size, signed again and again";
// Leaves out the string's terminating NUL.
const size_t kMsgLen = sizeof(kMsg) - 1;

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s key.pem [seconds]\n", argv[0]);
    return 2;
  }
  // Applies to each of the four measurements separately, so a default run takes at least 8
  // seconds.
  double secs = argc > 2 ? std::atof(argv[2]) : 2.0;
  FILE *f = std::fopen(argv[1], "r");
  EVP_PKEY *key = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
  if (f) std::fclose(f);
  if (!key) return 1;

  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  unsigned char sig[512];
  size_t siglen = sizeof(sig);
  double ossl_sign = rate(secs, [&] {
    // EVP_DigestSign reads siglen as the buffer's capacity and overwrites it with the signature's
    // length, 256 for RSA-2048, so it is reset before each call.
    siglen = sizeof(sig);
    return EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
           EVP_DigestSign(ctx, sig, &siglen, kMsg, kMsgLen) == 1;
  });
  // Checks the signature the previous loop left in sig and siglen, so signing has to be measured
  // first.
  double ossl_verify = rate(secs, [&] {
    return EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
           EVP_DigestVerify(ctx, sig, siglen, kMsg, kMsgLen) == 1;
  });
  EVP_MD_CTX_free(ctx);

  XHandle *priv = nullptr, *pub = nullptr;
  if (zmCryptNewHandle(&priv, XH_PRIVATE_KEY, key, zmCryptGetPrivateKeyMethods(),
                       const_cast<XKeyOps *>(zmCryptGetPrivateKeyOps())) != XRC_OK ||
      zmxCryptPrivateKeyGetPublicKey(priv, &pub) != XRC_OK)
    return 1;
  double core_sign = rate(secs, [&] {
    // Built anew for each call so that the full capacity is offered every time. It points at the
    // same sig buffer, while siglen keeps the length from the OpenSSL loop for the verification
    // below.
    XBlob out = {sizeof(sig), sig};
    return zmxCryptPureSign(priv, kMsg, kMsgLen, 4 | XSIGN_DIGEST_DATA, &out) == XRC_OK;
  });
  double core_verify = rate(secs, [&] {
    return zmxCryptPureVerify(pub, sig, static_cast<uint32_t>(siglen), kMsg, kMsgLen,
                              4 | XSIGN_DIGEST_DATA) == XRC_OK;
  });
  std::printf("openssl_sign=%.1f\nopenssl_verify=%.1f\ncore_sign=%.1f\ncore_verify=%.1f\n",
              ossl_sign, ossl_verify, core_sign, core_verify);
  zmxCryptFreeHandle(pub);
  zmxCryptFreeHandle(priv);
  return 0;
}
