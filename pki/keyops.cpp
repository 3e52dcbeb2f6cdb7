// Key-operation tables of key handles. Software and token keys carry the same
// two tables: a token key is an RSA key whose RSA method runs on the token.
#include "pki/keys.h"

static const XKeyOps kPrivateKeyOps = {
    zmCryptPrivateEncrypt, zmCryptPrivateDecrypt, zmxCryptPureSign,     nullptr,
    zmCryptKeySize,        zmCryptKeyType,        zmCryptRSAGetModulus, zmCryptRSAGetPublicExponent,
};
static const XKeyOps kPublicKeyOps = {
    zmCryptPublicEncrypt,
    zmCryptPublicDecrypt,
    nullptr,
    zmxCryptPureVerify,
    zmCryptKeySize,
    zmCryptKeyType,
    zmCryptRSAGetModulus,
    zmCryptRSAGetPublicExponent,
};

const XKeyOps *zmCryptGetPrivateKeyOps() { return &kPrivateKeyOps; }
const XKeyOps *zmCryptGetPublicKeyOps() { return &kPublicKeyOps; }
