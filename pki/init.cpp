// One-time engine start-up and the error queue.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <cstring>
#include <mutex>

#include "pki/init.h"
#include "pki/xhandle.h"
#include "platform/rand.h"

namespace {

std::once_flag g_once;
int g_smartcard_login_nid = NID_undef;

struct ExtraObject {
  const char *oid, *sn, *ln;
};

// nullptr names: the identifier's text serves as both names.
const ExtraObject kExtraObjects[] = {
    {"1.3.6.1.4.1.311.20.2.2", "msSmartcardLogin", "Microsoft Smartcardlogin"},
    {"2.5.29.9", "subjectDirectoryAttributes", "X509v3 Subject Directory Attributes"},
    {"2.16.886.1.100.2.51", nullptr, nullptr},
    {"2.16.886.1.100.2.1", nullptr, nullptr},
    {"2.16.886.1.100.2.101", nullptr, nullptr},
    {"2.16.886.1.100.2.2", nullptr, nullptr},
    {"2.16.886.1.100.2.102", nullptr, nullptr},
    {"1.2.840.113549.1.9.1", "Email", "emailAddress"},
    {"2.16.886.1.100.2.202", nullptr, nullptr},
};

// The object's number: the one OpenSSL already knows, else a new one.
int register_object(const ExtraObject &o) {
  ASN1_OBJECT *obj = OBJ_txt2obj(o.oid, 1);
  int nid = obj ? OBJ_obj2nid(obj) : NID_undef;
  ASN1_OBJECT_free(obj);
  if (nid != NID_undef) return nid;
  nid = OBJ_create(o.oid, o.sn ? o.sn : o.oid, o.ln ? o.ln : o.oid);
  ERR_clear_error();
  return nid;
}

void start_up() {
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                          OPENSSL_INIT_NO_LOAD_CONFIG,
                      nullptr);
  // DES, RC4, RC2 and old PKCS#12 files need the legacy provider. Both stay
  // loaded for the life of the process.
  OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER_load(nullptr, "default");
  for (const auto &o : kExtraObjects) {
    int nid = register_object(o);
    if (o.sn && std::strcmp(o.sn, "msSmartcardLogin") == 0)
      g_smartcard_login_nid = nid;
  }
  unsigned char seed[256];
  if (kv_random_bytes(seed, sizeof(seed))) RAND_seed(seed, sizeof(seed));
  OPENSSL_cleanse(seed, sizeof(seed));
  ERR_clear_error();
}

}  // namespace

void zmCryptLibraryInit() { std::call_once(g_once, start_up); }

int zmCryptSmartcardLoginNid() {
  zmCryptLibraryInit();
  return g_smartcard_login_nid;
}

uint32_t zmCryptPopLastError() {
  unsigned long e = ERR_peek_last_error();
  ERR_clear_error();
  return static_cast<uint32_t>(e);
}

uint32_t zmCryptPopLastReason() { return ERR_GET_REASON(zmCryptPopLastError()) & 0xFFF; }
