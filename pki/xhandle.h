// Typed object handles of the engine and their per-type operation tables.
#pragma once
#include <cstdint>

#include "platform/xmem.h"
#include "platform/xrc.h"

enum XHandleType : uint32_t {
  XH_CERT = 1,
  XH_REQUEST = 2,
  XH_CRL = 3,
  XH_PKCS7 = 4,
  XH_SIGNER_INFO = 5,
  XH_PRIVATE_KEY = 6,
  XH_PUBLIC_KEY = 7,
  XH_STORE = 8,
  XH_DIGEST = 9,
  XH_SYMKEY = 10,
  XH_PKCS12 = 11,
  XH_ENCRYPTED_PKCS8 = 12,
  XH_PKCS8 = 13,
};

// Format flags of the encoders and decoders.
enum : uint32_t { XFMT_TEXT_OUT = 0x1000, XFMT_TEXT_IN = 0x2000 };

struct XHandle;

struct XTypeMethods {
  xrc (*encode)(XHandle *h, XBlob *out, uint32_t format, void *extra);
  xrc (*decode)(XHandle **out, const uint8_t *data, uint32_t length, uint32_t format,
                void *extra);
  xrc (*sign)(XHandle *h, XHandle *privateKey, uint32_t flags);
  xrc (*verify)(XHandle *h, XHandle *publicKey);
  void (*free)(XHandle *h);
};

// Key operations hung on key handles (types 6 and 7).
struct XKeyOps {
  xrc (*encrypt)(XHandle *key, const uint8_t *data, uint32_t length, uint32_t padding,
                 XBlob *out);
  xrc (*decrypt)(XHandle *key, const uint8_t *data, uint32_t length, uint32_t padding,
                 XBlob *out);
  xrc (*sign)(XHandle *key, const uint8_t *data, uint32_t length, uint32_t flags, XBlob *out);
  xrc (*verify)(XHandle *key, const uint8_t *sig, uint32_t sigLength, const uint8_t *data,
                uint32_t length, uint32_t flags);
  int32_t (*size)(XHandle *key);
  int32_t (*type)(XHandle *key);
  xrc (*modulus)(XHandle *key, XBlob *out);
  xrc (*exponent)(XHandle *key, XBlob *out);
};

struct XKeyCopies;

struct XHandle {
  uint32_t type;
  void *object;
  const XTypeMethods *methods;
  void *ext;
  // A private key's working copies, one per pool slot, made on first use and
  // released with the handle (see pki/rsa_copies.cpp).
  XKeyCopies *copies = nullptr;
};

// Handles and dispatch.
xrc zmCryptNewHandle(XHandle **out, uint32_t type, void *object, const XTypeMethods *methods,
                     void *ext);
void zmxCryptFreeHandle(XHandle *h);
xrc zmxCryptDecodeObject(XHandle **out, int32_t type, const uint8_t *data, uint32_t length,
                         uint32_t format, void *extra);
xrc zmxCryptEncodeObject(XHandle *h, uint32_t type, XBlob *out, uint32_t format, void *extra);

// Per-type tables.
const XTypeMethods *zmCryptGetCertMethods();
const XTypeMethods *zmCryptGetCertRequestMethods();
const XTypeMethods *zmCryptGetCRLMethods();
const XTypeMethods *zmCryptGetPKCS7Methods();
const XTypeMethods *zmCryptGetSignerInfoMethods();
const XTypeMethods *zmCryptGetPrivateKeyMethods();
const XTypeMethods *zmCryptGetPublicKeyMethods();
const XTypeMethods *zmCryptGetPFXMethods();
const XTypeMethods *zmCryptGetEncryptedPrivateKeyMethods();
const XTypeMethods *zmCryptGetPKCS8PrivateKeyMethods();

// Key-operation tables.
const XKeyOps *zmCryptGetPrivateKeyOps();
const XKeyOps *zmCryptGetPublicKeyOps();

// One-time engine start-up and the newest error code of this thread.
void zmCryptLibraryInit();
uint32_t zmCryptPopLastError();
