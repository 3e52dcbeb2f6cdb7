// PKCS#12 opened with its password: the MAC, the authenticated safes, the
// bags, and the keys and certificates handed out by index.
#include <openssl/err.h>

#include <cstring>

#include "pki/certs.h"
#include "pki/pbe_limit.h"
#include "pki/pfx.h"
#include "pki/libctx.h"

namespace {

void add_key(const PKCS8_PRIV_KEY_INFO *info, STACK_OF(EVP_PKEY) *keys) {
  EVP_PKEY *k = EVP_PKCS82PKEY_ex(info, zmx_object_libctx(), nullptr);
  if (!k) {  // a key that does not convert is passed over
    ERR_clear_error();
    return;
  }
  // A pushed key belongs to the list. info stays with the caller, which frees it only where it was
  // decrypted.
  if (!sk_EVP_PKEY_push(keys, k)) EVP_PKEY_free(k);
}

// The certificate inside the encoding of a certificate bag:
// SEQUENCE { OID, [0] { SEQUENCE { OID, [0] { OCTET STRING } } } }.
bool cert_of_bag(const unsigned char *p, long n, const unsigned char **der, long *len) {
  struct step {
    int tag, cls;
    bool constructed, enter;  // enter: read on inside it, else skip it
  };
  const step steps[] = {{V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL, true, true},
                        {V_ASN1_OBJECT, V_ASN1_UNIVERSAL, false, false},
                        {0, V_ASN1_CONTEXT_SPECIFIC, true, true},
                        {V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL, true, true},
                        {V_ASN1_OBJECT, V_ASN1_UNIVERSAL, false, false},
                        {0, V_ASN1_CONTEXT_SPECIFIC, true, true},
                        {V_ASN1_OCTET_STRING, V_ASN1_UNIVERSAL, false, true}};
  // end marks the end of the innermost element entered so far, so each header read below is
  // bounded by its parent and not by the whole bag.
  const unsigned char *end = p + n;
  for (const step &s : steps) {
    long l;
    int tag, cls;
    // Moves p past the header, to the content. Entering an element then narrows end to that
    // content, while skipping one moves p to its sibling. The last step enters the OCTET STRING,
    // so p to end is exactly the certificate.
    int r = ASN1_get_object(&p, &l, &tag, &cls, end - p);
    // 0x80: malformed or longer than what holds it; 1: indefinite length
    if ((r & 0x81) || tag != s.tag || cls != s.cls || ((r & V_ASN1_CONSTRUCTED) != 0) != s.constructed)
      return false;
    if (s.enter)
      end = p + l;
    else
      p += l;
  }
  *der = p;
  *len = end - p;
  return true;
}

// Only certificates that name their key (the user's) are kept, and only
// they are decoded, from the bag's encoding in the thread's object context
// (3.0 would decode a bag's certificate in the default context, which
// serialises decoding across threads).
void add_cert(const PKCS12_SAFEBAG *bag, STACK_OF(X509) *certs) {
  if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate ||
      !PKCS12_get_attr_gen(PKCS12_SAFEBAG_get0_attrs(bag), NID_localKeyID))
    return;
  unsigned char *enc = nullptr;
  // The encoding also holds the bag's attributes, but they follow the outer [0], and cert_of_bag
  // has narrowed its end before it could reach them.
  int n = i2d_PKCS12_SAFEBAG(bag, &enc);
  const unsigned char *der;
  long len;
  // der points into enc, so the certificate must be decoded before enc is freed.
  X509 *x = n > 0 && cert_of_bag(enc, n, &der, &len) ? zmx_d2i_cert(&der, len) : nullptr;
  OPENSSL_free(enc);
  if (!x) {
    ERR_clear_error();
    return;
  }
  if (!sk_X509_push(certs, x)) X509_free(x);
}

// The password form the MAC verified with: no password, or the empty string
// for a null or empty one.
bool verify_mac(PKCS12 *p12, const char *password, const char **pass, int *len) {
  if (password && *password) {
    *pass = password;
    *len = static_cast<int>(std::strlen(password));
    return PKCS12_verify_mac(p12, password, *len) == 1;
  }
  *len = 0;
  *pass = nullptr;
  // PKCS#12 derives different keys from no password and from the empty string, which still
  // contributes a two-byte terminator. The form that matched is handed back because the safes and
  // key bags are decrypted with it too.
  if (PKCS12_verify_mac(p12, nullptr, 0) == 1) return true;
  *pass = "";
  return PKCS12_verify_mac(p12, "", 0) == 1;
}

xrc walk_safes(PKCS12 *p12, const char *pass, int len, STACK_OF(EVP_PKEY) *keys,
               STACK_OF(X509) *certs) {
  STACK_OF(PKCS7) *safes = PKCS12_unpack_authsafes(p12);
  ENSURE(safes, XRC_PFX_SAFES);
  xrc rc = XRC_OK;
  for (int i = 0; rc == XRC_OK && i < sk_PKCS7_num(safes); i++) {
    PKCS7 *safe = sk_PKCS7_value(safes, i);
    // Plain and password-encrypted safes are read; one of another type is skipped and is not an
    // error.
    int nid = OBJ_obj2nid(safe->type);
    STACK_OF(PKCS12_SAFEBAG) *bags = nullptr;
    if (nid == NID_pkcs7_data)
      bags = PKCS12_unpack_p7data(safe);
    else if (nid == NID_pkcs7_encrypted && safe->d.encrypted && safe->d.encrypted->enc_data &&
             zmx_pbe_iterations_ok(safe->d.encrypted->enc_data->algorithm))
      bags = PKCS12_unpack_p7encdata(safe, pass, len);
    else if (nid == NID_pkcs7_encrypted)
      bags = nullptr;  // more iterations than any file needs
    else
      continue;
    // Null stands for a safe that did not unpack or decrypt as well as for one over the iteration
    // bound. Any of these fails the whole file.
    if (!bags) {
      rc = XRC_PFX_SAFE;
      break;
    }
    rc = zmxCryptPFXWalkBags(bags, pass, len, keys, certs);
    // The bags can go now: the collected keys and certificates are objects of their own and do not
    // point into them.
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  }
  sk_PKCS7_pop_free(safes, PKCS7_free);
  return rc;
}

XPFXContents *opened(XHandle *h) { return static_cast<XPFXContents *>(h->ext); }

}  // namespace

xrc zmxCryptPFXWalkBags(const STACK_OF(PKCS12_SAFEBAG) *bags, const char *password,
                        int passwordLength, STACK_OF(EVP_PKEY) *keys, STACK_OF(X509) *certs) {
  // A null stack counts as -1, so the loop does not run and the result is XRC_OK.
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); i++) {
    const PKCS12_SAFEBAG *bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag:
        add_key(PKCS12_SAFEBAG_get0_p8inf(bag), keys);
        break;
      case NID_pkcs8ShroudedKeyBag: {
        const X509_ALGOR *alg = nullptr;
        X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, nullptr);
        // This has to come before the decryption, which would run all the iterations the bag asks
        // for.
        if (!zmx_pbe_iterations_ok(alg)) return XRC_PFX_KEY_BAG;
        PKCS8_PRIV_KEY_INFO *info = PKCS12_decrypt_skey_ex(bag, password, passwordLength,
                                                           zmx_work_libctx(), nullptr);
        if (!info) return XRC_PFX_KEY_BAG;
        add_key(info, keys);
        PKCS8_PRIV_KEY_INFO_free(info);
        break;
      }
      case NID_certBag:
        add_cert(bag, certs);
        break;
      case NID_safeContentsBag:
        // Nested bags add to the same two lists, so bag order is kept across levels, and a failure
        // inside ends the outer walk as well.
        TRY(zmxCryptPFXWalkBags(PKCS12_SAFEBAG_get0_safes(bag), password, passwordLength, keys,
                                certs));
        break;
      default:
        break;
    }
  }
  return XRC_OK;
}

xrc zmxCryptPFXParse(XHandle *pfx, const char *password) {
  ENSURE(pfx && pfx->object, XRC_BAD_ARG);
  ENSURE(pfx->type == XH_PKCS12, XRC_WRONG_TYPE);
  zmCryptLibraryInit();
  auto *p12 = static_cast<PKCS12 *>(pfx->object);
  const char *pass;
  int len;
  // The count is tested first because verifying the MAC performs those iterations. Too high a
  // count and a wrong password give the same code.
  if (!zmx_pfx_mac_iterations_ok(p12) || !verify_mac(p12, password, &pass, &len)) {
    ERR_clear_error();
    return XRC_PFX_MAC;
  }
  auto *c = static_cast<XPFXContents *>(zmxCryptMalloc(sizeof(XPFXContents)));
  ENSURE(c, XRC_NO_MEMORY);
  c->keys = sk_EVP_PKEY_new_null();
  c->certs = sk_X509_new_null();
  xrc rc = c->keys && c->certs ? walk_safes(p12, pass, len, c->keys, c->certs) : XRC_NO_MEMORY;
  ERR_clear_error();
  if (rc != XRC_OK) {
    zmCryptFreePFXContents(c);
    return rc;
  }
  // The old contents are replaced only after the new ones are complete, so a failed parse leaves
  // the handle as it was.
  zmCryptFreePFXContents(opened(pfx));
  pfx->ext = c;
  return XRC_OK;
}

xrc zmxCryptPFXGetPrivateKey(XHandle *pfx, int32_t index, uint32_t, XHandle **out) {
  ENSURE(pfx && pfx->object && out, XRC_BAD_ARG);
  ENSURE(pfx->type == XH_PKCS12, XRC_WRONG_TYPE);
  XPFXContents *c = opened(pfx);
  ENSURE(c && c->keys, XRC_PFX_NOT_OPEN);
  // The upper bound is tested first and a negative index has its own code: with two keys, index 2
  // gives XRC_PFX_INDEX and -1 gives XRC_PFX_NO_KEY.
  ENSURE(index < sk_EVP_PKEY_num(c->keys), XRC_PFX_INDEX);
  ENSURE(index >= 0, XRC_PFX_NO_KEY);
  EVP_PKEY *k = sk_EVP_PKEY_value(c->keys, index);
  // The list keeps its own reference, so the new handle needs another one. It is given back below
  // when no handle could be made.
  ENSURE(EVP_PKEY_up_ref(k), XRC_GENERAL);
  xrc rc = zmCryptNewHandle(out, XH_PRIVATE_KEY, k, zmCryptGetPrivateKeyMethods(),
                            const_cast<XKeyOps *>(zmCryptGetPrivateKeyOps()));
  if (rc != XRC_OK) EVP_PKEY_free(k);
  return rc;
}

// Follows the same steps as the private key getter: the certificate is shared by reference, and a
// negative index gives XRC_PFX_NO_CERT.
xrc zmxCryptPFXGetCertificate(XHandle *pfx, int32_t index, uint32_t, XHandle **out) {
  ENSURE(pfx && pfx->object && out, XRC_BAD_ARG);
  ENSURE(pfx->type == XH_PKCS12, XRC_WRONG_TYPE);
  XPFXContents *c = opened(pfx);
  ENSURE(c && c->certs, XRC_PFX_NOT_OPEN);
  ENSURE(index < sk_X509_num(c->certs), XRC_PFX_INDEX);
  ENSURE(index >= 0, XRC_PFX_NO_CERT);
  X509 *x = sk_X509_value(c->certs, index);
  ENSURE(X509_up_ref(x), XRC_GENERAL);
  xrc rc = zmCryptNewHandle(out, XH_CERT, x, zmCryptGetCertMethods(), nullptr);
  if (rc != XRC_OK) X509_free(x);
  return rc;
}
