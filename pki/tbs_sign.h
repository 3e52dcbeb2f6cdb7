// Sign and verify slots of certificates, requests and CRLs.
#pragma once
#include "pki/xhandle.h"

xrc zmCryptCertSign(XHandle *h, XHandle *privateKey, uint32_t flags);
xrc zmCryptCertVerify(XHandle *h, XHandle *publicKey);
xrc zmCryptCertRequestSign(XHandle *h, XHandle *privateKey, uint32_t flags);
xrc zmCryptCertRequestVerify(XHandle *h, XHandle *publicKey);
xrc zmCryptCRLSign(XHandle *h, XHandle *privateKey, uint32_t flags);
xrc zmCryptCRLVerify(XHandle *h, XHandle *publicKey);
