// PKCS#7 enveloped data: made by the library's enveloping steps for one
// recipient, opened by our own steps, whose only private-key operation (the
// content key's unwrapping) goes through the key handle's decrypt slot.
#include "pki/pkcs7_envelope.h"

#include <openssl/err.h>

#include <climits>
#include <cstring>

#include "pki/certs.h"
#include "pki/init.h"
#include "pki/keys.h"
#include "pki/libctx.h"

namespace {

// Reasons raised on the error queue, by their numbers of old.
constexpr int kReasonUnwrap = 6;
constexpr int kReasonNoMemory = 32;
constexpr int kReasonMalloc = 65;
constexpr int kReasonKeyLength = 100;
constexpr int kReasonBadDecrypt = 101;
constexpr int kReasonUnknownCipher = 111;
constexpr int kReasonWrongType = 113;
constexpr int kReasonNoRecipient = 115;
constexpr int kReasonDecodeFailed = 119;
constexpr int kReasonAddRecipient = 120;
constexpr int kReasonSetCipher = 121;
constexpr int kReasonNoContent = 122;
constexpr int kReasonDataFinal = 125;
constexpr int kReasonNoObject = 143;

const char *cipher_name(uint32_t selector) {
  // Bits above the low 8 are ignored: 0x102 selects 2, DES-EDE3-CBC, while 3 has no name and the
  // caller answers XRC_BAD_ARG.
  switch (selector & 0xFF) {
    case 0:
    case 1:
      return "DES-CBC";
    case 2:
      return "DES-EDE3-CBC";
    case 4:
      return "RC4";
    default:
      return nullptr;
  }
}

// The content key through the handle's decrypt slot (PKCS#1 v1.5).
xrc unwrap(XHandle *key, const ASN1_OCTET_STRING *wrapped, XBlob *out) {
  const auto *ops = static_cast<const XKeyOps *>(key->ext);
  ENSURE(ops && ops->decrypt, XRC_NOT_SUPPORTED);
  return ops->decrypt(key, ASN1_STRING_get0_data(wrapped),
                      static_cast<uint32_t>(ASN1_STRING_length(wrapped)), 0, out);
}

// Writes the content through the library's enveloping chain and finishes it.
bool write_content(PKCS7 *p7, const uint8_t *data, uint32_t length) {
  // For enveloped data this creates a random content key, encrypts it for the recipients already
  // added and returns a cipher filter over a memory buffer. Cipher and recipients must therefore
  // be set before it.
  BIO *bio = PKCS7_dataInit(p7, nullptr);
  if (!bio) {
    ERR_raise(ERR_LIB_PKCS7, kReasonMalloc);
    return false;
  }
  // The flush makes the cipher filter emit its last padded block: 10 bytes under DES-CBC become
  // 16. PKCS7_dataFinal then moves the buffered ciphertext into p7, so it has to come after the
  // flush and before the chain is freed. With length 0 the write is skipped, as data may be null.
  bool ok =
      (!length || BIO_write(bio, data, static_cast<int>(length)) == static_cast<int>(length)) &&
      BIO_flush(bio) == 1;
  if (!ok || !PKCS7_dataFinal(p7, bio)) {
    ERR_raise(ERR_LIB_PKCS7, kReasonDataFinal);
    ok = false;
  }
  BIO_free_all(bio);
  return ok;
}

PKCS7_RECIP_INFO *recipient_of(STACK_OF(PKCS7_RECIP_INFO) *infos, X509 *x) {
  for (int i = 0; i < sk_PKCS7_RECIP_INFO_num(infos); i++) {
    PKCS7_RECIP_INFO *ri = sk_PKCS7_RECIP_INFO_value(infos, i);
    // Issuer and serial number together identify the recipient, and the first match is taken. The
    // result still belongs to infos.
    if (X509_NAME_cmp(ri->issuer_and_serial->issuer, X509_get_issuer_name(x)) == 0 &&
        ASN1_INTEGER_cmp(ri->issuer_and_serial->serial, X509_get0_serialNumber(x)) == 0)
      return ri;
  }
  return nullptr;
}

// The IV from the algorithm's parameters. A cipher without IV (RC4) takes
// absent or NULL parameters, as made by the enveloping steps here and
// elsewhere.
bool read_parameters(EVP_CIPHER_CTX *ctx, const X509_ALGOR *alg) {
  const ASN1_TYPE *param = alg->parameter;
  if (EVP_CIPHER_CTX_get_iv_length(ctx) == 0 && (!param || param->type == V_ASN1_NULL)) return true;
  return param && EVP_CIPHER_asn1_to_param(ctx, const_cast<ASN1_TYPE *>(param)) >= 0;
}

// The decrypting context: cipher, parameters and the unwrapped key.
EVP_CIPHER_CTX *decrypt_ctx(const EVP_CIPHER *cipher, const X509_ALGOR *alg, const XBlob &key) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  if (!ctx) {
    ERR_raise(ERR_LIB_PKCS7, kReasonNoMemory);
    return nullptr;
  }
  // Initialisation takes two rounds. The cipher and direction come first, because the parameters
  // and the key length apply to a chosen cipher; the key follows below with a null IV, so that the
  // IV just read is kept.
  bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, 0) == 1 &&
            read_parameters(ctx, alg);
  // A key of another size than the default is tried as a variable length: RC4 defaults to 16 bytes
  // but takes 5, while DES-EDE3-CBC refuses a key that is not 24 bytes.
  if (ok && key.length != static_cast<uint32_t>(EVP_CIPHER_CTX_get_key_length(ctx)) &&
      EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.length)) <= 0) {
    ERR_raise(ERR_LIB_PKCS7, kReasonKeyLength);
    ok = false;
  }
  if (ok && EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data, nullptr, 0) == 1) return ctx;
  EVP_CIPHER_CTX_free(ctx);
  return nullptr;
}

// Decrypts all of content (padding checked) into a new buffer with a NUL.
bool decrypt_all(EVP_CIPHER_CTX *ctx, const ASN1_OCTET_STRING *content, XBlob *out) {
  int n = ASN1_STRING_length(content);
  int block = EVP_CIPHER_CTX_get_block_size(ctx);
  // Update may need n + block bytes and the NUL one more; this test keeps the sum within int. For
  // 16 bytes and a block of 8 the buffer has 25.
  if (n < 0 || block < 1 || n > INT_MAX - block - 1) return false;
  auto cap = static_cast<uint32_t>(n + block + 1);
  auto *buf = static_cast<uint8_t *>(zmxCryptMalloc(cap));
  if (!buf) {
    ERR_raise(ERR_LIB_PKCS7, kReasonMalloc);
    return false;
  }
  int a = 0, b = 0;
  // Update holds back the last block until Final has checked its padding: 16 encrypted bytes that
  // hold 10 give a = 8, b = 2 and the NUL at offset 10. Empty input skips Update; Final then
  // accepts it for RC4 and refuses it for a padded block cipher.
  if ((n == 0 || EVP_CipherUpdate(ctx, buf, &a, ASN1_STRING_get0_data(content), n) == 1) &&
      EVP_CipherFinal_ex(ctx, buf + a, &b) == 1) {
    buf[a + b] = 0;
    out->data = buf;
    out->length = static_cast<uint32_t>(a + b);
    return true;
  }
  ERR_raise(ERR_LIB_PKCS7, kReasonBadDecrypt);
  zmxCryptFreeSecret(buf, cap);
  return false;
}

// Hands the content to out by the output-buffer convention.
xrc deliver(XBlob *content, XBlob *out) {
  // Takes over content's buffer in either case. Without a buffer from the caller it is passed on
  // as it is, NUL included; otherwise the bytes are copied without the NUL and the original is
  // freed.
  if (!out->data) {
    *out = *content;
    return XRC_OK;
  }
  xrc rc = XRC_OK;
  if (out->length < content->length)
    rc = XRC_BUFFER_TOO_SMALL;
  else if (content->length)
    memcpy(out->data, content->data, content->length);
  // Set on failure too, so that the caller learns the size needed: 100 bytes of content against a
  // buffer of 64 give XRC_BUFFER_TOO_SMALL and length 100.
  out->length = content->length;
  zmxCryptFreeSecret(content->data, content->length + 1);
  return rc;
}

xrc deliver_der(PKCS7 *p7, XBlob *out) {
  int n = i2d_PKCS7(p7, nullptr);
  ENSURE(n >= 0, XRC_BAD_ENCODING);
  if (out->data && out->length < static_cast<uint32_t>(n)) {
    out->length = static_cast<uint32_t>(n);
    return XRC_BUFFER_TOO_SMALL;
  }
  uint8_t *buf = out->data;
  if (!buf) buf = static_cast<uint8_t *>(zmxCryptMalloc(static_cast<uint32_t>(n)));
  ENSURE(buf, XRC_NO_MEMORY);
  // i2d_PKCS7 moves p past the bytes written, while buf keeps the start. After a mismatch a buffer
  // allocated here is freed, but the caller's is not.
  unsigned char *p = buf;
  if (i2d_PKCS7(p7, &p) != n) {
    if (buf != out->data) zmxCryptFree(buf);
    return XRC_BAD_ENCODING;
  }
  out->data = buf;
  out->length = static_cast<uint32_t>(n);
  return XRC_OK;
}

}  // namespace

PKCS7 *zmx_PKCS7_encrypt(STACK_OF(X509) *recipients, const EVP_CIPHER *cipher, const uint8_t *data,
                         uint32_t length, int) {
  PKCS7 *p7 = PKCS7_new_ex(zmx_work_libctx(), nullptr);
  if (!p7) {
    ERR_raise(ERR_LIB_PKCS7, kReasonMalloc);
    return nullptr;
  }
  // The type comes first because the cipher and the recipients are stored in the enveloped body it
  // creates. After a failure ok skips the remaining steps and the partly built object is freed at
  // the end.
  bool ok = PKCS7_set_type(p7, NID_pkcs7_enveloped) == 1;
  if (ok && !PKCS7_set_cipher(p7, cipher)) {
    ERR_raise(ERR_LIB_PKCS7, kReasonSetCipher);
    ok = false;
  }
  for (int i = 0; ok && i < sk_X509_num(recipients); i++) {
    if (PKCS7_add_recipient(p7, sk_X509_value(recipients, i))) continue;
    ERR_raise(ERR_LIB_PKCS7, kReasonAddRecipient);
    ok = false;
  }
  if (ok && write_content(p7, data, length)) return p7;
  PKCS7_free(p7);
  return nullptr;
}

int zmx_PKCS7_dataDecode(PKCS7 *p7, XHandle *privateKey, X509 *certificate, XEnvelopeOpen *open) {
  // The caller must have made sure of the type and of a non-null body, as zmx_PKCS7_decrypt does.
  PKCS7_ENC_CONTENT *ec = p7->d.enveloped->enc_data;
  if (!ec || !ec->enc_data) {
    ERR_raise(ERR_LIB_PKCS7, kReasonNoContent);
    return 0;
  }
  // The cipher is the one the envelope names, not limited to the selectors of cipher_name. An
  // unknown identifier yields a name that cannot be fetched and ends as kReasonUnknownCipher.
  const char *name = OBJ_nid2sn(OBJ_obj2nid(ec->algorithm->algorithm));
  EVP_CIPHER *cipher = name ? EVP_CIPHER_fetch(zmx_work_libctx(), name, nullptr) : nullptr;
  if (!cipher) {
    ERR_raise(ERR_LIB_PKCS7, kReasonUnknownCipher);
    return 0;
  }
  PKCS7_RECIP_INFO *ri = recipient_of(p7->d.enveloped->recipientinfo, certificate);
  XBlob key = {0, nullptr};
  EVP_CIPHER_CTX *ctx = nullptr;
  if (!ri) {
    ERR_raise(ERR_LIB_PKCS7, kReasonNoRecipient);
  } else if (unwrap(privateKey, ri->enc_key, &key) != XRC_OK) {
    ERR_raise(ERR_LIB_PKCS7, kReasonUnwrap);
  } else {
    ctx = decrypt_ctx(cipher, ec->algorithm, key);
  }
  // All three branches come through here, and key is still empty if no recipient matched. A
  // finished context has taken in the key and holds its own reference on the cipher, so both can
  // go before the content is decrypted.
  zmxCryptFreeSecret(key.data, key.length);
  EVP_CIPHER_free(cipher);
  if (!ctx) return 0;
  // open is written on success alone. The caller must free ctx, while content points into p7,
  // which has to stay alive until decryption ends.
  open->ctx = ctx;
  open->content = ec->enc_data;
  return 1;
}

int zmx_PKCS7_decrypt(PKCS7 *p7, XHandle *privateKey, X509 *certificate, XBlob *out, int) {
  if (!p7) {
    ERR_raise(ERR_LIB_PKCS7, kReasonNoObject);
    return 0;
  }
  if (OBJ_obj2nid(p7->type) != NID_pkcs7_enveloped || !p7->d.enveloped) {
    ERR_raise(ERR_LIB_PKCS7, kReasonWrongType);
    return 0;
  }
  XEnvelopeOpen open = {nullptr, nullptr};
  if (!zmx_PKCS7_dataDecode(p7, privateKey, certificate, &open)) {
    ERR_raise(ERR_LIB_PKCS7, kReasonDecodeFailed);
    return 0;
  }
  bool ok = decrypt_all(open.ctx, open.content, out);
  EVP_CIPHER_CTX_free(open.ctx);
  return ok ? 1 : 0;
}

xrc zmxCryptPKCS7Encrypt(XHandle *certificate, const uint8_t *data, uint32_t length,
                         uint32_t cipher, XBlob *out) {
  X509 *x;
  TRY(zmx_cert_of(certificate, &x));
  ENSURE(out && (data || !length) && length <= INT_MAX, XRC_BAD_ARG);
  zmCryptLibraryInit();
  const char *name = cipher_name(cipher);
  ENSURE(name, XRC_BAD_ARG);
  EVP_CIPHER *c = EVP_CIPHER_fetch(zmx_work_libctx(), name, nullptr);
  // In OpenSSL 3, DES-CBC and RC4 belong to the legacy provider, so the fetch fails in a library
  // context that has not loaded it.
  if (!c) {
    ERR_clear_error();
    return XRC_NOT_SUPPORTED;
  }
  xrc rc = XRC_NO_MEMORY;
  STACK_OF(X509) *recipients = sk_X509_new_null();
  if (recipients && sk_X509_push(recipients, x)) {
    ERR_clear_error();
    PKCS7 *p7 = zmx_PKCS7_encrypt(recipients, c, data, length, PKCS7_BINARY);
    rc = p7 ? deliver_der(p7, out) : XRC_ENCRYPT_FAILED;
    PKCS7_free(p7);
  }
  ERR_clear_error();
  sk_X509_free(recipients);
  EVP_CIPHER_free(c);
  return rc;
}

xrc zmxCryptPKCS7Decrypt(XHandle *certificate, XHandle *privateKey, const uint8_t *der,
                         uint32_t length, uint32_t, XBlob *out) {
  X509 *x;
  TRY(zmx_cert_of(certificate, &x));
  ENSURE(privateKey && privateKey->object, XRC_BAD_ARG);
  ENSURE(privateKey->type == XH_PRIVATE_KEY, XRC_WRONG_TYPE);
  ENSURE(out, XRC_BAD_ARG);
  zmCryptLibraryInit();
  const unsigned char *p = der;
  // Creating the object first ties it to the working library context, which is kept when d2i_PKCS7
  // parses into it.
  PKCS7 *p7 = der ? PKCS7_new_ex(zmx_work_libctx(), nullptr) : nullptr;
  if (p7) p7 = d2i_PKCS7(&p7, &p, static_cast<long>(length));  // freed when refused
  if (!p7 || p != der + length) {  // bytes after the envelope are refused too
    PKCS7_free(p7);
    ERR_clear_error();
    return XRC_BAD_PKCS7;
  }
  EVP_PKEY *pub = X509_get0_pubkey(x);
  // The pair is checked before any decryption, so that a key of another certificate gets its own
  // result and not the general XRC_DECRYPT_FAILED.
  xrc rc = pub ? zmx_check_public_key(privateKey, pub) : XRC_GENERAL;
  if (rc == XRC_OK) {
    // Empties the queue so that the reason popped below stems from zmx_PKCS7_decrypt.
    ERR_clear_error();
    XBlob content = {0, nullptr};
    if (zmx_PKCS7_decrypt(p7, privateKey, x, &content, PKCS7_BINARY))
      rc = deliver(&content, out);
    else
      rc = zmCryptPopLastReason() == kReasonWrongType ? XRC_BAD_PKCS7 : XRC_DECRYPT_FAILED;
  }
  ERR_clear_error();
  PKCS7_free(p7);
  return rc;
}
