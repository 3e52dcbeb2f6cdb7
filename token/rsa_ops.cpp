// Token RSA operations: sign or encrypt, decrypt or recover.
#include "token/rsa_ops.h"

#include "platform/xmem.h"

namespace {

enum direction { kForward, kBackward };

// Init and one-shot calls of one operation.
struct op_pair {
  CK_RV (*init)(XP11FunctionTable *, CK_SESSION_HANDLE, CK_MECHANISM *, CK_OBJECT_HANDLE);
  CK_RV (*run)(XP11FunctionTable *, CK_SESSION_HANDLE, CK_BYTE *, CK_ULONG, CK_BYTE *, CK_ULONG *);
};

#define XP11_OP(name, initFn, runFn)                                                          \
  const op_pair name = {[](XP11FunctionTable *t, CK_SESSION_HANDLE s, CK_MECHANISM *m,        \
                           CK_OBJECT_HANDLE k) { return t->initFn(s, m, k); },                \
                        [](XP11FunctionTable *t, CK_SESSION_HANDLE s, CK_BYTE *d, CK_ULONG n, \
                           CK_BYTE *o, CK_ULONG *on) { return t->runFn(s, d, n, o, on); }}

XP11_OP(kSign, C_SignInit, C_Sign);
XP11_OP(kEncrypt, C_EncryptInit, C_Encrypt);
XP11_OP(kDecrypt, C_DecryptInit, C_Decrypt);
XP11_OP(kRecover, C_VerifyRecoverInit, C_VerifyRecover);
#undef XP11_OP

// A one-shot call refused for a short buffer leaves the operation active in
// the module, which would refuse every later Init on the session. Finish it
// into a scratch buffer of the length the module asked for, and drop that.
void finish_refused(const op_pair &op, XP11SessionContext *s, const uint8_t *data,
                    uint32_t dataLength, CK_ULONG needed) {
  const CK_ULONG kMaxScratch = 64 * 1024;
  if (needed == 0 || needed > kMaxScratch) return;
  auto *scratch = static_cast<CK_BYTE *>(zmxCryptMalloc(static_cast<uint32_t>(needed)));
  if (!scratch) return;
  CK_ULONG n = needed;
  (void)op.run(s->functions, s->handle, const_cast<CK_BYTE *>(data), dataLength, scratch, &n);
  zmxCryptFreeSecret(scratch, needed);
}

CK_RV run(XP11SessionContext *s, XP11ObjectRecord *r, direction dir, const uint8_t *data,
          uint32_t dataLength, uint8_t *output, uint32_t *outputLength) {
  if (!s->functions) return XRC_P11_NO_TABLE;
  bool known = r->kind == XP11_KIND_RSA_PRIVATE || r->kind == XP11_KIND_RSA_PUBLIC;
  if (!xp11_may_read(s, r)) return CKR_USER_NOT_LOGGED_IN;
  if (!known) return CKR_FUNCTION_NOT_SUPPORTED;
  bool priv = r->kind == XP11_KIND_RSA_PRIVATE;
  if (!r->handle) {
    CK_RV rv = xp11_find_by_label(s, r, priv ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY);
    if (rv != CKR_OK) return rv;
  }
  const op_pair &op = dir == kForward ? (priv ? kSign : kEncrypt) : (priv ? kDecrypt : kRecover);
  CK_MECHANISM mech = {CKM_RSA_PKCS, nullptr, 0};
  // The module writes a CK_ULONG; the caller keeps 32 bits.
  CK_ULONG len = *outputLength;
  CK_RV rv;
  {
    kv_hold hold(s->lock);
    rv = op.init(s->functions, s->handle, &mech, r->handle);
    if (rv == CKR_OK)
      rv = op.run(s->functions, s->handle, const_cast<CK_BYTE *>(data), dataLength, output, &len);
    if (rv == CKR_BUFFER_TOO_SMALL) finish_refused(op, s, data, dataLength, len);
  }
  if (rv == CKR_OK && len > *outputLength) return CKR_GENERAL_ERROR;
  if (len <= UINT32_MAX) *outputLength = static_cast<uint32_t>(len);
  return rv;
}

xrc mapped(XP11SessionContext *s, XP11ObjectRecord *r, direction dir, const uint8_t *data,
           uint32_t dataLength, uint8_t *output, uint32_t *outputLength) {
  // No output buffer would make the one-shot call a length query, which
  // leaves the module's operation active and the session unusable.
  if (!s || !r || !outputLength || !output || (!data && dataLength))
    return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  return OrreryP11MapResult(run(s, r, dir, data, dataLength, output, outputLength));
}

}  // namespace

xrc OrreryP11RSASignOrEncrypt(XP11SessionContext *session, XP11ObjectRecord *record,
                              const uint8_t *data, uint32_t dataLength, uint8_t *output,
                              uint32_t *outputLength) {
  return mapped(session, record, kForward, data, dataLength, output, outputLength);
}

xrc OrreryP11RSADecryptOrRecover(XP11SessionContext *session, XP11ObjectRecord *record,
                                 const uint8_t *data, uint32_t dataLength, uint8_t *output,
                                 uint32_t *outputLength) {
  return mapped(session, record, kBackward, data, dataLength, output, outputLength);
}
