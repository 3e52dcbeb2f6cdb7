// Iteration counts that files choose for their password-based protection
// (MACs, PBES1/PKCS#12 PBE, PBES2 with PBKDF2) and the work of PBES2 with
// scrypt are bounded, so that a crafted file cannot keep a thread busy for
// minutes.
#pragma once
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>

// Iterations: above any count real tools write (600,000 is today's high
// end), a few seconds of work at most. scrypt: N * r * p, about as much work
// (openssl's N 16384, r 8, p 1 is 2^17). Fuzz builds take less, so that
// single runs stay short.
#ifdef KV_FUZZING
constexpr long kMaxPbeIterations = 10000;
constexpr uint64_t kMaxScryptWork = 1u << 13;
#else
constexpr long kMaxPbeIterations = 10000000;
constexpr uint64_t kMaxScryptWork = 1u << 23;
#endif

// False when the algorithm's parameters ask for more iterations than the
// bound; parameters it cannot read are left to the decryption to refuse.
bool zmx_pbe_iterations_ok(const X509_ALGOR *alg);
// The same for a PKCS#12 MAC (a file without one passes).
bool zmx_pfx_mac_iterations_ok(const PKCS12 *p12);
