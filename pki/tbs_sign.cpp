// Sign and verify slots of certificates, requests and CRLs.
#include "pki/tbs_sign.h"

xrc zmCryptCertSign(XHandle *, XHandle *, uint32_t) { return XRC_SIGN_FAILED; }
xrc zmCryptCertVerify(XHandle *, XHandle *) { return XRC_VERIFY_FAILED; }
xrc zmCryptCertRequestSign(XHandle *, XHandle *, uint32_t) { return XRC_SIGN_FAILED; }
xrc zmCryptCertRequestVerify(XHandle *, XHandle *) { return XRC_VERIFY_FAILED; }
xrc zmCryptCRLSign(XHandle *, XHandle *, uint32_t) { return XRC_SIGN_FAILED; }
xrc zmCryptCRLVerify(XHandle *, XHandle *) { return XRC_VERIFY_FAILED; }
