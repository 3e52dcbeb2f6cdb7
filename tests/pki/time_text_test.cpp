// Times as text both ways.
#include <gtest/gtest.h>
#include <openssl/asn1.h>

#include <cstring>

#include "pki/names.h"

namespace {

ASN1_TIME *time_of(int type, const char *s) {
  ASN1_TIME *t = ASN1_TIME_new();
  ASN1_STRING_set(t, s, static_cast<int>(std::strlen(s)));
  t->type = type;
  return t;
}

TEST(TimeText, Renders19Characters) {
  struct Case {
    int type;
    const char *in, *want;  // want null: 5045
  } cases[] = {
      {V_ASN1_UTCTIME, "491231235959Z", "20491231235959+0000"},
      {V_ASN1_UTCTIME, "500101000000Z", "19500101000000+0000"},
      {V_ASN1_UTCTIME, "0912311200Z", "20091231120000+0000"},
      {V_ASN1_UTCTIME, "091231120000+0830", "20091231120000+0830"},
      {V_ASN1_UTCTIME, "091231120000-0500", "20091231120000-0500"},
      {V_ASN1_UTCTIME, "091231120000", "20091231120000+0000"},
      {V_ASN1_GENERALIZEDTIME, "20501231235959Z", "20501231235959+0000"},
      {V_ASN1_GENERALIZEDTIME, "19991231120000+0100", "19991231120000+0100"},
      {V_ASN1_UTCTIME, "091231120000.5Z", nullptr},
      {V_ASN1_UTCTIME, "091231120000+1300", nullptr},
      {V_ASN1_UTCTIME, "091231120000+01", nullptr},
      {V_ASN1_UTCTIME, "091331120000Z", nullptr},
      {V_ASN1_UTCTIME, "0912311200", nullptr},
      {V_ASN1_UTCTIME, "091231120000Zx", nullptr},
      {V_ASN1_GENERALIZEDTIME, "200912311200Z", "20091231120000+0000"},
      {V_ASN1_GENERALIZEDTIME, "2009123112Z", nullptr},
      {V_ASN1_GENERALIZEDTIME, "20091231120000.123Z", nullptr},
      {V_ASN1_IA5STRING, "091231120000Z", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    ASN1_TIME *t = time_of(c.type, c.in);
    char out[20] = {};
    EXPECT_EQ(c.want ? XRC_OK : XRC_BAD_ENCODING, zmCryptTimeToText(t, 0, out));
    if (c.want) {
      EXPECT_STREQ(c.want, out);
    }
    ASN1_TIME_free(t);
  }
}

// Offsets are stored as the same instant in UTC, in the form the length
// chose.
TEST(TimeText, SetsUtcFromBothForms) {
  struct Case {
    const char *in;
    int type;
    const char *stored;  // null: 5045
  } cases[] = {
      {"091231120000+0000", V_ASN1_UTCTIME, "091231120000Z"},
      {"091231120000-0000", V_ASN1_UTCTIME, "091231120000Z"},
      {"091231120000+0100", V_ASN1_UTCTIME, "091231110000Z"},
      {"091231230000-0130", V_ASN1_UTCTIME, "100101003000Z"},
      {"491231230000-0200", V_ASN1_UTCTIME, nullptr},  // 2050 in UTC
      {"20491231235959+0800", V_ASN1_GENERALIZEDTIME, "20491231155959Z"},
      {"20500101000000+0000", V_ASN1_GENERALIZEDTIME, "20500101000000Z"},
      {"091231120000Z+0000", 0, nullptr},
      {"0912311200000+000", 0, nullptr},
      {"091331120000+0000", 0, nullptr},
      {"20091231120000.1Z+", 0, nullptr},
      {"091231120000+00", 0, nullptr},
      {"2009123112000+0000", 0, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    ASN1_TIME *t = ASN1_TIME_new();
    ASSERT_EQ(c.stored ? XRC_OK : XRC_BAD_ENCODING, zmxCryptSetTimeText(t, c.in));
    if (c.stored) {
      EXPECT_EQ(c.type, ASN1_STRING_type(t));
      EXPECT_EQ(std::string(c.stored),
                std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(t)),
                            ASN1_STRING_length(t)));
    }
    ASN1_TIME_free(t);
  }
  ASN1_TIME *t = ASN1_TIME_new();
  EXPECT_EQ(XRC_BAD_ENCODING, zmxCryptSetUTCTimeText(t, "20091231120000+0000"));
  ASN1_TIME_free(t);
}

}  // namespace
