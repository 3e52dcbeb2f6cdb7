// Stores, chain and validity checks against a chain made with `openssl ca`,
// with `openssl verify` as the oracle.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "store_fixture.h"

using namespace storetest;
using kvtest::run;

namespace {

// Loads certificates and CRLs of a generated three-level chain into stores, then compares chain
// verdicts, issuer choice, time comparison and error mapping with OpenSSL's answers or with fixed
// result codes. The fixture gives each of its tests a fresh store holding all CAs and CRLs; tests
// that need another mix load their own. Flags decide whether CRLs are consulted, and a check time
// of 0 stands for the present. Adding an object to a store moves it out of its handle, but the
// handle itself still has to be freed.
struct Store : ::testing::Test {
  XHandle *store = nullptr;
  void SetUp() override { store = load_store(chain_text("cas.pem"), chain_text("crls.pem")); }
  void TearDown() override { zmxCryptFreeHandle(store); }

  // A null `s` selects the fixture's store. The leaf is decoded anew on each call, so nothing
  // remembered in a certificate object by an earlier check can influence this one.
  xrc verify(const std::string &leaf, uint32_t flags, int32_t time, XHandle *s = nullptr) {
    XHandle *c = chain_object(XH_CERT, leaf + ".pem");
    xrc rc = zmxCryptVerifyCertChain(c, s ? s : store, flags, time);
    zmxCryptFreeHandle(c);
    return rc;
  }
};

// What `openssl verify` prints for the leaf with the same store and time.
std::string openssl_verdict(const std::string &leaf, bool crl, int32_t time) {
  std::string cmd = "openssl verify -CAfile " + chain_file("cas.pem");
  // -crl_check asks for a CRL for the leaf only, not for the CAs above it, which is also the rule
  // the engine is held to.
  if (crl) cmd += " -crl_check -CRLfile " + chain_file("crls.pem");
  // Without -attime openssl uses the current clock, matching a time of 0 on the engine's side.
  if (time > 0) cmd += " -attime " + std::to_string(time);
  std::string out;
  // The exit status is ignored because a refusal is a normal outcome here. Errors go to stderr,
  // hence the 2>&1 that brings them into the searched text.
  run(cmd + " " + chain_file(leaf + ".pem") + " 2>&1", &out);
  return out;
}

}  // namespace

// Each row goes through both verifiers: `want` is the engine's code, `openssl` a fragment of what
// the tool must print. Revocation codes are 5020 plus the CRL reason, so key compromise (1) gives
// 5021 and CA compromise (2) gives 5022, while an entry without a reason stays 5020. The validity
// edges are not symmetric: a time equal to notBefore is already valid, but a time equal to
// notAfter is already expired, so 2030-01-01 00:00:00 fails and one second earlier passes.
TEST_F(Store, ChainVerdictsAgreeWithOpensslVerify) {
  static const struct {
    const char *leaf;
    uint32_t flags;
    int32_t time;
    int32_t want;
    const char *openssl;  // what openssl verify says
  } kCases[] = {
      {"good", XVERIFY_CRL, 0, 0, ": OK"},
      {"keycomp", XVERIFY_CRL, 0, 5021, "certificate revoked"},
      {"keycomp", 0, 0, 0, ": OK"},
      {"cacomp", XVERIFY_CRL, 0, 5022, "certificate revoked"},
      // OpenSSL reads removeFromCRL as delta-CRL talk (not revoked); we report it.
      {"removed", XVERIFY_CRL, 0, 5028, ": OK"},
      {"plain", XVERIFY_CRL, 0, 5020, "certificate revoked"},
      {"good", 0, utc(2035, 1, 1), 5011, "certificate has expired"},
      {"good", 0, utc(2023, 6, 1), 5012, "certificate is not yet valid"},
      // The edges of the leaf's validity (2024-01-01 to 2030-01-01, both at 00:00:00).
      {"good", 0, utc(2030, 1, 1), 5011, "certificate has expired"},
      {"good", 0, utc(2030, 1, 1) - 1, 0, ": OK"},
      {"good", 0, utc(2024, 1, 1), 0, ": OK"},
      {"good", 0, utc(2024, 1, 1) - 1, 5012, "certificate is not yet valid"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.leaf) + " flags " + std::to_string(c.flags));
    EXPECT_EQ(c.want, verify(c.leaf, c.flags, c.time));
    EXPECT_NE(std::string::npos,
              openssl_verdict(c.leaf, c.flags & XVERIFY_CRL, c.time).find(c.openssl));
  }
}

// The first check needs a time that lies before the revocation entry's date yet within the leaf's
// validity, so that only the revocation date can decide the verdict.
TEST_F(Store, RevocationTimesCrlLookupsAndMissingIssuers) {
  // Revoked today: at a time before that it was not yet revoked.
  EXPECT_EQ(XRC_OK, verify("keycomp", XVERIFY_CRL, utc(2026, 6, 1)));
  // The second intermediate has no CRL: only the leaf needs one.
  EXPECT_EQ(XRC_NO_CRL, verify("other", XVERIFY_CRL, 0));
  // The same leaf passes without the CRL flag, which shows that the refusal above came from the
  // missing CRL and not from its chain.
  EXPECT_EQ(XRC_OK, verify("other", 0, 0));
  // With the root alone, the intermediate that issued the leaf cannot be found and the chain stops
  // at its first step.
  XHandle *rootOnly = load_store(chain_text("root.pem"), "");
  EXPECT_EQ(XRC_NO_ISSUER, verify("good", 0, 0, rootOnly));
  zmxCryptFreeHandle(rootOnly);
}

// One certificate handle serves all three calls on purpose: a success remembered from the first
// must not answer for the later times.
TEST_F(Store, ALaterCheckAtAnotherTimeIsNotSkipped) {
  XHandle *c = chain_object(XH_CERT, "good.pem");
  EXPECT_EQ(XRC_OK, zmxCryptVerifyCertChain(c, store, 0, 0));
  EXPECT_EQ(XRC_CERT_NOT_YET_VALID, zmxCryptVerifyCertChain(c, store, 0, utc(2023, 6, 1)));
  EXPECT_EQ(XRC_CERT_EXPIRED, zmxCryptVerifyCertChain(c, store, 0, utc(2035, 1, 1)));
  zmxCryptFreeHandle(c);
}

// Loading is all or nothing: on every failing row the store handle stays null, even where earlier
// blocks were good. An empty text simply means no objects, but a text of white space only counts
// as malformed. CRLs are checked while loading, so each needs its issuer among the certificates of
// the same call and a signature that verifies.
TEST(StoreLoad, MalformedTextsAndCrlIssuers) {
  std::string cas = chain_text("cas.pem"), root = chain_text("root.pem");
  // '*' is not a base64 character, so this block has proper BEGIN and END lines but a body that
  // cannot be decoded.
  std::string badBlock = "-----BEGIN CERTIFICATE-----\nMII*\n-----END CERTIFICATE-----\n";
  std::string crl = chain_text("inter.crl");
  std::string tampered = crl;
  // The END line and the newlines around it take 24 characters, so 40 from the end lands in the
  // base64 of the signature, which comes last in a CRL. The CRL still decodes and only its
  // signature fails, giving 5034 instead of 5041. Choosing between 'A' and 'B' makes sure the
  // character really changes.
  tampered[tampered.size() - 40] = tampered[tampered.size() - 40] == 'A' ? 'B' : 'A';
  static const struct {
    const char *name;
    std::string certs, crls;
    int32_t want;
  } kCases[] = {
      {"blank certificates", " \r\n\t", "", 5040},
      {"both empty", "", "", 0},
      {"later block broken", root + badBlock, "", 5040},
      {"trailing text", root + "junk", "", 5040},
      {"crl without its issuer", "", crl, 5401},
      {"crl with another issuer only", root, crl, 5401},
      {"crl block broken", cas, crl + "-----BEGIN X509 CRL-----\n!!\n-----END X509 CRL-----", 5041},
      {"crl signature", cas, tampered, 5034},
      {"certificate as crl", cas, root, 5041},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    XHandle *s = nullptr;
    EXPECT_EQ(c.want, zmxCryptLoadStore(&s, c.certs.c_str(), c.crls.c_str()));
    EXPECT_EQ(c.want == 0, s != nullptr);
    zmxCryptFreeHandle(s);
  }
  XHandle *s = nullptr;
  // Null texts are accepted like empty ones; only a missing place for the result is an argument
  // error.
  EXPECT_EQ(XRC_OK, zmxCryptLoadStore(&s, nullptr, nullptr));
  zmxCryptFreeHandle(s);
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptLoadStore(nullptr, nullptr, nullptr));
}

// Loads two CRLs of the same issuer in both orders. With inter-empty.crl last the leaf passes,
// with inter.crl last it is revoked, so the position in the text decides and not the CRLs' own
// dates.
TEST(StoreLoad, TheLastEqualCrlWins) {
  std::string cas = chain_text("cas.pem"), now = chain_text("inter.crl"),
              older = chain_text("inter-empty.crl");
  XHandle *c = chain_object(XH_CERT, "keycomp.pem");
  XHandle *s = load_store(cas, now + older);
  EXPECT_EQ(XRC_OK, zmxCryptVerifyCertChain(c, s, XVERIFY_CRL, 0));
  zmxCryptFreeHandle(s);
  s = load_store(cas, older + now);
  EXPECT_EQ(5021, zmxCryptVerifyCertChain(c, s, XVERIFY_CRL, 0));
  zmxCryptFreeHandle(s);
  zmxCryptFreeHandle(c);
}

// A CRL of the intermediate's name signed under another key (whose
// certificate of the same name is in the store too) is not the
// intermediate's: its leaves have no CRL, as openssl verify says.
TEST(StoreLoad, ACrlOfTheNameUnderAnotherKeyIsNotUsed) {
  kvtest::TempDir d;
  const std::string c = chain_dir() + "/";
  // The CA database and config are copied first, because the chain folder is shared with other
  // test processes and `openssl ca` may write to its database. The CRL is generated from that same
  // database, so it lists the same revocations as the real one: if the engine wrongly used it,
  // keycomp would come out revoked instead of without a CRL.
  kvtest::must_run("cd " + d.path + " && cp -r " + c + "inter.db " + c + "inter.cnf . && " +
                   "openssl req -x509 -newkey rsa:2048 -nodes -keyout fake.key -days 3650 " +
                   "-subj '/CN=Chain Intermediate' -out fake.pem 2>/dev/null && openssl ca " +
                   "-config inter.cnf -gencrl -keyfile fake.key -cert fake.pem -out fake.crl " +
                   "2>/dev/null && cat " + c + "cas.pem fake.pem >all.pem");
  XHandle *s = load_store(kvtest::text_of(kvtest::read_file(d.file("all.pem"))),
                          kvtest::text_of(kvtest::read_file(d.file("fake.crl"))));
  for (const char *leaf : {"keycomp", "good"}) {
    SCOPED_TRACE(leaf);
    XHandle *x = chain_object(XH_CERT, std::string(leaf) + ".pem");
    EXPECT_EQ(XRC_NO_CRL, zmxCryptVerifyCertChain(x, s, XVERIFY_CRL, 0));
    // Without the CRL flag both leaves still verify, so the second certificate of the
    // intermediate's name does not mislead the issuer search.
    EXPECT_EQ(XRC_OK, zmxCryptVerifyCertChain(x, s, 0, 0));
    zmxCryptFreeHandle(x);
  }
  std::string out;
  kvtest::run("openssl verify -crl_check -CAfile " + d.file("all.pem") + " -CRLfile " +
                  d.file("fake.crl") + " " + c + "keycomp.pem 2>&1",
              &out);
  EXPECT_NE(std::string::npos, out.find("unable to get certificate CRL")) << out;
  zmxCryptFreeHandle(s);
}

// A successful add moves the object into the store and leaves the handle empty. A refused add
// leaves the object where it was, so the caller can try again with the same handle, as happens
// here with the CRL once its issuer has been added.
TEST(StoreAdd, CertificatesAndCrlsMoveIntoTheStore) {
  XHandle *s = load_store(chain_text("root.pem"), "");
  XHandle *inter = chain_object(XH_CERT, "inter.pem");
  XHandle *crl = chain_object(XH_CRL, "inter.crl");
  XHandle *leaf = chain_object(XH_CERT, "keycomp.pem");
  // Issuer not yet in the store: refused, the CRL stays in its handle.
  EXPECT_EQ(XRC_NO_CRL_ISSUER, zmxCryptAddCRLToStore(s, crl));
  EXPECT_NE(nullptr, crl->object);
  EXPECT_EQ(XRC_OK, zmxCryptAddCertToStore(s, inter));
  EXPECT_EQ(nullptr, inter->object);
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptAddCertToStore(s, inter));  // emptied handle
  XHandle *again = chain_object(XH_CERT, "inter.pem");
  EXPECT_EQ(XRC_OK, zmxCryptAddCertToStore(s, again));  // an equal one: kept once
  EXPECT_EQ(XRC_OK, zmxCryptAddCRLToStore(s, crl));
  EXPECT_EQ(nullptr, crl->object);
  // The revoked verdict shows that both the added intermediate and the added CRL are really used.
  EXPECT_EQ(5021, zmxCryptVerifyCertChain(leaf, s, XVERIFY_CRL, 0));
  // Wrong kinds.
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptAddCertToStore(leaf, leaf));
  // The store argument is right this time and the certificate argument is wrong; the line before
  // has a certificate in the store's place.
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptAddCertToStore(s, s));
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptAddCRLToStore(s, leaf));
  // The leaf would be of the wrong type as well, so this also fixes the order of the checks: null
  // comes before type.
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptAddCRLToStore(nullptr, leaf));
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptVerifyCertChain(s, s, 0, 0));
  for (XHandle *h : {s, inter, crl, leaf, again}) zmxCryptFreeHandle(h);
}

TEST(StoreLookups, IssuerSignerChainAndLeaf) {
  XHandle *s = load_store(chain_text("cas.pem"), "");
  XHandle *good = chain_object(XH_CERT, "good.pem");
  XHandle *issuer = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptStoreFindIssuer(good, s, &issuer));
  XHandle *inter = chain_object(XH_CERT, "inter.pem");
  // Compared by content, since `inter` was decoded separately from the certificate in the store.
  EXPECT_EQ(0, X509_cmp(static_cast<X509 *>(issuer->object), static_cast<X509 *>(inter->object)));
  auto *x = static_cast<X509 *>(good->object);
  auto *st = static_cast<X509_STORE *>(s->object);
  STACK_OF(X509) *chain = nullptr;
  uint32_t n = 0;
  // The complete chain runs from the leaf through the intermediate to the root, which makes three
  // certificates with the leaf at index 0.
  ASSERT_EQ(XRC_OK, zmCryptBuildCertChain(st, x, XCHAIN_COMPLETE_ONLY, &chain, &n));
  ASSERT_EQ(3u, n);
  EXPECT_EQ(x, sk_X509_value(chain, 0));
  EXPECT_EQ(x, zmCryptFindLeafCert(chain));
  // Any order gives the leaf; unrelated self-signed certificates give none.
  STACK_OF(X509) *shuffled = sk_X509_new_null();
  // Puts the root first, then the leaf, then the intermediate. The pushes take no references, so
  // `shuffled` only borrows the chain's certificates.
  for (int i : {2, 0, 1}) sk_X509_push(shuffled, sk_X509_value(chain, i));
  EXPECT_EQ(x, zmCryptFindLeafCert(shuffled));
  // Drops the references the chain held. From here on `shuffled` may hold stale pointers, so it is
  // emptied before it is used again.
  sk_X509_pop_free(chain, X509_free);
  XHandle *root = chain_object(XH_CERT, "root.pem");
  sk_X509_zero(shuffled);
  sk_X509_push(shuffled, static_cast<X509 *>(root->object));
  sk_X509_push(shuffled, static_cast<X509 *>(root->object));
  EXPECT_EQ(nullptr, zmCryptFindLeafCert(shuffled));
  // Frees the stack alone: the root in it still belongs to its handle, so sk_X509_pop_free would
  // release it once too often.
  sk_X509_free(shuffled);

  XHandle *partial = load_store(chain_text("inter.pem"), "");
  auto *pst = static_cast<X509_STORE *>(partial->object);
  // The old pointer was freed above, and the next check needs a null start to show that no chain
  // was returned.
  chain = nullptr;
  // The store lacks the root, so the chain cannot be completed. With XCHAIN_COMPLETE_ONLY that is
  // still a success, but without a chain, so callers must test the pointer as well as the code.
  // Without the flag the partial chain of leaf and intermediate comes back.
  EXPECT_EQ(XRC_OK, zmCryptBuildCertChain(pst, x, XCHAIN_COMPLETE_ONLY, &chain, &n));
  EXPECT_EQ(nullptr, chain);
  EXPECT_EQ(XRC_OK, zmCryptBuildCertChain(pst, x, 0, &chain, &n));
  EXPECT_EQ(2u, n);
  sk_X509_pop_free(chain, X509_free);
  XHandle *none = nullptr;
  // A self-signed root is its own issuer, and this store does not contain it.
  EXPECT_EQ(XRC_NO_ISSUER, zmxCryptStoreFindIssuer(root, partial, &none));
  for (XHandle *h : {s, good, issuer, inter, root, partial}) zmxCryptFreeHandle(h);
}

// Our stores' issuer lookup chooses as X509_STORE_CTX_get1_issuer does, with
// a second intermediate of the same name and key, valid in 2020 only.
TEST(StoreLookups, IssuerChoiceMatchesOpenssl) {
  kvtest::TempDir d;
  const std::string c = chain_dir() + "/";
  // Signs the intermediate's existing request again with the root key, which gives the same name
  // and key but another validity. It works on copies because `openssl ca` records each certificate
  // it issues in its database.
  kvtest::must_run("cd " + d.path + " && cp -r " + c + "root.db " + c + "root.cnf " + c +
                   "root.pem " + c + "root.key " + c +
                   "inter.csr . && openssl ca -batch -config root.cnf " +
                   "-extensions ca_ext -startdate 20200101000000Z -enddate 20210101000000Z " +
                   "-in inter.csr -out old.pem -notext 2>/dev/null");
  std::string old = kvtest::text_of(kvtest::read_file(d.file("old.pem")));
  XHandle *leaf = chain_object(XH_CERT, "good.pem");
  ASN1_TIME *oldEnd = ASN1_TIME_new();
  // The UTCTime form of the -enddate used above; comparing notAfter with it tells the old
  // intermediate from the current one.
  ASSERT_TRUE(oldEnd && ASN1_TIME_set_string(oldEnd, "210101000000Z"));
  // When a candidate is valid at the time, it is chosen; when none is, the one with the later
  // notAfter wins, even in 2019 when neither has started. 2145916800 is 2038-01-01 00:00:00 UTC,
  // after both have expired.
  static const struct {
    const char *name;
    time_t time;
    unsigned long flags;
    bool wantOld;
  } kCases[] = {
      {"now: the current one", 0, 0, false},
      {"2020: only the old one is valid", utc(2020, 6, 1), 0, true},
      {"2019: none valid, the later expiry", utc(2019, 6, 1), 0, false},
      {"2022: none valid, the later expiry", utc(2022, 6, 1), 0, false},
      {"2038: none valid, the later expiry", 2145916800, 0, false},
      {"times not checked: the first", 0, X509_V_FLAG_NO_CHECK_TIME, false},
  };
  // Both orders of loading, so that the first found is each one in turn.
  for (const std::string &certs : {chain_text("cas.pem") + old, old + chain_text("cas.pem")}) {
    XHandle *s = load_store(certs, "");
    auto *st = static_cast<X509_STORE *>(s->object);
    for (const auto &k : kCases) {
      SCOPED_TRACE(k.name);
      X509_STORE_CTX *ctx = X509_STORE_CTX_new();
      ASSERT_EQ(1, X509_STORE_CTX_init(ctx, st, static_cast<X509 *>(leaf->object), nullptr));
      // A row with time 0 sets nothing, so the context goes by the current clock.
      if (k.time) X509_STORE_CTX_set_time(ctx, 0, k.time);
      if (k.flags) X509_STORE_CTX_set_flags(ctx, k.flags);
      X509 *ours = nullptr, *theirs = nullptr;
      EXPECT_EQ(1, mod_get1_issuer(&ours, ctx, static_cast<X509 *>(leaf->object)));
      EXPECT_EQ(1, X509_STORE_CTX_get1_issuer(&theirs, ctx, static_cast<X509 *>(leaf->object)));
      // Compares pointers, not contents: both lookups must pick the very same object in the store.
      // Each result carries its own reference, hence the two frees below.
      EXPECT_EQ(theirs, ours);
      // With times unchecked the first one found wins, so the answer changes with the loading
      // order and only agreement with OpenSSL can be required.
      if (!k.flags && ours) {
        EXPECT_EQ(k.wantOld, ASN1_TIME_compare(X509_get0_notAfter(ours), oldEnd) == 0);
      }
      X509_free(ours);
      X509_free(theirs);
      X509_STORE_CTX_free(ctx);
    }
    zmxCryptFreeHandle(s);
  }
  ASN1_TIME_free(oldEnd);
  zmxCryptFreeHandle(leaf);
}

// A null criterion demands nothing of the subject. The dates tried lie on both sides of the leaf's
// validity, 2024 to 2030, and each side has its own code.
TEST(Validate, CriteriaAndTimes) {
  XHandle *c = chain_object(XH_CERT, "good.pem");
  EXPECT_EQ(XRC_OK, zmxCryptValidateCertificate(c, nullptr, -1));
  EXPECT_EQ(XRC_OK, zmxCryptValidateCertificate(c, "CN=Leaf good", 0));
  EXPECT_EQ(XRC_CERT_UNTRUSTED, zmxCryptValidateCertificate(c, "CN=Someone else", 0));
  // A criterion that cannot be read as name=value is reported as untrusted, not as a bad argument.
  EXPECT_EQ(XRC_CERT_UNTRUSTED, zmxCryptValidateCertificate(c, "no equals sign", -1));
  EXPECT_EQ(XRC_CERT_EXPIRED, zmxCryptValidateCertificate(c, nullptr, utc(2035, 1, 1)));
  EXPECT_EQ(XRC_CERT_NOT_YET_VALID, zmxCryptValidateCertificate(c, nullptr, utc(2023, 1, 1)));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptValidateCertificate(nullptr, nullptr, 0));
  zmxCryptFreeHandle(c);
}

// The chain check's time comparison gives X509_cmp_time's answers.
TEST(VerifyTimes, ComparisonsMatchX509CmpTime) {
  // Two-digit UTCTime years from 50 on mean 19xx and those below mean 20xx, so 491231235959Z and
  // 500101000000Z are one second apart in text but a century apart in time.
  static const struct {
    int type;
    const char *text;
  } kFields[] = {
      {V_ASN1_UTCTIME, "300101000000Z"},
      {V_ASN1_UTCTIME, "491231235959Z"},
      {V_ASN1_UTCTIME, "500101000000Z"},
      {V_ASN1_GENERALIZEDTIME, "20300101000000Z"},
      {V_ASN1_GENERALIZEDTIME, "20291231235959Z"},
      {V_ASN1_GENERALIZEDTIME, "20500101000000Z"},
      {V_ASN1_GENERALIZEDTIME, "19700101000000Z"},
      // Malformed: 0 from both.
      {V_ASN1_UTCTIME, "3001010000Z"},
      {V_ASN1_UTCTIME, "300101000000+0100"},
      {V_ASN1_UTCTIME, "3001010000001"},
      {V_ASN1_UTCTIME, "301301000000Z"},
      {V_ASN1_UTCTIME, "30010100000aZ"},
      {V_ASN1_GENERALIZEDTIME, "20300101000000.5Z"},
      {V_ASN1_GENERALIZEDTIME, "300101000000Z"},
      {V_ASN1_GENERALIZEDTIME, "20300230000000Z"},
      {V_ASN1_OCTET_STRING, "20300101000000Z"},
      // Field ranges: month, day of the month (leap years), hour, minute, second.
      {V_ASN1_GENERALIZEDTIME, "20300001000000Z"},
      {V_ASN1_GENERALIZEDTIME, "20300100000000Z"},
      {V_ASN1_GENERALIZEDTIME, "20300132000000Z"},
      {V_ASN1_GENERALIZEDTIME, "20300431000000Z"},
      {V_ASN1_GENERALIZEDTIME, "20300430000000Z"},
      {V_ASN1_GENERALIZEDTIME, "20230229000000Z"},
      {V_ASN1_GENERALIZEDTIME, "20240229000000Z"},
      {V_ASN1_GENERALIZEDTIME, "21000229000000Z"},
      {V_ASN1_GENERALIZEDTIME, "20000229235959Z"},
      {V_ASN1_GENERALIZEDTIME, "20301231240000Z"},
      {V_ASN1_GENERALIZEDTIME, "20301231236000Z"},
      {V_ASN1_GENERALIZEDTIME, "20301231235960Z"},
      {V_ASN1_UTCTIME, "240229120000Z"},
      {V_ASN1_UTCTIME, "000229000000Z"},
      {V_ASN1_GENERALIZEDTIME, "00000101000000Z"},
      {V_ASN1_GENERALIZEDTIME, "99991231235959Z"},
      {V_ASN1_GENERALIZEDTIME, "19691231235959Z"},
  };
  const time_t edge = utc(2030, 1, 1);
  // `edge` equals two of the fields exactly, so the seconds around it test how equality is
  // answered. The large numbers are the limits of four-digit years: 253402300799 is the last
  // second of 9999 and -62167219200 the first of year 0, each followed by its neighbour outside
  // the range. INT64_MAX lies beyond any calendar date the conversion can express.
  const time_t kTimes[] = {edge - 86400,
                           edge - 1,
                           edge,
                           edge + 1,
                           utc(2000, 2, 29),
                           utc(2024, 2, 29),
                           0,
                           -1,
                           951868799,
                           4102444800,
                           253402300799,
                           253402300800,
                           -62167219200,
                           -62167219201,
                           INT64_MAX};
  for (const auto &f : kFields) {
    ASN1_STRING *t = ASN1_STRING_type_new(f.type);
    // ASN1_STRING_set copies the characters without checking them as a time, which is how the
    // malformed rows reach the comparison; -1 makes it take the length from the terminating zero.
    ASSERT_TRUE(t && ASN1_STRING_set(t, f.text, -1));
    for (time_t at : kTimes) {
      SCOPED_TRACE(std::string(f.text) + " at " + std::to_string(at));
      // X509_cmp_time answers -1 for a field at or before the time, 1 for a later one and 0 for an
      // error, so an equal time must give -1 and never 0.
      EXPECT_EQ(X509_cmp_time(t, &at), zmCryptCmpTime(t, zmCryptWhen(at)));
    }
    ASN1_STRING_free(t);
  }
}

// Errors from 4000 up carry a CRL reason that moves to 5020 plus that reason, so 4001 becomes
// 5021. Reasons 7 and 9 have no code of their own and fall to the general 5001, like other
// unlisted errors. An unreadable date field maps to the same code as a date out of range, for
// certificates and CRLs alike.
TEST(VerifyErrors, EveryRowMapsByItsMeaning) {
  static const struct {
    int error;
    int32_t want;
  } kRows[] = {
      {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, 5015}, {X509_V_ERR_UNABLE_TO_GET_CRL, 5032},
      {X509_V_ERR_CERT_SIGNATURE_FAILURE, 5016},   {X509_V_ERR_CERT_NOT_YET_VALID, 5012},
      {X509_V_ERR_CERT_HAS_EXPIRED, 5011},         {X509_V_ERR_CRL_NOT_YET_VALID, 5031},
      {X509_V_ERR_CRL_HAS_EXPIRED, 5030},          {X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD, 5012},
      {X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD, 5011},
      {X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD, 5031},
      {X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD, 5030},
      {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, 5015},
      {X509_V_ERR_CERT_REVOKED, 5020},             {X509_V_ERR_CERT_UNTRUSTED, 5014},
      {X509_V_ERR_CERT_REJECTED, 5014},            {X509_V_ERR_KEYUSAGE_NO_CERTSIGN, 5017},
      {4000, 5020}, {4001, 5021}, {4002, 5022}, {4003, 5023}, {4004, 5024}, {4005, 5025},
      {4006, 5026}, {4008, 5028}, {4007, 5001}, {4009, 5001},
      {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, 5001}, {X509_V_ERR_INVALID_CA, 5001},
  };
  for (const auto &r : kRows) EXPECT_EQ(r.want, zmCryptMapVerifyError(r.error)) << r.error;
}

// One shared store: two threads with different flags each get their own
// answer; then 16 threads check chains for a while without a wrong verdict.
TEST_F(Store, ThreadsShareOneStore) {
  // The leaf handle is shared by the threads as well, so one certificate object is checked by
  // several of them at once.
  XHandle *leaf = chain_object(XH_CERT, "keycomp.pem");
  std::atomic<int> wrong{0};
  // Threads only count wrong answers; the expectation on the total follows after they have been
  // joined.
  auto worker = [&](uint32_t flags, int32_t want, int rounds) {
    for (int i = 0; i < rounds; i++)
      if (zmxCryptVerifyCertChain(leaf, store, flags, 0) != want) wrong++;
  };
  // The same leaf must be revoked with the CRL flag and pass without it, so flags leaking from one
  // call to another through the store would show up as a wrong answer.
  std::thread a(worker, XVERIFY_CRL, 5021, 300), b(worker, 0u, 0, 300);
  a.join();
  b.join();
  EXPECT_EQ(0, wrong.load());
  std::vector<std::thread> ts;
  // One deadline, taken before the threads start, ends them all at about the same time.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (int t = 0; t < 16; t++)
    ts.emplace_back([&, t] {
      // Odd threads check a good leaf and even ones a revoked leaf. Every third thread checks the
      // shared leaf without CRLs: thread 3 expects 0 and 0, thread 4 expects 5022 and 5021.
      XHandle *own = chain_object(XH_CERT, t % 2 ? "good.pem" : "cacomp.pem");
      int32_t want = t % 2 ? 0 : 5022;
      while (std::chrono::steady_clock::now() < until)
        if (zmxCryptVerifyCertChain(own, store, XVERIFY_CRL, 0) != want ||
            zmxCryptVerifyCertChain(leaf, store, t % 3 ? uint32_t{XVERIFY_CRL} : 0u, 0) != (t % 3 ? 5021 : 0))
          wrong++;
      zmxCryptFreeHandle(own);
    });
  for (auto &t : ts) t.join();
  EXPECT_EQ(0, wrong.load());
  // Only after every join, since the threads use this handle until they end.
  zmxCryptFreeHandle(leaf);
}
