// Key-operation tables of key handles.
#include <openssl/evp.h>

#include "pki/xhandle.h"

static int32_t key_size(XHandle *k) {
  return k && k->object ? EVP_PKEY_get_size(static_cast<EVP_PKEY *>(k->object)) : 0;
}
static int32_t key_type(XHandle *k) {
  return k && k->object ? EVP_PKEY_get_base_id(static_cast<EVP_PKEY *>(k->object)) : 0;
}

static const XKeyOps kPrivateKeyOps = {nullptr, nullptr, nullptr, nullptr,
                                       key_size, key_type, nullptr, nullptr};
static const XKeyOps kPublicKeyOps = {nullptr, nullptr, nullptr, nullptr,
                                      key_size, key_type, nullptr, nullptr};

const XKeyOps *zmCryptGetPrivateKeyOps() { return &kPrivateKeyOps; }
const XKeyOps *zmCryptGetPublicKeyOps() { return &kPublicKeyOps; }
