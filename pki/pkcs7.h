// PKCS#7 signed data taken apart, and certificate containers built.
#pragma once
#include <openssl/pkcs7.h>

#include "pki/xhandle.h"

xrc zmxCryptPKCS7Create(XHandle **out);
xrc zmxCryptPKCS7AddCertificate(XHandle *pkcs7, XHandle *certificate);
// -1 with result 0 when there is no certificate set at all.
xrc zmxCryptPKCS7GetCertCount(XHandle *pkcs7, int32_t *count);
xrc zmxCryptPKCS7GetCert(XHandle *pkcs7, int32_t index, XHandle **out);
// -1 with result 0 for a PKCS#7 that has no signer infos of its kind.
xrc zmxCryptPKCS7GetSignerInfoCount(XHandle *pkcs7, int32_t *count);
// An independent copy of the signer info at index.
xrc zmxCryptPKCS7GetSignerInfo(XHandle *pkcs7, int32_t index, XHandle **out);
xrc zmxCryptPKCS7GetSignerCertificate(XHandle *pkcs7, int32_t index, XHandle **out);
xrc zmxCryptPKCS7GetUserCertificate(XHandle *pkcs7, XHandle **out);
// A new degenerate signed data holding only the certificates.
xrc zmxCryptPKCS7GetCertChain(XHandle *pkcs7, XHandle **out);
// The signed content by the output-buffer convention; length 0 when detached.
xrc zmxCryptPKCS7GetContent(XHandle *pkcs7, XBlob *out);

// The PKCS#7 of a type-4 handle: 5005 without one, 5006 for another type.
inline xrc zmx_pkcs7_of(XHandle *h, PKCS7 **p) {
  ENSURE(h && h->object, XRC_BAD_ARG);
  ENSURE(h->type == XH_PKCS7, XRC_WRONG_TYPE);
  *p = static_cast<PKCS7 *>(h->object);
  return XRC_OK;
}
