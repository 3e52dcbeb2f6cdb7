#define OPENSSL_SUPPRESS_DEPRECATED
// The token RSA method, key holders and token-bound OpenSSL keys.
#include "token/rsa_method.h"

#include <openssl/bn.h>
#include <pthread.h>

#include <cstring>

#include "platform/xmem.h"
#include "token/rsa_ops.h"

namespace {

RSA_METHOD *g_method = nullptr;
pthread_once_t g_once = PTHREAD_ONCE_INIT;

void make_method() {
  RSA_METHOD *m = RSA_meth_new("Orrery PKCS#11 PKCS#1 RSA", 0);
  if (!m) return;
  if (RSA_meth_set_pub_enc(m, OrreryP11RsaPubEnc) != 1 ||
      RSA_meth_set_pub_dec(m, OrreryP11RsaPubDec) != 1 ||
      RSA_meth_set_priv_enc(m, OrreryP11RsaPrivEnc) != 1 ||
      RSA_meth_set_priv_dec(m, OrreryP11RsaPrivDec) != 1) {
    RSA_meth_free(m);
    return;
  }
  g_method = m;
}

typedef xrc (*token_op)(XP11SessionContext *, XP11ObjectRecord *, const uint8_t *, uint32_t,
                        uint8_t *, uint32_t *);

// One body per direction: the record's kind picks the token call.
int slot(token_op op, int flen, const unsigned char *from, unsigned char *to, RSA *rsa) {
  auto *h = static_cast<XP11KeyHolder *>(RSA_get_ex_data(rsa, 0));
  if (!h || !h->session || !h->record || flen < 0) return -1;
  int size = RSA_size(rsa);
  if (size <= 0) return -1;
  uint32_t len = static_cast<uint32_t>(size);
  if (op(h->session, h->record, from, static_cast<uint32_t>(flen), to, &len) != XRC_OK) return -1;
  return static_cast<int>(len);
}

}  // namespace

const RSA_METHOD *OrreryP11GetRSAMethod() {
  pthread_once(&g_once, make_method);
  return g_method;
}

int OrreryP11RsaPubEnc(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int) {
  return slot(OrreryP11RSASignOrEncrypt, flen, from, to, rsa);
}

int OrreryP11RsaPrivEnc(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int) {
  return slot(OrreryP11RSASignOrEncrypt, flen, from, to, rsa);
}

int OrreryP11RsaPubDec(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int) {
  return slot(OrreryP11RSADecryptOrRecover, flen, from, to, rsa);
}

int OrreryP11RsaPrivDec(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int) {
  return slot(OrreryP11RSADecryptOrRecover, flen, from, to, rsa);
}

xrc OrreryP11NewKeyHolder(XP11SessionContext *session, const XP11ObjectRecord *key,
                          XP11KeyHolder **out) {
  if (!out) return XRC_BAD_ARG;
  *out = nullptr;
  if (!session || !key) return XRC_BAD_ARG;
  auto *h = static_cast<XP11KeyHolder *>(zmxCryptMalloc(sizeof(XP11KeyHolder)));
  auto *r = static_cast<XP11ObjectRecord *>(zmxCryptMalloc(sizeof(XP11ObjectRecord)));
  if (!h || !r) {
    zmxCryptFree(h);
    zmxCryptFree(r);
    return XRC_NO_MEMORY;
  }
  std::memset(r, 0, sizeof(*r));
  r->handle = key->handle;
  std::memcpy(r->label, key->label, sizeof(r->label));
  r->label[kXP11MaxLabel] = 0;
  r->labelLength = key->labelLength;
  r->kind = key->kind;
  r->isPrivate = key->isPrivate;
  h->session = session;
  h->record = r;
  *out = h;
  return XRC_OK;
}

void OrreryP11FreeKeyHolder(XP11KeyHolder *holder) {
  if (!holder) return;
  if (holder->record) {
    OrreryP11FreeObjectRecord(holder->record);
    zmxCryptFree(holder->record);
  }
  zmxCryptFree(holder);
}

xrc OrreryP11NewRSAKey(XP11KeyHolder *holder, const uint8_t *modulus, uint32_t modulusLength,
                       const uint8_t *exponent, uint32_t exponentLength, EVP_PKEY **out) {
  if (!out) return XRC_BAD_ARG;
  *out = nullptr;
  if (!holder || !modulus || !modulusLength || !exponent || !exponentLength) return XRC_BAD_ARG;
  if (modulusLength > INT32_MAX || exponentLength > INT32_MAX) return XRC_BAD_ARG;
  const RSA_METHOD *meth = OrreryP11GetRSAMethod();
  if (!meth) return XRC_NO_MEMORY;
  xrc rc = XRC_NO_MEMORY;
  BIGNUM *n = BN_bin2bn(modulus, static_cast<int>(modulusLength), nullptr);
  BIGNUM *e = BN_bin2bn(exponent, static_cast<int>(exponentLength), nullptr);
  RSA *rsa = RSA_new();
  EVP_PKEY *pkey = EVP_PKEY_new();
  if (!n || !e || !rsa || !pkey) goto done;
  // Method first: a key wrapped before its method is set signs in software.
  if (RSA_set_method(rsa, meth) != 1) goto done;
  if (RSA_set0_key(rsa, n, e, nullptr) != 1) goto done;
  n = e = nullptr;
  if (RSA_set_ex_data(rsa, 0, holder) != 1) goto done;
  if (EVP_PKEY_assign_RSA(pkey, rsa) != 1) goto done;
  rsa = nullptr;
  *out = pkey;
  pkey = nullptr;
  rc = XRC_OK;
done:
  BN_free(n);
  BN_free(e);
  RSA_free(rsa);
  EVP_PKEY_free(pkey);
  return rc;
}
