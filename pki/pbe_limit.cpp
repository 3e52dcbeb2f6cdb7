/*
 * Reads the work factor out of password-based encryption parameters and PKCS#12 MACs and compares
 * it with the header's bounds, without deriving a key. PBES2 is opened to find PBKDF2 or scrypt,
 * and other sequences are read as plain PBE parameters. Iteration counts share one test, while
 * scrypt has its own. Callers must ask before they verify or decrypt, since that is where the work
 * is spent.
 */
#include "pki/pbe_limit.h"

#include <openssl/asn1t.h>
#include <openssl/err.h>

namespace {

bool count_ok(const ASN1_INTEGER *iter) {
  if (!iter) return true;  // absent: the default of one iteration
  // A number too large for a long comes back as -1, so n >= 0 refuses it along with negative
  // counts.
  long n = ASN1_INTEGER_get(iter);
  return n >= 0 && n <= kMaxPbeIterations;
}

// N * r * p within the bound; a zero is left to the derivation to refuse.
bool scrypt_ok(const SCRYPT_PARAMS *sp) {
  uint64_t n = 0, r = 0, p = 0;
  if (ASN1_INTEGER_get_uint64(&n, sp->costParameter) != 1 ||
      ASN1_INTEGER_get_uint64(&r, sp->blockSize) != 1 ||
      ASN1_INTEGER_get_uint64(&p, sp->parallelizationParameter) != 1)
    return false;
  if (!n || !r || !p) return true;
  // Dividing keeps the products from wrapping. With a bound of 2^23, N 2^14 and r 8, r may reach
  // 512 and p may reach 2^23 / 2^17 = 64.
  return n <= kMaxScryptWork && r <= kMaxScryptWork / n && p <= kMaxScryptWork / (n * r);
}

}  // namespace

bool zmx_pbe_iterations_ok(const X509_ALGOR *alg) {
  if (!alg) return true;
  const ASN1_OBJECT *oid = nullptr;
  int ptype = 0;
  const void *pval = nullptr;
  X509_ALGOR_get0(&oid, &ptype, &pval, alg);
  if (ptype != V_ASN1_SEQUENCE || !pval) return true;
  const auto *param = static_cast<const ASN1_TYPE *>(alg->parameter);
  bool ok = true;
  if (OBJ_obj2nid(oid) == NID_pbes2) {
    auto *pbe2 = static_cast<PBE2PARAM *>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), param));
    int kdfNid = pbe2 && pbe2->keyfunc ? OBJ_obj2nid(pbe2->keyfunc->algorithm) : NID_undef;
    if (kdfNid == NID_id_pbkdf2) {
      auto *kdf = static_cast<PBKDF2PARAM *>(
          ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter));
      ok = !kdf || count_ok(kdf->iter);
      PBKDF2PARAM_free(kdf);
    } else if (kdfNid == NID_id_scrypt) {
      auto *sp = static_cast<SCRYPT_PARAMS *>(
          ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), pbe2->keyfunc->parameter));
      ok = !sp || scrypt_ok(sp);
      SCRYPT_PARAMS_free(sp);
    }
    PBE2PARAM_free(pbe2);
  } else {
    auto *pbe = static_cast<PBEPARAM *>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), param));
    ok = !pbe || count_ok(pbe->iter);
    PBEPARAM_free(pbe);
  }
  ERR_clear_error();
  return ok;
}

bool zmx_pfx_mac_iterations_ok(const PKCS12 *p12) {
  if (!PKCS12_mac_present(p12)) return true;
  const ASN1_INTEGER *iter = nullptr;
  PKCS12_get0_mac(nullptr, nullptr, nullptr, &iter, p12);
  return count_ok(iter);
}
