// One-call encryption, decryption and MAC with token secret keys: Init,
// one Update and the Final step directly after the Update's output.
#include <cstring>

#include "jni/glue/secret_record.h"
#include "jni/glue/token_secret.h"
#include "token/symmetric.h"

namespace {

// Room for the final step: a whole block of any of the ciphers.
const uint32_t kFinalRoom = 16;
// The MAC's own output buffer.
const uint32_t kMacBuffer = 1024;

struct direction {
  xrc (*init)(XP11SessionContext *, uint32_t, XP11ObjectRecord *);
  xrc (*update)(XP11SessionContext *, const uint8_t *, uint32_t, uint8_t *, uint32_t *);
  xrc (*final)(XP11SessionContext *, uint8_t *, uint32_t *);
  void (*end)(XP11SessionContext *);
};
const direction kEncrypt = {OrreryP11EncryptInit, OrreryP11EncryptUpdate, OrreryP11EncryptFinal,
                            OrreryP11EncryptEnd};
const direction kDecrypt = {OrreryP11DecryptInit, OrreryP11DecryptUpdate, OrreryP11DecryptFinal,
                            OrreryP11DecryptEnd};

// Where the output goes: buf of total bytes; the Update may use updateCap of
// them, the Final at most finalMax of what is left.
struct sink {
  uint8_t *buf;
  uint32_t total, updateCap, finalMax;
};

// The three steps; a failed Update or Final ends the operation.
xrc run(const direction &d, XP11SessionContext *s, XP11ObjectRecord *key, uint32_t mode,
        const uint8_t *data, uint32_t length, const sink &out, uint32_t *written) {
  TRY(d.init(s, mode, key));
  uint32_t upd = out.updateCap;
  xrc rc = d.update(s, data, length, out.buf, &upd);
  uint32_t fin = 0;
  if (rc == XRC_OK) {
    uint32_t left = out.total - upd;
    fin = left < out.finalMax ? left : out.finalMax;
    rc = d.final(s, out.buf + upd, &fin);
  }
  if (rc != XRC_OK) {
    d.end(s);
    return rc;
  }
  *written = upd + fin;
  return XRC_OK;
}

xrc encrypt(XP11SessionContext *s, XP11ObjectRecord *key, const uint8_t *data, uint32_t length,
            uint32_t mode, uint8_t *out, uint32_t *outLength) {
  uint32_t cap = *outLength;
  sink into = {out, cap, length < cap ? length : cap, kFinalRoom};
  uint32_t n = 0;
  TRY(run(kEncrypt, s, key, mode, data, length, into, &n));
  *outLength = n;
  return XRC_OK;
}

bool io_ok(const uint8_t *data, uint32_t length, const uint8_t *out, const uint32_t *outLength) {
  return (data || !length) && out && outLength;
}

}  // namespace

xrc zmxP11SymEncryptByHandle(XP11SessionContext *s, uint32_t handle, uint32_t kind,
                             const uint8_t *data, uint32_t length, uint32_t mode, uint8_t *out,
                             uint32_t *outLength) {
  ENSURE(s && io_ok(data, length, out, outLength), XRC_BAD_ARG);
  ENSURE(handle, XRC_WRONG_TYPE);
  zmx_zero_iv iv;
  XP11SecretValue v = {};
  v.iv = iv.of(kind);
  XP11ObjectRecord r;
  TRY(zmxP11SecretRecord("?", kind, 1, &v, &r));
  r.handle = handle;
  return encrypt(s, &r, data, length, mode, out, outLength);
}

xrc zmxP11SymEncryptByLabel(XP11SessionContext *s, const char *label, uint32_t kind,
                            const uint8_t *data, uint32_t length, uint32_t mode, uint8_t *out,
                            uint32_t *outLength) {
  ENSURE(s && io_ok(data, length, out, outLength), XRC_BAD_ARG);
  zmx_zero_iv iv;
  XP11SecretValue v = {};
  v.iv = iv.of(kind);
  XP11ObjectRecord r;
  TRY(zmxP11SecretRecord(label, kind, 1, &v, &r));
  return encrypt(s, &r, data, length, mode, out, outLength);
}

xrc zmxP11SymDecrypt(XP11SessionContext *s, const char *label, uint32_t kind, const uint8_t *data,
                     uint32_t length, uint32_t mode, uint8_t *out, uint32_t *outLength) {
  ENSURE(s && io_ok(data, length, out, outLength) && length <= UINT32_MAX - kFinalRoom,
         XRC_BAD_ARG);
  zmx_zero_iv iv;
  XP11SecretValue v = {};
  v.iv = iv.of(kind);
  XP11ObjectRecord r;
  TRY(zmxP11SecretRecord(label, kind, 1, &v, &r));
  // The plaintext goes to a buffer of the glue's, wiped when it is dropped.
  uint32_t size = length + kFinalRoom;
  auto *buf = static_cast<uint8_t *>(zmxCryptMalloc(size));
  ENSURE(buf, XRC_NO_MEMORY);
  std::memset(buf, 0, size);
  uint32_t n = 0;
  xrc rc = run(kDecrypt, s, &r, mode, data, length, {buf, size, length, kFinalRoom}, &n);
  if (rc == XRC_OK && n > *outLength) rc = XRC_BUFFER_TOO_SMALL;
  if (rc == XRC_OK) {
    std::memcpy(out, buf, n);
    *outLength = n;
  }
  zmxCryptFreeSecret(buf, size);
  return rc;
}

xrc zmxP11GenerateMAC(XP11SessionContext *s, const char *label, uint32_t kind, const char *ivText,
                      const uint8_t *data, uint32_t length, uint32_t mode, uint8_t *out,
                      uint32_t *outLength) {
  ENSURE(s && io_ok(data, length, out, outLength), XRC_BAD_ARG);
  zmx_zero_iv zero;
  XP11SecretValue v = {};
  v.iv = zero.of(kind);
  if (ivText && *ivText)
    v.iv = {reinterpret_cast<uint8_t *>(const_cast<char *>(ivText)),
            static_cast<uint32_t>(std::strlen(ivText))};
  XP11ObjectRecord r;
  TRY(zmxP11SecretRecord(label, kind, 1, &v, &r));
  uint8_t buf[kMacBuffer] = {};
  uint32_t n = 0;
  xrc rc = run(kEncrypt, s, &r, mode, data, length, {buf, kMacBuffer, kMacBuffer, kMacBuffer}, &n);
  if (rc == XRC_OK && n > *outLength) rc = XRC_BUFFER_TOO_SMALL;
  if (rc == XRC_OK) {
    std::memcpy(out, buf, n);
    *outLength = n;
  }
  kv_wipe(buf, sizeof(buf));
  return rc;
}
