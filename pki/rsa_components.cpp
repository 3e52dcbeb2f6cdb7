// RSA components of key handles as unsigned big-endian bytes.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include "pki/keys.h"

namespace {

enum Component { kN, kE, kP, kQ, kDmp1, kDmq1, kIqmp, kD };

// The BIGNUM stays owned by rsa; a component the key lacks comes back as null, which get_component
// turns into XRC_BAD_KEY.
const BIGNUM *component_of(const RSA *rsa, Component c) {
  switch (c) {
    case kN:
      return RSA_get0_n(rsa);
    case kE:
      return RSA_get0_e(rsa);
    case kP:
      return RSA_get0_p(rsa);
    case kQ:
      return RSA_get0_q(rsa);
    case kDmp1:
      return RSA_get0_dmp1(rsa);
    case kDmq1:
      return RSA_get0_dmq1(rsa);
    case kIqmp:
      return RSA_get0_iqmp(rsa);
    case kD:
      return RSA_get0_d(rsa);
  }
  return nullptr;
}

// Unlike the other producers, a short caller buffer keeps its length here.
xrc get_component(XHandle *key, Component c, XBlob *out) {
  ENSURE(key && key->object && out, XRC_BAD_ARG);
  ENSURE(key->type == XH_PRIVATE_KEY || key->type == XH_PUBLIC_KEY, XRC_WRONG_TYPE);
  const RSA *rsa = zmx_pkey_rsa(static_cast<EVP_PKEY *>(key->object));
  ENSURE(rsa, XRC_BAD_KEY);
  const BIGNUM *bn = component_of(rsa, c);
  ENSURE(bn, XRC_BAD_KEY);  // not held: a public key's d, a token key's primes
  // Rounds the bits up to whole bytes: 65537 has 17 bits, so (17 + 7) / 8 = 3. Leading zero bytes
  // are not counted, so a 2040-bit private exponent of a 2048-bit key takes 255 bytes, not 256.
  auto n = static_cast<uint32_t>((BN_num_bits(bn) + 7) / 8);
  // A non-null data is the caller's buffer with its capacity in length; null asks for a new
  // buffer, which the caller then owns.
  if (out->data) {
    ENSURE(out->length >= n, XRC_BUFFER_TOO_SMALL);
  } else {
    out->data = static_cast<uint8_t *>(zmxCryptMalloc(n));
    ENSURE(out->data, XRC_NO_MEMORY);
  }
  out->length = n;
  // BN_bn2bin writes exactly n bytes without padding and checks no bounds, so the size test above
  // has to come first.
  BN_bn2bin(bn, out->data);
  return XRC_OK;
}

}  // namespace

// The modulus and public exponent can be read from a private or a public handle.
xrc zmCryptRSAGetModulus(XHandle *key, XBlob *out) { return get_component(key, kN, out); }
xrc zmCryptRSAGetPublicExponent(XHandle *key, XBlob *out) { return get_component(key, kE, out); }
xrc zmCryptRSAGetPrime1(XHandle *key, XBlob *out) { return get_component(key, kP, out); }
xrc zmCryptRSAGetPrime2(XHandle *key, XBlob *out) { return get_component(key, kQ, out); }
xrc zmCryptRSAGetExponent1(XHandle *key, XBlob *out) { return get_component(key, kDmp1, out); }
xrc zmCryptRSAGetExponent2(XHandle *key, XBlob *out) { return get_component(key, kDmq1, out); }
xrc zmCryptRSAGetCoefficient(XHandle *key, XBlob *out) { return get_component(key, kIqmp, out); }
xrc zmCryptRSAGetPrivateExponent(XHandle *key, XBlob *out) { return get_component(key, kD, out); }
