// Token symmetric operations: the mechanism table and the Init, Update,
// Final and End steps of encryption and decryption.
#include "token/symmetric.h"

#include "platform/xmem.h"

namespace {

struct mech_row {
  uint32_t kind;  // a DES3 row also serves kind 21
  uint32_t mode;
  CK_MECHANISM_TYPE mechanism;
  bool iv;
};

const mech_row kMechanisms[] = {
    {XP11_KIND_DES, XP11_MODE_DES_ECB, CKM_DES_ECB, false},
    {XP11_KIND_DES, XP11_MODE_DES_CBC, CKM_DES_CBC, true},
    {XP11_KIND_DES, XP11_MODE_DES_CBC_PAD, CKM_DES_CBC_PAD, true},
    {XP11_KIND_DES3, XP11_MODE_DES3_ECB, CKM_DES3_ECB, false},
    {XP11_KIND_DES3, XP11_MODE_DES3_CBC, CKM_DES3_CBC, true},
    {XP11_KIND_DES3, XP11_MODE_DES3_CBC_PAD, CKM_DES3_CBC_PAD, true},
    {XP11_KIND_AES, XP11_MODE_AES_ECB, CKM_AES_ECB, false},
    {XP11_KIND_AES, XP11_MODE_AES_CBC, CKM_AES_CBC, true},
    {XP11_KIND_AES, XP11_MODE_AES_CBC_PAD, CKM_AES_CBC_PAD, true},
};

// The two directions' module calls.
struct direction {
  CK_RV (*init)(XP11FunctionTable *, CK_SESSION_HANDLE, CK_MECHANISM *, CK_OBJECT_HANDLE);
  CK_RV (*update)
  (XP11FunctionTable *, CK_SESSION_HANDLE, CK_BYTE *, CK_ULONG, CK_BYTE *, CK_ULONG *);
  CK_RV (*final)(XP11FunctionTable *, CK_SESSION_HANDLE, CK_BYTE *, CK_ULONG *);
};

#define XP11_DIRECTION(name, initFn, updateFn, finalFn)                                    \
  const direction name = {                                                                 \
      [](XP11FunctionTable *t, CK_SESSION_HANDLE s, CK_MECHANISM *m, CK_OBJECT_HANDLE k) { \
        return t->initFn(s, m, k);                                                         \
      },                                                                                   \
      [](XP11FunctionTable *t, CK_SESSION_HANDLE s, CK_BYTE *in, CK_ULONG n, CK_BYTE *out, \
         CK_ULONG *on) { return t->updateFn(s, in, n, out, on); },                         \
      [](XP11FunctionTable *t, CK_SESSION_HANDLE s, CK_BYTE *out, CK_ULONG *on) {          \
        return t->finalFn(s, out, on);                                                     \
      }}

XP11_DIRECTION(kEncrypt, C_EncryptInit, C_EncryptUpdate, C_EncryptFinal);
XP11_DIRECTION(kDecrypt, C_DecryptInit, C_DecryptUpdate, C_DecryptFinal);
#undef XP11_DIRECTION

CK_RV init(const direction &d, XP11SessionContext *s, uint32_t mode, XP11ObjectRecord *key) {
  CK_MECHANISM m;
  bool known = xp11_sym_mechanism(key, mode, &m);
  if (!s->functions) return XRC_P11_NO_TABLE;
  if (!known) return CKR_FUNCTION_NOT_SUPPORTED;
  if (!key->handle) {
    CK_RV rv = xp11_find_by_label(s, key, CKO_SECRET_KEY);
    if (rv != CKR_OK) return rv;
  }
  kv_hold h(s->lock);
  return d.init(s->functions, s->handle, &m, key->handle);
}

// The module writes a CK_ULONG; the caller keeps 32 bits. A module that
// claims to have written more than the capacity is not believed.
// On a short buffer the length is the one the module asks for.
CK_RV give_length(CK_RV rv, CK_ULONG written, uint32_t *outputLength) {
  if (rv == CKR_OK && written > *outputLength) return CKR_GENERAL_ERROR;
  if ((rv == CKR_OK || rv == CKR_BUFFER_TOO_SMALL) && written <= UINT32_MAX)
    *outputLength = static_cast<uint32_t>(written);
  return rv;
}

CK_RV update(const direction &d, XP11SessionContext *s, const uint8_t *in, uint32_t n, uint8_t *out,
             uint32_t *outLength) {
  if (!s->functions) return XRC_P11_NO_TABLE;
  CK_ULONG len = *outLength;
  CK_RV rv;
  {
    kv_hold h(s->lock);
    rv = d.update(s->functions, s->handle, const_cast<CK_BYTE *>(in), n, out, &len);
  }
  return give_length(rv, len, outLength);
}

CK_RV final_step(const direction &d, XP11SessionContext *s, uint8_t *out, uint32_t *outLength) {
  if (!s->functions) return XRC_P11_NO_TABLE;
  CK_ULONG len = *outLength;
  CK_RV rv;
  {
    kv_hold h(s->lock);
    rv = d.final(s->functions, s->handle, out, &len);
  }
  return give_length(rv, len, outLength);
}

void end(const direction &d, XP11SessionContext *s) {
  if (!s || !s->functions) return;
  const CK_ULONG kMaxScratch = 64 * 1024;
  CK_BYTE small[64];
  CK_ULONG len = sizeof(small);
  kv_hold h(s->lock);
  CK_RV rv = d.final(s->functions, s->handle, small, &len);
  kv_wipe(small, sizeof(small));
  if (rv != CKR_BUFFER_TOO_SMALL || len <= sizeof(small) || len > kMaxScratch) return;
  auto *scratch = static_cast<CK_BYTE *>(zmxCryptMalloc(static_cast<uint32_t>(len)));
  if (!scratch) return;
  CK_ULONG n = len;
  (void)d.final(s->functions, s->handle, scratch, &n);
  zmxCryptFreeSecret(scratch, len);
}

bool io_ok(const uint8_t *in, uint32_t n, const uint32_t *outLength) {
  return outLength && (in || n == 0);
}

}  // namespace

bool xp11_sym_mechanism(const XP11ObjectRecord *key, uint32_t mode, CK_MECHANISM *out) {
  if (!key) return false;
  if (key->kind == XP11_KIND_RC4) {
    *out = {CKM_RC4, nullptr, 0};
    return true;
  }
  uint32_t kind = key->kind == XP11_KIND_DES2 ? XP11_KIND_DES3 : key->kind;
  for (const auto &m : kMechanisms) {
    if (m.kind != kind || m.mode != mode) continue;
    *out = {m.mechanism, nullptr, 0};
    const auto *v = static_cast<const XP11SecretValue *>(key->value);
    if (m.iv && v) *out = {m.mechanism, v->iv.data, v->iv.length};
    return true;
  }
  return false;
}

xrc OrreryP11EncryptInit(XP11SessionContext *session, uint32_t mode, XP11ObjectRecord *key) {
  if (!session || !key) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  return OrreryP11MapResult(init(kEncrypt, session, mode, key));
}

xrc OrreryP11DecryptInit(XP11SessionContext *session, uint32_t mode, XP11ObjectRecord *key) {
  if (!session || !key) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  return OrreryP11MapResult(init(kDecrypt, session, mode, key));
}

xrc OrreryP11EncryptUpdate(XP11SessionContext *session, const uint8_t *input, uint32_t inputLength,
                           uint8_t *output, uint32_t *outputLength) {
  if (!session || !io_ok(input, inputLength, outputLength))
    return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  return OrreryP11MapResult(update(kEncrypt, session, input, inputLength, output, outputLength));
}

xrc OrreryP11DecryptUpdate(XP11SessionContext *session, const uint8_t *input, uint32_t inputLength,
                           uint8_t *output, uint32_t *outputLength) {
  if (!session || !io_ok(input, inputLength, outputLength))
    return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  return OrreryP11MapResult(update(kDecrypt, session, input, inputLength, output, outputLength));
}

xrc OrreryP11EncryptFinal(XP11SessionContext *session, uint8_t *output, uint32_t *outputLength) {
  if (!session || !outputLength) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  return OrreryP11MapResult(final_step(kEncrypt, session, output, outputLength));
}

xrc OrreryP11DecryptFinal(XP11SessionContext *session, uint8_t *output, uint32_t *outputLength) {
  if (!session || !outputLength) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  return OrreryP11MapResult(final_step(kDecrypt, session, output, outputLength));
}

void OrreryP11EncryptEnd(XP11SessionContext *session) { end(kEncrypt, session); }

void OrreryP11DecryptEnd(XP11SessionContext *session) { end(kDecrypt, session); }
