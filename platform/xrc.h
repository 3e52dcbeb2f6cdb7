// Result codes shared by every layer. A result code is a signed 32-bit value;
// 0 is success. Codes from the token layer travel through the engine and the
// Java binding unchanged, so any int32 value may be carried by an xrc.
#pragma once
#include <cstdint>

enum [[nodiscard]] xrc : int32_t {
  XRC_OK = 0,

  // engine and binding: general
  XRC_GENERAL = 5001,
  XRC_NO_MEMORY = 5002,
  XRC_BUFFER_TOO_SMALL = 5003,
  XRC_NOT_SUPPORTED = 5004,
  XRC_BAD_ARG = 5005,
  XRC_WRONG_TYPE = 5006,
  XRC_BAD_BASE64 = 5008,
  XRC_BAD_HEX = 5009,
  XRC_GPKI_NONE = 5010,  // no token certificate qualifies

  // engine: decoding and encoding
  XRC_BAD_CERT = 5040,
  XRC_BAD_CRL = 5041,
  XRC_BAD_PKCS7 = 5042,
  XRC_BAD_KEY = 5043,
  XRC_BAD_REQUEST = 5044,
  XRC_BAD_ENCODING = 5045,
  XRC_BAD_PKCS12 = 5046,
  XRC_NO_KEY_USAGE = 5050,  // certificate without a keyUsage extension
  XRC_NO_EXTENSION = 5050,  // the same code for any other absent extension

  // engine: chains, validity, revocation (5020 + CRL reason for revocations)
  XRC_CERT_EXPIRED = 5011,
  XRC_CERT_NOT_YET_VALID = 5012,
  XRC_CERT_UNTRUSTED = 5014,  // also: criteria not met
  XRC_NO_ISSUER = 5015,
  XRC_CERT_SIGNATURE = 5016,
  XRC_KEY_USAGE = 5017,
  XRC_REVOKED = 5020,
  XRC_CRL_EXPIRED = 5030,
  XRC_CRL_NOT_YET_VALID = 5031,
  XRC_NO_CRL = 5032,
  XRC_CRL_SIGNATURE = 5034,
  XRC_NO_SIGNER_INFO = 5035,
  XRC_CONTENT_DIFFERS = 5037,  // attached content is not the caller's
  XRC_NO_CONTENT = 5051,       // detached signed data and no content given
  XRC_NO_SIGNER_CERT = 5052,
  XRC_NO_SIGNERS = 5053,
  XRC_NO_CRL_ISSUER = 5401,

  // engine: PKCS#12
  XRC_PFX_MAC = 5071,
  XRC_PFX_SAFES = 5091,
  XRC_PFX_SAFE = 5092,
  XRC_PFX_KEY_BAG = 5093,
  XRC_PFX_NO_KEY = 5094,
  XRC_PFX_NO_CERT = 5095,
  XRC_PFX_NOT_OPEN = 5100,
  XRC_PFX_INDEX = 5101,

  // engine: keys, signatures, raw RSA
  XRC_VERIFY_FAILED = 5036,
  XRC_KEY_MISMATCH = 5060,
  XRC_SIGN_FAILED = 5061,
  XRC_RECOVER_FAILED = 5062,
  XRC_ENCRYPT_FAILED = 5063,
  XRC_DECRYPT_FAILED = 5064,
  XRC_KEY_ASSIGN = 5065,

  // engine: OCSP answers (5420 + responseStatus for the refusals)
  XRC_OCSP_NO_SIGNATURE = 5410,
  XRC_OCSP_SIGNER = 5411,  // no signer certificate, or not an authorized responder
  XRC_OCSP_NO_BYTES = 5412,
  XRC_OCSP_NOT_BASIC = 5413,
  XRC_OCSP_UNREADABLE = 5414,
  XRC_OCSP_NO_SINGLE = 5415,
  XRC_OCSP_STATUS_UNKNOWN = 5416,
  XRC_OCSP_RESPONDER_NAME = 5417,
  XRC_OCSP_NONCE = 5418,
  XRC_OCSP_MALFORMED_REQUEST = 5420,
  XRC_OCSP_INTERNAL_ERROR = 5421,
  XRC_OCSP_TRY_LATER = 5422,
  XRC_OCSP_SIG_REQUIRED = 5423,
  XRC_OCSP_UNAUTHORIZED = 5424,
  XRC_OCSP_STATUS_OTHER = 5425,

  // engine and binding: network
  XRC_NET_RESOLVE = 5501,
  XRC_NET_CONNECT = 5502,
  XRC_NET_SEND = 5503,  // also: the TLS handshake failed or stalled
  XRC_NET_RECEIVE = 5504,
  XRC_NET_SENT_NOTHING = 5505,

  // token layer: own conditions (PKCS#11 values map to 9001-9083)
  XRC_P11_NOT_FOUND = 9100,
  XRC_P11_EXISTS = 9101,
  XRC_P11_AMBIGUOUS = 9102,
  XRC_P11_NOT_LOADED = 9110,
  XRC_P11_NO_TABLE = 9111,
  XRC_P11_BAD_SLOT = 9112,
  XRC_P11_OTHER = 9999,
};

// A code that is only known by number (a table lookup, a pass-through).
constexpr xrc xrc_of(int32_t v) { return static_cast<xrc>(v); }

#define TRY(e)                                                                                     \
  do {                                                                                             \
    xrc r_ = (e);                                                                                  \
    if (r_ != XRC_OK) return r_;                                                                   \
  } while (0)
#define ENSURE(c, code)                                                                            \
  do {                                                                                             \
    if (!(c)) return (code);                                                                       \
  } while (0)
#define OSSL_OK(call, code) ENSURE((call) == 1, code)
