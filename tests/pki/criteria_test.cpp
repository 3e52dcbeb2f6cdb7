// Criteria text against certificates made by the openssl command line.
#include "cert_testkit.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "pki/criteria.h"

namespace {

// Matches certificates against short texts of conditions, one per line, and against lists of
// serial numbers. The suite makes a single certificate through the openssl command line and shares
// it, so a test that needs another serial works on a duplicate. The certificate is freed once,
// after the last test.
struct Criteria : ::testing::Test {
  static X509 *cert;  // serial 0x1F, made once for the suite
  static void SetUpTestSuite() {
    zmCryptLibraryInit();
    kvtest::TempDir dir;
    cert = kvcert::x509_of(kvcert::openssl_cert(
        dir, "c", "C=TW\nO=Kestrova\nCN=Alice Smith\nemailAddress=alice@x.tw", "-set_serial 0x1F"));
  }
  static void TearDownTestSuite() { X509_free(cert); }
};
X509 *Criteria::cert = nullptr;

TEST_F(Criteria, LinesAgainstSubjectAndSerial) {
  ASSERT_NE(nullptr, cert);
  struct Case {
    const char *name, *text;
    // 0 means all lines are met, 1 that a line is not met, and -1 that a line cannot be
    // understood. Lines are taken in order: "CN=Bob" fails first, so the unknown XX after it is
    // never judged.
    int want;
  } cases[] = {
      {"empty", "", 0},
      {"CN exact", "CN=Alice Smith", 0},
      {"CN case differs", "CN=alice smith", 1},
      {"E is Email", "E=alice@x.tw", 0},
      {"Email", "Email=alice@x.tw", 0},
      {"long name", "commonName = Alice Smith \r", 0},
      {"oid", "2.5.4.10=Kestrova", 0},
      {"absent attribute", "OU=x", 1},
      {"all lines met", "C=TW\nO=Kestrova\nSN=0A;1F\n", 0},
      {"SN list", "SN=0A;1F", 0},
      {"SN! list", "SN!=0A;1F", 1},
      {"SN! other", "SN!=0A", 0},
      {"SN padded items", "SN= 0A ; 1f ", 0},
      {"SN extra zero byte", "SN=001F", 1},
      {"SN bad digit", "SN=0G", 1},
      {"SN empty item", "SN=;", 1},
      {"first failing line decides", "CN=Bob\nXX=1", 1},
      {"empty line", "C=TW\n\nO=Kestrova", -1},
      {"no equals", "C", -1},
      {"empty key", " =x", -1},
      {"unknown attribute", "XX=1", -1},
      {"case matters in keys", "cn=Alice Smith", -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, mod_cert_match_criteria(cert, c.text, 0));
  }
}

// Items are compared as bytes, not as numbers: "A" is completed to 0A and matches, but "000A" is
// two bytes and does not. The 80 row shows that the sign byte DER would add is not part of the
// comparison.
TEST_F(Criteria, SerialItemsAreMagnitudeBytes) {
  X509 *x = X509_dup(cert);
  struct Case {
    long serial;
    const char *list;
    int want;
  } cases[] = {
      {0x0A, "A", 0},      {0x0A, "000A", 1},   {0x0A, "a", 0},
      {0x80, "80", 0},     {0x80, "0080", 1},   {0x1234, "1234", 0},
      {0x1234, "234", 1},  {0x1234, "01234", 1}, {0x1234, "x;1234", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.list);
    ASN1_INTEGER_set(X509_get_serialNumber(x), c.serial);
    EXPECT_EQ(c.want, mod_serial_in_list(x, c.list));
  }
  std::string big(2050, '0');
  EXPECT_EQ(1, mod_serial_in_list(x, big.c_str()));
  X509_free(x);
}

}  // namespace
