// CRLs built, sorted, searched and read; checked against openssl and against
// a CRL made by `openssl ca`.
#include "cert_testkit.h"

#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <regex>

#include "pki/certs.h"
#include "pki/crl.h"
#include "pki/ext_tree.h"
#include "store_fixture.h"

using kvkeys::Handle;
using kvtest::must_run;
using storetest::chain_file;
using storetest::chain_object;

namespace {

// These tests build revocation lists through the handle functions, then search them and read them
// back. Entries go in with a serial, a date and a reason, and sorting changes how lookups proceed
// but must not change what they find. The small helpers below turn an entry or a lookup result
// into plain values and free the blobs on the way. The last tests compare with openssl in both
// directions: it verifies a list signed here, and a list it made is read back.
const char kDate[] = "260102030405+0000";

// On failure the expectation is recorded and null is returned. The caller owns the result and
// wraps it in a Handle.
XHandle *new_crl() {
  XHandle *h = nullptr;
  EXPECT_EQ(XRC_OK, zmxCryptCRLCreate(&h));
  return h;
}

// Borrows the OpenSSL object for direct inspection; it still belongs to the handle and must not be
// freed.
X509_CRL *crl_of(XHandle *h) { return static_cast<X509_CRL *>(h->object); }

struct Entry {
  xrc rc;
  std::string serial, date;
  uint32_t reason;
};

// The index is signed so that a test can pass -1, which the cast turns into the largest unsigned
// value, far past the end of any list here.
Entry entry(XHandle *crl, int32_t index) {
  XBlob serial = {0, nullptr};
  char date[kCrlDateText] = "";
  uint32_t reason = 0;
  // Braced initializers are evaluated from left to right, so the call fills serial, date and
  // reason before the later members read them. With parentheses that order would not be
  // guaranteed.
  Entry e{zmxCryptCRLGetRevokedInfo(crl, static_cast<uint32_t>(index), &serial, date, &reason),
          kvkeys::hex(serial), date, reason};
  zmxCryptFreeBlob(&serial);
  return e;
}

// Reason code and found serial of a lookup by hexadecimal text.
std::pair<uint32_t, std::string> find(XHandle *crl, const char *hex, std::string *date = nullptr) {
  // Date and reason start with values no lookup returns, so a miss must really clear them to pass.
  char d[kCrlDateText] = "x";
  uint32_t reason = 99;
  XBlob found = {0, nullptr};
  // A serial that is not listed is no error: the call still returns XRC_OK and reports reason 0
  // with an empty serial.
  EXPECT_EQ(XRC_OK, zmxCryptCRLFindRevokedSerial(crl, hex, d, &reason, &found)) << hex;
  std::string s = kvkeys::hex(found);
  zmxCryptFreeBlob(&found);
  if (date) *date = d;
  return {reason, s};
}

// Joins the serials in list order, which makes the effect of sorting visible as one string, such
// as "03,01,02".
std::string serials(XHandle *crl) {
  uint32_t n = 0;
  EXPECT_EQ(XRC_OK, zmxCryptCRLRevokedCount(crl, &n));
  std::string s;
  for (uint32_t i = 0; i < n; i++) s += (i ? "," : "") + entry(crl, static_cast<int32_t>(i)).serial;
  return s;
}

// A reason may be given plainly or with 5020 added, and it reads back in the second form: 1 gives
// 5021. 0 and 5020 read the same but are stored differently, since 0 writes no extension and 5020
// writes an explicit one.
TEST(Crl, ReasonsWrittenAndRead) {
  const struct {
    int32_t reason;
    xrc rc;
    bool extension;
    uint32_t read;
  } kCases[] = {
      {0, XRC_OK, false, 5020},      {5020, XRC_OK, true, 5020},   {1, XRC_OK, true, 5021},
      {5023, XRC_OK, true, 5023},    {6, XRC_OK, true, 5026},      {8, XRC_OK, true, 5028},
      {5028, XRC_OK, true, 5028},    {7, XRC_BAD_ARG, false, 0},   {5027, XRC_BAD_ARG, false, 0},
      {9, XRC_BAD_ARG, false, 0},    {10, XRC_BAD_ARG, false, 0},  {5029, XRC_BAD_ARG, false, 0},
      {-1, XRC_BAD_ARG, false, 0},   {-5020, XRC_BAD_ARG, false, 0}, {5019, XRC_BAD_ARG, false, 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.reason);
    Handle crl(new_crl());
    EXPECT_EQ(c.rc, zmxCryptCRLAddRevokedSerial(crl, "0A", kDate, c.reason));
    if (c.rc != XRC_OK) {
      // A refused reason must leave the CRL without even an empty list of entries.
      EXPECT_EQ(nullptr, X509_CRL_get_REVOKED(crl_of(crl)));
      continue;
    }
    X509_REVOKED *r = sk_X509_REVOKED_value(X509_CRL_get_REVOKED(crl_of(crl)), 0);
    EXPECT_EQ(c.extension ? 1 : 0, X509_REVOKED_get_ext_count(r));
    // Version 1 is how v2 is encoded. Entry extensions exist from v2 on, so writing the first one
    // has to raise the version.
    EXPECT_EQ(c.extension ? 1 : 0, X509_CRL_get_version(crl_of(crl)));
    Entry e = entry(crl, 0);
    EXPECT_EQ(XRC_OK, e.rc);
    EXPECT_EQ("0a", e.serial);
    // The date was given with a two-digit year and comes back with four.
    EXPECT_EQ("20260102030405+0000", e.date);
    EXPECT_EQ(c.read, e.reason);
    // The single digit A must find the serial added as 0A.
    EXPECT_EQ(c.read, find(crl, "A").first);
  }
}

// A CRLReason outside the table reads back as 5001.
TEST(Crl, UnknownReasonValue) {
  Handle crl(new_crl());
  // Reason 0 leaves the entry without an extension, so the one added below is the first; adding a
  // second of its kind with these flags would fail.
  ASSERT_EQ(XRC_OK, zmxCryptCRLAddRevokedSerial(crl, "01", kDate, 0));
  X509_REVOKED *r = sk_X509_REVOKED_value(X509_CRL_get_REVOKED(crl_of(crl)), 0);
  ASN1_ENUMERATED *nine = ASN1_ENUMERATED_new();
  ASN1_ENUMERATED_set(nine, 9);
  // The value goes in through OpenSSL because the add function refuses 9. The call encodes it into
  // the entry, so the number can be freed at once.
  ASSERT_EQ(1, X509_REVOKED_add1_ext_i2d(r, NID_crl_reason, nine, 0, 0));
  ASN1_ENUMERATED_free(nine);
  EXPECT_EQ(5001u, entry(crl, 0).reason);
  EXPECT_EQ(5001u, find(crl, "01").first);
}

TEST(Crl, SortAndSearch) {
  Handle crl(new_crl());
  STACK_OF(X509_REVOKED) *list = nullptr;
  std::string date;
  // Searching a CRL that has no list yet must behave like an ordinary miss.
  EXPECT_EQ((std::pair<uint32_t, std::string>{0, ""}), find(crl, "01", &date));
  EXPECT_EQ("", date);
  for (const char *s : {"03", "01", "02"})
    ASSERT_EQ(XRC_OK, zmxCryptCRLAddRevokedSerial(crl, s, kDate, 0));
  EXPECT_EQ("03,01,02", serials(crl));
  ASSERT_EQ(XRC_OK, zmxCryptCRLSortRevoked(crl));
  // Borrowed from the CRL and used again after the next add, to see whether the list still counts
  // as sorted.
  list = X509_CRL_get_REVOKED(crl_of(crl));
  EXPECT_TRUE(sk_X509_REVOKED_is_sorted(list));
  EXPECT_EQ("01,02,03", serials(crl));
  EXPECT_EQ(5020u, find(crl, "02", &date).first);
  EXPECT_EQ("20260102030405+0000", date);
  // Leading zero digits find the minimal serial, which the lookup reports.
  EXPECT_EQ((std::pair<uint32_t, std::string>{5020, "02"}), find(crl, "00000002"));
  ASSERT_EQ(XRC_OK, zmxCryptCRLAddRevokedSerial(crl, "FF", kDate, 5021));
  // Appending clears the sorted mark, so a search by halves is no longer allowed. The lookups that
  // follow must find the old entries and the new one all the same.
  EXPECT_FALSE(sk_X509_REVOKED_is_sorted(list));
  for (const char *s : {"01", "02", "03"}) EXPECT_EQ(5020u, find(crl, s).first) << s;
  EXPECT_EQ((std::pair<uint32_t, std::string>{5021, "ff"}), find(crl, "ff"));
  EXPECT_EQ(0u, find(crl, "04").first);
  // The list has four entries, so index 4 is the first one past the end.
  EXPECT_EQ(XRC_GENERAL, entry(crl, 4).rc);
  EXPECT_EQ(XRC_GENERAL, entry(crl, -1).rc);
}

// The search by halves follows the sort's order, negative serials included
// (sign-first comparison would miss 01 here).
TEST(Crl, SearchFollowsTheSortOrder) {
  Handle crl(new_crl());
  // 5 and -5 hold the same magnitude byte and differ in sign alone, while 256, -300 and 70000
  // bring in longer values.
  for (long v : {256L, -5L, 5L, 1L, 2L, -300L, 70000L}) {
    ASN1_INTEGER *i = ASN1_INTEGER_new();
    ASN1_INTEGER_set(i, v);
    // The number is freed right after the call, so the entry has to keep a copy of its own.
    ASSERT_EQ(XRC_OK, zmxCryptCRLAddRevoked(crl_of(crl), i, kDate, 0));
    ASN1_INTEGER_free(i);
  }
  ASSERT_EQ(XRC_OK, zmxCryptCRLSortRevoked(crl));
  ASSERT_TRUE(sk_X509_REVOKED_is_sorted(X509_CRL_get_REVOKED(crl_of(crl))));
  for (long v : {256L, -5L, 5L, 1L, 2L, -300L, 70000L}) {
    ASN1_INTEGER *i = ASN1_INTEGER_new();
    ASN1_INTEGER_set(i, v);
    char date[kCrlDateText];
    uint32_t reason = 0;
    // The search on the bare CRL, without a handle and with no serial asked back.
    EXPECT_EQ(XRC_OK, zmxCryptCRLFindRevoked(crl_of(crl), i, date, &reason, nullptr));
    EXPECT_EQ(5020u, reason) << v;
    // Through the handle, whose sorted list has a search index.
    X509 *x = X509_new();
    // A certificate with nothing but a serial is enough for this lookup. The setter copies the
    // number, which is freed separately at the end of the loop.
    X509_set_serialNumber(x, i);
    XHandle *h = nullptr;
    ASSERT_EQ(XRC_OK, zmCryptNewHandle(&h, XH_CERT, x, zmCryptGetCertMethods(), nullptr));
    Handle cert(h);
    // Cleared so that the 5020 left by the first lookup cannot satisfy the check below.
    reason = 0;
    EXPECT_EQ(XRC_OK, zmxCryptCRLFindRevokedCert(crl, cert, date, &reason, nullptr));
    EXPECT_EQ(5020u, reason) << v;
    ASN1_INTEGER_free(i);
  }
}

// Adding and finding read the serial text by the same rules, so both calls expect the same code.
// The limit is 2048 digits, and one more is refused.
TEST(Crl, SerialTexts) {
  Handle crl(new_crl());
  std::string max(2048, 'F'), over(2049, '1');
  char date[kCrlDateText];
  uint32_t reason = 0;
  const struct {
    const char *name;
    const char *hex;
    xrc add;
  } kCases[] = {{"2048 digits", max.c_str(), XRC_OK},
                {"2049 digits", over.c_str(), XRC_BUFFER_TOO_SMALL},
                {"bad digit", "12G4", XRC_BAD_ENCODING},
                {"odd length", "123", XRC_OK},
                {"missing", nullptr, XRC_BAD_ARG}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.add, zmxCryptCRLAddRevokedSerial(crl, c.hex, kDate, 0));
    EXPECT_EQ(c.add, zmxCryptCRLFindRevokedSerial(crl, c.hex, date, &reason, nullptr));
  }
  // Index 0 is the serial of 2048 digits. The odd text "123" is completed on the left to the two
  // bytes 01 23.
  EXPECT_EQ("0123", entry(crl, 1).serial);
  // The date has no seconds, and the time format requires them.
  EXPECT_EQ(XRC_BAD_ENCODING, zmxCryptCRLAddRevokedSerial(crl, "01", "2601020304+0000", 0));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCRLAddRevokedSerial(crl, "01", nullptr, 0));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCRLFindRevokedSerial(crl, "01", nullptr, &reason, nullptr));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCRLFindRevokedSerial(crl, "01", date, nullptr, nullptr));
  uint32_t n = 0;
  EXPECT_EQ(XRC_OK, zmxCryptCRLRevokedCount(crl, &n));
  // Two texts were accepted, so the failed adds must have left no entries.
  EXPECT_EQ(2u, n);
}

TEST(Crl, IssuerTimesAndHandles) {
  Handle crl(new_crl()), leaf(chain_object(XH_CERT, "good.pem"));
  char date[kCrlDateText] = "";
  char *text = nullptr;
  // A new CRL has no update times yet, which is reported as an error and not as an empty date.
  EXPECT_EQ(XRC_GENERAL, zmxCryptCRLGetLastUpdate(crl, 0, date));
  EXPECT_EQ(XRC_GENERAL, zmxCryptCRLGetNextUpdate(crl, 0, date));
  ASSERT_EQ(XRC_OK, zmxCryptCRLSetIssuer(crl, "C=TW\nO=Kestrova\nCN=CRL Issuer"));
  ASSERT_EQ(XRC_OK, zmxCryptCRLGetIssuer(crl, 0, &text));
  // Lines given with a bare newline come back separated by carriage return and newline.
  EXPECT_EQ("C=TW\r\nO=Kestrova\r\nCN=CRL Issuer", kvcert::take_text(text));
  // Setting the issuer again replaces the former name rather than adding to it.
  ASSERT_EQ(XRC_OK, zmxCryptCRLSetIssuerByCert(crl, leaf));
  ASSERT_EQ(XRC_OK, zmxCryptCRLGetIssuer(crl, 0, &text));
  EXPECT_EQ("CN=Leaf good", kvcert::take_text(text));
  ASSERT_EQ(XRC_OK, zmxCryptCRLSetLastUpdate(crl, "260102030405+0000"));
  ASSERT_EQ(XRC_OK, zmxCryptCRLSetNextUpdate(crl, "20500102030405+0800"));
  ASSERT_EQ(XRC_OK, zmxCryptCRLGetLastUpdate(crl, 0, date));
  EXPECT_EQ("20260102030405+0000", std::string(date));
  ASSERT_EQ(XRC_OK, zmxCryptCRLGetNextUpdate(crl, 0, date));
  // The time was given eight hours ahead of UTC, so 03:04:05 on 2 January reads back as 19:04:05
  // on 1 January. The year 2050 is also the first that needs the four-digit time form in a CRL.
  EXPECT_EQ("20500101190405+0000", std::string(date));
  EXPECT_EQ(XRC_BAD_ENCODING, zmxCryptCRLSetNextUpdate(crl, "2601020304+0000"));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCRLSetNextUpdate(crl, nullptr));
  EXPECT_EQ(XRC_BAD_ENCODING, zmxCryptCRLSetIssuer(crl, "NOPE"));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCRLSetIssuer(crl, nullptr));
  uint32_t n = 7;
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCRLRevokedCount(nullptr, &n));
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptCRLRevokedCount(leaf, &n));
  // The second argument must be a certificate, so a CRL in its place is a type error even though
  // the first is right.
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptCRLSetIssuerByCert(crl, crl));
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptCRLAddRevokedCert(leaf, leaf, kDate, 0));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCRLSortRevoked(nullptr));
  EXPECT_EQ(XRC_OK, zmxCryptCRLRevokedCount(crl, &n));
  EXPECT_EQ(0u, n);
}

// A CRL signed here for the chain's intermediate: openssl verifies its
// signature and reports the listed leaf as revoked, the other as good.
TEST(Crl, SignedForTheChainOpensslAgrees) {
  Handle crl(new_crl()), inter(chain_object(XH_CERT, "inter.pem"));
  Handle revoked(chain_object(XH_CERT, "keycomp.pem"));
  Handle key(kvkeys::wrap_private(kvkeys::read_private_pem(chain_file("inter.key"))));
  ASSERT_EQ(XRC_OK, zmxCryptCRLSetIssuerByCert(crl, inter));
  // openssl verify checks the CRL's times against the clock, so this wide span has to contain the
  // day the test runs.
  ASSERT_EQ(XRC_OK, zmxCryptCRLSetLastUpdate(crl, "20240102000000+0000"));
  ASSERT_EQ(XRC_OK, zmxCryptCRLSetNextUpdate(crl, "20360102000000+0000"));
  const ASN1_OCTET_STRING *ski = X509_get0_subject_key_id(static_cast<X509 *>(inter->object));
  // The blob points into the certificate instead of copying, so inter has to outlive its use here.
  XBlob keyId = {static_cast<uint32_t>(ASN1_STRING_length(ski)),
                 const_cast<uint8_t *>(ASN1_STRING_get0_data(ski))};
  XAuthorityKeyIdValue akid = {&keyId, nullptr, nullptr};
  ASSERT_EQ(XRC_OK, zmxCryptCRLSetExtension(crl, "authorityKeyIdentifier", &akid, 0));
  // The two leading zero bytes must be dropped: the extension is read back as 1001, which openssl
  // prints as 4097.
  uint8_t number[] = {0, 0, 0x10, 0x01};  // stored minimal
  XBlob num = {sizeof(number), number};
  ASSERT_EQ(XRC_OK, zmxCryptCRLSetExtension(crl, "crlNumber", &num, 0));
  ASSERT_EQ(XRC_OK, zmxCryptCRLAddRevokedSerial(crl, "7777", "20250101000000+0000", 0));
  ASSERT_EQ(XRC_OK, zmxCryptCRLAddRevokedCert(crl, revoked, "250601120000+0000", 5021));
  // The order of the entries is part of the signed data, so sorting has to come before signing.
  ASSERT_EQ(XRC_OK, zmxCryptCRLSortRevoked(crl));
  ASSERT_EQ(XRC_OK, zmxCryptSignObject(crl, key, 4));

  XNode tree;
  ASSERT_EQ(XRC_OK, zmxCryptCRLGetExtensionTree(crl, "crlNumber", &tree, nullptr));
  EXPECT_EQ("1001", kvkeys::hex(tree.value));
  zmxCryptFreeNode(&tree);

  kvtest::TempDir dir;
  XBlob pem = {0, nullptr};
  const uint8_t selector[4] = {1, 0, 0, 0};
  ASSERT_EQ(XRC_OK, zmxCryptEncodeObject(crl, XH_CRL, &pem, XFMT_TEXT_OUT,
                                         const_cast<uint8_t *>(selector)));
  kvtest::write_file(dir.file("ours.crl"), kvtest::bytes(pem.data, pem.data + pem.length));
  zmxCryptFreeBlob(&pem);
  std::string cas = chain_file("cas.pem"), ours = dir.file("ours.crl");
  // The verdict is collected together with the error stream, where openssl writes messages of this
  // kind.
  std::string check = must_run("openssl crl -in " + ours + " -CAfile " + cas + " -noout 2>&1");
  EXPECT_NE(std::string::npos, check.find("verify OK")) << check;
  std::string text = must_run("openssl crl -in " + ours + " -noout -text 2>&1");
  EXPECT_NE(std::string::npos, text.find("X509v3 CRL Number: \n                4097"));
  EXPECT_NE(std::string::npos, text.find("Key Compromise"));
  std::string out;
  // openssl verify exits with an error for a revoked certificate, so the exit code is checked here
  // and not left to must_run.
  EXPECT_NE(0, kvtest::run("openssl verify -crl_check -CAfile " + cas + " -CRLfile " + ours + " " +
                               chain_file("keycomp.pem") + " 2>&1",
                           &out));
  EXPECT_NE(std::string::npos, out.find("certificate revoked")) << out;
  // The counterpart: an unlisted certificate of the same issuer must pass, which rules out that
  // the first one failed because the CRL was unusable.
  EXPECT_EQ(0, kvtest::run("openssl verify -crl_check -CAfile " + cas + " -CRLfile " + ours + " " +
                               chain_file("good.pem") + " 2>&1",
                           &out))
      << out;
}

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(toupper(c));
  return s;
}

// "Jan  1 09:57:40 2027 GMT" as "20270101095740+0000".
std::string time_text(const std::string &shown) {
  // Zeroed because strptime sets just the fields named in its format. No time zone conversion
  // follows, so the UTC time stays as read.
  struct tm t = {};
  strptime(shown.c_str(), "%b %d %H:%M:%S %Y GMT", &t);
  char buf[32];
  strftime(buf, sizeof(buf), "%Y%m%d%H%M%S+0000", &t);
  return buf;
}

// Gives the wording openssl prints for a reason code. 5020 maps to an empty string because an
// entry without the extension has no such line, and the unmatched group of the pattern is empty
// too.
std::string reason_name(uint32_t code) {
  switch (code) {
    case 5020: return "";
    case 5021: return "Key Compromise";
    case 5022: return "CA Compromise";
    case 5028: return "Remove From CRL";
    // Matches no printed name, so an unexpected code makes the comparison fail.
    default: return "?";
  }
}

// The chain's CRL made by `openssl ca` reads back entry by entry as
// `openssl crl -text` shows it.
TEST(Crl, OpensslCaCrlReadsBack) {
  Handle crl(chain_object(XH_CRL, "inter.crl"));
  std::string text = must_run("openssl crl -in " + chain_file("inter.crl") + " -noout -text");
  // The extension part is optional as a whole. Group 1 is the serial, group 2 the date and group 4
  // the reason name.
  std::regex entry_re(
      "Serial Number: ([0-9A-F]+)\\n\\s+Revocation Date: ([^\\n]+)\\n"
      "(\\s+CRL entry extensions:\\n\\s+X509v3 CRL Reason Code: \\n\\s+([^\\n]+)\\n)?");
  int i = 0;
  for (auto m = std::sregex_iterator(text.begin(), text.end(), entry_re);
       m != std::sregex_iterator(); ++m, ++i) {
    Entry e = entry(crl, i);
    SCOPED_TRACE((*m)[1].str());
    ASSERT_EQ(XRC_OK, e.rc);
    // openssl prints serials in upper case, the blob helper in lower case.
    EXPECT_EQ((*m)[1].str(), upper(e.serial));
    EXPECT_EQ(time_text((*m)[2].str()), e.date);
    EXPECT_EQ((*m)[4].str(), reason_name(e.reason));
  }
  // Guards the loop above, which would pass without checking anything if the pattern stopped
  // matching openssl's output.
  EXPECT_EQ(4, i);
  uint32_t n = 0;
  EXPECT_EQ(XRC_OK, zmxCryptCRLRevokedCount(crl, &n));
  EXPECT_EQ(4u, n);
  EXPECT_EQ(XRC_GENERAL, entry(crl, 4).rc);

  char *issuer = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptCRLGetIssuer(crl, 0, &issuer));
  EXPECT_EQ("CN=Chain Intermediate", kvcert::take_text(issuer));
  std::smatch m;
  char date[kCrlDateText];
  std::regex updates("Last Update: ([^\\n]+)\\n\\s+Next Update: ([^\\n]+)");
  ASSERT_TRUE(std::regex_search(text, m, updates));
  ASSERT_EQ(XRC_OK, zmxCryptCRLGetLastUpdate(crl, 0, date));
  EXPECT_EQ(time_text(m[1].str()), date);
  ASSERT_EQ(XRC_OK, zmxCryptCRLGetNextUpdate(crl, 0, date));
  EXPECT_EQ(time_text(m[2].str()), date);

  // Lookups by certificate, before and after sorting.
  Handle keycomp(chain_object(XH_CERT, "keycomp.pem")), good(chain_object(XH_CERT, "good.pem"));
  // The first pass searches the list as it was loaded, the second after the sort at the end of the
  // loop body. Both have to give the same answers.
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);
    uint32_t reason = 1;
    XBlob found = {0, nullptr};
    ASSERT_EQ(XRC_OK, zmxCryptCRLFindRevokedCert(crl, keycomp, date, &reason, &found));
    EXPECT_EQ(5021u, reason);
    XBlob serial = {0, nullptr};
    ASSERT_EQ(XRC_OK, zmxCryptCertGetSerialNumber(keycomp, &serial));
    EXPECT_EQ(kvkeys::hex(serial), kvkeys::hex(found));
    zmxCryptFreeBlob(&serial);
    zmxCryptFreeBlob(&found);
    // Not listed: the call succeeds with reason 0, and it accepts null where the serial would go.
    ASSERT_EQ(XRC_OK, zmxCryptCRLFindRevokedCert(crl, good, date, &reason, nullptr));
    EXPECT_EQ(0u, reason);
    ASSERT_EQ(XRC_OK, zmxCryptCRLSortRevoked(crl));
  }
  XNode tree;
  ASSERT_EQ(XRC_OK, zmxCryptCRLGetExtensionTree(crl, "crlNumber", &tree, nullptr));
  EXPECT_EQ("1001", kvkeys::hex(tree.value));
  zmxCryptFreeNode(&tree);
}

}  // namespace
