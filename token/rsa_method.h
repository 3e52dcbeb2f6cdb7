// The token RSA method: an OpenSSL RSA_METHOD whose encrypt and decrypt slots
// run CKM_RSA_PKCS on the token key named by the RSA's application data
// (index 0), an XP11KeyHolder. The padding OpenSSL asks for is not looked
// at: the token always applies PKCS#1 v1.5.
#pragma once
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "token/objects.h"

struct XP11KeyHolder {
  XP11SessionContext *session;  // borrowed; must stay open while the key is used
  XP11ObjectRecord *record;     // owned: handle, label, kind (18 or 19), private flag
};

// The one static method, "Orrery PKCS#11 PKCS#1 RSA"; null only when
// OpenSSL cannot allocate it.
const RSA_METHOD *OrreryP11GetRSAMethod();

// The four slots (OpenSSL's slot signature). Each returns the number of
// bytes written, or -1 (no holder, or the token failed).
int OrreryP11RsaPubEnc(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int pad);
int OrreryP11RsaPubDec(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int pad);
int OrreryP11RsaPrivEnc(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int pad);
int OrreryP11RsaPrivDec(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int pad);

// A holder for session and a copy of key's handle, label, kind and private
// flag (no kind record). Released with OrreryP11FreeKeyHolder.
xrc OrreryP11NewKeyHolder(XP11SessionContext *session, const XP11ObjectRecord *key,
                          XP11KeyHolder **out);
void OrreryP11FreeKeyHolder(XP11KeyHolder *holder);

// An EVP_PKEY over an RSA with only the modulus and public exponent, on the
// token method, with holder as its application data. The method is set before
// the RSA is wrapped, so OpenSSL keeps the key on its legacy path and every
// private-key operation reaches the token. The holder stays the caller's.
xrc OrreryP11NewRSAKey(XP11KeyHolder *holder, const uint8_t *modulus, uint32_t modulusLength,
                       const uint8_t *exponent, uint32_t exponentLength, EVP_PKEY **out);
