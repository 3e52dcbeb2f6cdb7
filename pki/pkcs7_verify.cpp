// PKCS#7 signed-data verification: one signer's signature over attached or
// detached content, optionally its chain against a store (with or without
// CRLs, at a given time) and criteria on its certificate.
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "pki/certs.h"
#include "pki/criteria.h"
#include "pki/init.h"
#include "pki/pkcs7.h"
#include "pki/pkcs7_verify.h"
#include "pki/store.h"
#include "pki/libctx.h"

namespace {

// Reasons the verifier queues (PKCS#7 library reason numbers).
enum : int {
  kNoContent = 143,
  kWrongType = 113,
  kNoData = 122,
  kNoSigners = 123,
  kNoSignerCert = 106,
  kNoSubject = 50,
  kSignature = 105,
};

int fail(int reason) {
  ERR_raise(ERR_LIB_PKCS7, reason);
  return 0;
}

// The chain of signer, with the PKCS#7's own certificates as intermediates.
int verify_chain(PKCS7 *p7, X509 *signer, X509_STORE *store, X509_STORE_CTX_verify_fn fn,
                 int64_t time) {
  X509_STORE_CTX *ctx = X509_STORE_CTX_new_ex(zmx_work_libctx(), nullptr);
  if (!ctx || X509_STORE_CTX_init(ctx, store, signer, p7->d.sign->cert) != 1 ||
      X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SMIME_SIGN) != 1) {
    X509_STORE_CTX_free(ctx);
    return fail(ERR_R_MALLOC_FAILURE);
  }
  X509_STORE_CTX_set_verify(ctx, fn);
  // A time of 0 or less sets nothing, and OpenSSL then uses the current time unless the store's
  // own parameters fix another.
  if (time > 0) X509_STORE_CTX_set_time(ctx, 0, static_cast<time_t>(time));
  int ok = X509_verify_cert(ctx) > 0;
  // The error code has to be read before the context that holds it is freed.
  int err = X509_STORE_CTX_get_error(ctx);
  X509_STORE_CTX_free(ctx);
  if (ok) return 1;
  // The X509_V_ERR code itself becomes the queued reason; zmCryptMapPKCS7VerifyReason hands it on
  // through its default case.
  ERR_raise_data(ERR_LIB_PKCS7, err, "Verify error:%s", X509_verify_cert_error_string(err));
  return 0;
}

// Reads the data chain to its end, into sink when there is one.
bool drain(BIO *chain, BIO *sink) {
  char buf[4096];
  for (;;) {
    int n = BIO_read(chain, buf, sizeof(buf));
    if (n <= 0) return !BIO_should_retry(chain) || n == 0;
    // Without a sink the bytes are dropped, yet reading them is still what feeds the digests in
    // the chain.
    if (sink && BIO_write(sink, buf, n) != n) return false;
  }
}

// Releases the data chain down to (not including) the caller's input.
void free_chain(BIO *chain, BIO *input) {
  // With a null input the loop runs to the end of the chain and frees the content BIO too. With a
  // caller's input it stops there, and the input's owner frees it.
  while (chain && chain != input) {
    BIO *next = BIO_pop(chain);
    BIO_free(chain);
    chain = next;
  }
}

}  // namespace

int mod_PKCS7_verify(PKCS7 *p7, STACK_OF(X509) *certs, BIO *indata, BIO *out, X509_STORE *store,
                     int flags, X509_STORE_CTX_verify_fn fn, const char *criteria, int index,
                     int64_t time) {
  if (!p7) return fail(kNoContent);
  // d.sign is dereferenced later in verify_chain, so it must be non-null from here on.
  if (OBJ_obj2nid(p7->type) != NID_pkcs7_signed || !p7->d.sign) return fail(kWrongType);
  if (PKCS7_get_detached(p7) && !indata) return fail(kNoData);
  STACK_OF(PKCS7_SIGNER_INFO) *infos = PKCS7_get_signer_info(p7);
  if (sk_PKCS7_SIGNER_INFO_num(infos) <= 0) return fail(kNoSigners);
  // The signers come back in the order of infos, so one index picks a matching pair from both. One
  // signer without a certificate makes the whole lookup fail, whichever index was asked for.
  STACK_OF(X509) *signers = PKCS7_get0_signers(p7, certs, 0);
  if (!signers) {
    ERR_clear_error();  // whatever OpenSSL queued for it: the signer is missing
    return fail(kNoSignerCert);
  }
  int ok = 0;
  // An index out of range gives null: with one signer, 0 picks it, while 1 and -1 end in
  // kNoSubject.
  X509 *signer = index >= 0 && index < sk_X509_num(signers) ? sk_X509_value(signers, index) : nullptr;
  BIO *chain = nullptr;
  if (!signer || !X509_get_subject_name(signer)) {
    fail(kNoSubject);
  } else if (criteria && *criteria && mod_cert_match_criteria(signer, criteria, 0) != 0) {
    fail(X509_V_ERR_CERT_UNTRUSTED);
  } else if ((flags & PKCS7_NOVERIFY) || verify_chain(p7, signer, store, fn, time)) {
    chain = PKCS7_dataInit(p7, indata);
    // The digest BIOs hash only what is read through them, so the content must be drained before
    // PKCS7_signatureVerify takes the digests from the chain.
    if (!chain || !drain(chain, out)) {
      fail(ERR_R_MALLOC_FAILURE);
    } else if (PKCS7_signatureVerify(chain, p7, sk_PKCS7_SIGNER_INFO_value(infos, index), signer) <=
               0) {
      // PKCS7_signatureVerify gives 0 or a negative value when it does not succeed; both end here.
      fail(kSignature);
    } else {
      ok = 1;
    }
  }
  free_chain(chain, indata);
  // Frees the stack only; the certificates in it are borrowed from p7 or certs.
  sk_X509_free(signers);
  return ok;
}

xrc zmCryptMapPKCS7VerifyReason(uint32_t reason) {
  switch (reason) {
    case 101:
    case 104:
    case kSignature:
      return XRC_VERIFY_FAILED;
    case kNoSignerCert:
      return XRC_NO_SIGNER_CERT;
    case kNoData:
      return XRC_NO_CONTENT;
    case kNoSigners:
      return XRC_NO_SIGNERS;
    default:
      // Verification errors, with the chain check's rows.
      return zmCryptMapVerifyError(static_cast<int>(reason));
  }
}

namespace {

// Holds what one zmxCryptPKCS7Verify call creates, so that early returns from TRY and ENSURE
// release it.
struct verify_io {
  X509_STORE *tmp = nullptr;
  BIO *in = nullptr, *sink = nullptr;
  XHandle *cert = nullptr;
  ~verify_io() {
    X509_STORE_free(tmp);
    BIO_free(in);
    BIO_free(sink);
    zmxCryptFreeHandle(cert);
  }
};

// The store to verify against: the caller's, or an empty one for this call.
xrc store_for(XHandle *h, verify_io *io, X509_STORE **out) {
  if (h && h->object) return zmx_store_of(h, out);
  // Kept in io so that its destructor frees the empty store; a caller's store is not put there.
  ENSURE(io->tmp = X509_STORE_new(), XRC_NO_MEMORY);
  *out = io->tmp;
  return XRC_OK;
}

// The bytes the verifier caught must be the caller's content.
xrc compare_sink(BIO *sink, const uint8_t *content, uint32_t length) {
  const char *caught = nullptr;
  long n = BIO_get_mem_data(sink, &caught);
  ENSURE(n >= 0, XRC_GENERAL);
  ENSURE(static_cast<uint64_t>(n) == length, XRC_CONTENT_DIFFERS);
  ENSURE(n == 0 || std::memcmp(caught, content, static_cast<size_t>(n)) == 0, XRC_CONTENT_DIFFERS);
  return XRC_OK;
}

}  // namespace

xrc zmxCryptPKCS7Verify(XHandle *store, XHandle *pkcs7, const uint8_t *content, uint32_t length,
                        const char *criteria, int32_t index, uint32_t flags, int64_t time,
                        XHandle **signerInfo, XHandle **signerCert) {
  // Both outputs are cleared before the first check, so a caller finds null in them after a
  // failure.
  if (signerInfo) *signerInfo = nullptr;
  if (signerCert) *signerCert = nullptr;
  PKCS7 *p7;
  TRY(zmx_pkcs7_of(pkcs7, &p7));
  verify_io io;
  X509_STORE *s;
  TRY(store_for(store, &io, &s));
  // Either bit turns the chain check on: 0x4000 alone gives PKCS7_NOVERIFY, 0x4001 gives 0.
  int options = (flags & (XVERIFY_CHAIN | XVERIFY_CRL)) ? 0 : PKCS7_NOVERIFY;
  if (flags & XVERIFY_DETACHED) {
    // BIO_new_mem_buf refuses a null pointer, so null content is passed as a zero-length buffer.
    io.in = BIO_new_mem_buf(content ? content : reinterpret_cast<const uint8_t *>(""),
                            static_cast<int>(content ? length : 0));
    ENSURE(io.in, XRC_NO_MEMORY);
  } else if (content) {
    ENSURE(io.sink = BIO_new(BIO_s_mem()), XRC_NO_MEMORY);
  }
  X509_STORE_CTX_verify_fn fn =
      (flags & XVERIFY_CRL) ? mod_internal_verify_crl : mod_internal_verify;
  if (criteria) {
    TRY(zmxCryptPKCS7GetSignerCertificate(pkcs7, index, &io.cert));
    ENSURE(zmxCryptValidateCertificate(io.cert, criteria, -1) == XRC_OK, XRC_CERT_UNTRUSTED);
  }
  // Starts from an empty queue, so that the reason popped below comes from this verification.
  ERR_clear_error();
  if (!mod_PKCS7_verify(p7, nullptr, io.in, io.sink, s, options, fn, criteria, index, time)) {
    xrc rc = zmCryptMapPKCS7VerifyReason(zmCryptPopLastReason());
    ERR_clear_error();
    return rc;
  }
  // The signature covers the attached content and says nothing about the caller's bytes; this
  // comparison ties the two together.
  if (io.sink) TRY(compare_sink(io.sink, content, length));
  XHandle *si = nullptr;
  if (signerInfo) TRY(zmxCryptPKCS7GetSignerInfo(pkcs7, index, &si));
  if (signerCert && !io.cert) {
    xrc rc = zmxCryptPKCS7GetSignerCertificate(pkcs7, index, &io.cert);
    if (rc != XRC_OK) {
      // si is not owned by io, so this return has to free it.
      zmxCryptFreeHandle(si);
      return rc;
    }
  }
  if (signerInfo) *signerInfo = si;
  if (signerCert) {
    *signerCert = io.cert;
    // Ownership has moved to the caller; without this the destructor would free the handle just
    // returned.
    io.cert = nullptr;
  }
  return XRC_OK;
}

xrc zmxCryptPKCS7VerifyText(XHandle *store, const char *text, const uint8_t *content,
                            uint32_t length, const char *criteria, uint32_t flags,
                            uint32_t requiredKeyUsage, int64_t time, char **signerInfoText,
                            char **signerCertText) {
  ENSURE(text && content, XRC_BAD_ARG);
  XHandle *p7 = nullptr, *si = nullptr, *cert = nullptr;
  XBlob siText = {0, nullptr}, certText = {0, nullptr};
  xrc rc = zmxCryptDecodeObject(&p7, XH_PKCS7, reinterpret_cast<const uint8_t *>(text),
                                static_cast<uint32_t>(std::strlen(text)), XFMT_TEXT_IN, nullptr);
  if (rc == XRC_OK)
    rc = zmxCryptPKCS7Verify(store, p7, content, length, criteria, 0, flags, time,
                             signerInfoText ? &si : nullptr, &cert);
  // The gate needs the certificate, which is why cert is requested above even if signerCertText is
  // null.
  if (rc == XRC_OK) rc = zmxCryptCheckKeyUsageGate(cert, requiredKeyUsage);
  if (rc == XRC_OK && signerInfoText)
    rc = zmxCryptEncodeObject(si, XH_SIGNER_INFO, &siText, XFMT_TEXT_OUT, nullptr);
  if (rc == XRC_OK && signerCertText)
    rc = zmxCryptEncodeObject(cert, XH_CERT, &certText, XFMT_TEXT_OUT, nullptr);
  // Both texts are handed over together: if the second encoding fails, the first is freed and
  // neither output is written.
  if (rc == XRC_OK) {
    if (signerInfoText) *signerInfoText = reinterpret_cast<char *>(siText.data);
    if (signerCertText) *signerCertText = reinterpret_cast<char *>(certText.data);
  } else {
    zmxCryptFreeBlob(&siText);
    zmxCryptFreeBlob(&certText);
  }
  zmxCryptFreeHandle(si);
  zmxCryptFreeHandle(cert);
  zmxCryptFreeHandle(p7);
  return rc;
}
