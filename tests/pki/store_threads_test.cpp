// One store checked by many threads while another thread keeps adding
// certificates and CRLs to it: every answer stays what it was, and the store
// ends sorted, in the order of addition within a name.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pki/certs.h"
#include "store_fixture.h"

using namespace storetest;

namespace {

XHandle *decode(int type, const std::string &pem) {
  XHandle *h = nullptr;
  EXPECT_EQ(XRC_OK, zmxCryptDecodeObject(&h, type, reinterpret_cast<const uint8_t *>(pem.data()),
                                         static_cast<uint32_t>(pem.size()), XFMT_TEXT_IN, nullptr));
  return h;
}

// A self-signed certificate of its own name (lengths vary, so that the names
// fall among the chain's in the store's order), as a handle.
XHandle *filler(EVP_PKEY *key, int n) {
  X509 *x = X509_new();
  X509_NAME *name = X509_NAME_new();
  std::string cn = "Filler " + std::to_string(n) + std::string(static_cast<size_t>(n % 17), '.');
  bool ok =
      x && name && X509_set_version(x, X509_VERSION_3) &&
      ASN1_INTEGER_set(X509_get_serialNumber(x), n + 1) &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char *>(cn.c_str()), -1, -1, 0) &&
      X509_set_subject_name(x, name) && X509_set_issuer_name(x, name) &&
      X509_gmtime_adj(X509_getm_notBefore(x), 0) && X509_gmtime_adj(X509_getm_notAfter(x), 86400) &&
      X509_set_pubkey(x, key) && X509_sign(x, key, EVP_sha256()) > 0;
  X509_NAME_free(name);
  XHandle *h = nullptr;
  if (ok) ok = zmCryptNewHandle(&h, XH_CERT, x, zmCryptGetCertMethods(), nullptr) == XRC_OK;
  if (!ok) X509_free(x);
  EXPECT_TRUE(ok) << n;
  return h;
}

}  // namespace

// The store holds, besides the chain, an expired copy of the intermediate
// (same key) and an intermediate of the same name under another key with a
// CRL of its own, loaded before the real CRL: issuer and CRL lookups walk
// past the first of a name. The writer adds fillers, copies of certificates
// already there, and both CRLs of that name again (each replaces its equal
// one and frees it, moving it behind the other).
TEST(StoreThreads, ChecksStayRightWhileAnotherThreadAdds) {
  kvtest::TempDir d;
  const std::string c = chain_dir() + "/";
  kvtest::must_run(
      "cd " + d.path + " && cp -r " + c + "root.db " + c + "root.cnf " + c + "root.pem " + c +
      "root.key " + c + "inter.csr " + c + "inter.db " + c + "inter.cnf . && openssl ca -batch " +
      "-config root.cnf -extensions ca_ext -startdate 20200101000000Z -enddate " +
      "20210101000000Z -in inter.csr -out old.pem -notext 2>/dev/null && openssl req -x509 " +
      "-newkey rsa:2048 -nodes -keyout fake.key -days 3650 -subj '/CN=Chain Intermediate' " +
      "-out fake.pem 2>/dev/null && openssl ca -config inter.cnf -gencrl -keyfile fake.key " +
      "-cert fake.pem -out fake.crl 2>/dev/null");
  const std::string old = kvtest::text_of(kvtest::read_file(d.file("old.pem")));
  const std::string fake = kvtest::text_of(kvtest::read_file(d.file("fake.pem")));
  const std::string fakeCrl = kvtest::text_of(kvtest::read_file(d.file("fake.crl")));
  const std::string interCrl = chain_text("inter.crl"), interPem = chain_text("inter.pem");
  XHandle *store =
      load_store(chain_text("cas.pem") + old + fake, chain_text("root.crl") + fakeCrl + interCrl);
  ASSERT_NE(nullptr, store);
  auto *st = static_cast<X509_STORE *>(store->object);
  const int before = sk_X509_OBJECT_num(X509_STORE_get0_objects(st));

  XHandle *inter = chain_object(XH_CERT, "inter.pem");
  auto *interX = static_cast<X509 *>(inter->object);
  XHandle *oldH = decode(XH_CERT, old);
  auto *oldX = static_cast<X509 *>(oldH->object);
  EVP_PKEY *key = EVP_EC_gen("P-256");
  ASSERT_NE(nullptr, key);
  constexpr int kFillers = 400;
  std::vector<XHandle *> fillers;
  for (int i = 0; i < kFillers; i++) fillers.push_back(filler(key, i));

  std::atomic<bool> done{false};
  std::atomic<int> wrong{0}, checks{0};
  auto reader = [&](int t) {
    static const struct {
      const char *leaf;
      uint32_t flags;
      xrc want;
    } kChecks[] = {
        {"keycomp.pem", XVERIFY_CRL, xrc_of(5021)}, {"cacomp.pem", XVERIFY_CRL, xrc_of(5022)},
        {"good.pem", XVERIFY_CRL, XRC_OK},          {"good.pem", 0, XRC_OK},
        {"other.pem", XVERIFY_CRL, XRC_NO_CRL},
    };
    std::vector<XHandle *> leaves;
    for (const auto &k : kChecks) leaves.push_back(chain_object(XH_CERT, k.leaf));
    XHandle *good = leaves[2];
    auto *goodX = static_cast<X509 *>(good->object);
    for (int round = 0; !done.load() || round < 20; round++) {
      size_t i = static_cast<size_t>(round + t) % leaves.size();
      if (zmxCryptVerifyCertChain(leaves[i], store, kChecks[i].flags, 0) != kChecks[i].want)
        wrong++;
      // OpenSSL's own issuer lookup: the current intermediate.
      XHandle *found = nullptr;
      if (zmxCryptStoreFindIssuer(good, store, &found) != XRC_OK ||
          X509_cmp(static_cast<X509 *>(found->object), interX) != 0)
        wrong++;
      zmxCryptFreeHandle(found);
      // Ours in 2020: only the expired copy was valid then (found past the first).
      X509_STORE_CTX *ctx = X509_STORE_CTX_new();
      X509 *issuer = nullptr;
      if (!ctx || X509_STORE_CTX_init(ctx, st, goodX, nullptr) != 1) {
        wrong++;
      } else {
        X509_STORE_CTX_set_time(ctx, 0, utc(2020, 6, 1));
        if (mod_get1_issuer(&issuer, ctx, goodX) != 1 || X509_cmp(issuer, oldX) != 0) wrong++;
      }
      X509_free(issuer);
      X509_STORE_CTX_free(ctx);
      checks++;
    }
    for (XHandle *h : leaves) zmxCryptFreeHandle(h);
  };
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; t++) readers.emplace_back(reader, t);
  int refused = 0;
  for (int i = 0; i < kFillers; i++) {
    if (zmxCryptAddCertToStore(store, fillers[static_cast<size_t>(i)]) != XRC_OK) refused++;
    if (i % 8 == 0) {
      XHandle *copy = decode(XH_CERT, i % 16 ? interPem : fake);  // equal ones: kept once
      XHandle *crl = decode(XH_CRL, i % 16 ? interCrl : fakeCrl);
      if (zmxCryptAddCertToStore(store, copy) != XRC_OK) refused++;
      if (zmxCryptAddCRLToStore(store, crl) != XRC_OK) refused++;
      zmxCryptFreeHandle(copy);
      zmxCryptFreeHandle(crl);
    }
  }
  done = true;
  for (auto &t : readers) t.join();
  EXPECT_EQ(0, refused);
  EXPECT_EQ(0, wrong.load()) << "of " << checks.load();

  STACK_OF(X509_OBJECT) *objs = X509_STORE_get0_objects(st);
  EXPECT_EQ(before + kFillers, sk_X509_OBJECT_num(objs));
  EXPECT_TRUE(sk_X509_OBJECT_is_sorted(objs));
  for (int i = 1; i < sk_X509_OBJECT_num(objs); i++) {
    X509_OBJECT *a = sk_X509_OBJECT_value(objs, i - 1), *b = sk_X509_OBJECT_value(objs, i);
    int kind = X509_OBJECT_get_type(a) - X509_OBJECT_get_type(b);
    ASSERT_LE(kind, 0) << i;
    if (kind < 0 || X509_OBJECT_get_type(a) != X509_LU_X509) continue;
    ASSERT_LE(X509_NAME_cmp(X509_get_subject_name(X509_OBJECT_get0_X509(a)),
                            X509_get_subject_name(X509_OBJECT_get0_X509(b))),
              0)
        << i;
  }
  // The intermediate's name: the three certificates in the order of loading.
  int at = X509_OBJECT_idx_by_subject(objs, X509_LU_X509, X509_get_subject_name(interX));
  ASSERT_GE(at, 0);
  XHandle *fakeH = decode(XH_CERT, fake);
  X509 *want[] = {interX, oldX, static_cast<X509 *>(fakeH->object)};
  for (int k = 0; k < 3; k++)
    EXPECT_EQ(0, X509_cmp(X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objs, at + k)), want[k])) << k;

  for (XHandle *h : fillers) zmxCryptFreeHandle(h);
  for (XHandle *h : {store, inter, oldH, fakeH}) zmxCryptFreeHandle(h);
  EVP_PKEY_free(key);
}
