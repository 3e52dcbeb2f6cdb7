// The mapping of PKCS#11 values to result codes: complete and exact.
#include "token/p11_result.h"

#include <gtest/gtest.h>

namespace {

// Written out independently of the mapping's own table.
const struct {
  CK_RV value;
  int32_t code;
} kListed[] = {
    {0x1, 9001},   {0x2, 9002},   {0x3, 9003},   {0x5, 9004},   {0x6, 9005},        {0x7, 9006},
    {0x8, 9007},   {0x9, 9008},   {0xA, 9009},   {0x10, 9010},  {0x11, 9011},       {0x12, 9012},
    {0x13, 9013},  {0x20, 9014},  {0x21, 9015},  {0x30, 9016},  {0x31, 9017},       {0x32, 9018},
    {0x40, 9019},  {0x41, 9020},  {0x50, 9021},  {0x51, 9022},  {0x54, 9023},       {0x60, 9024},
    {0x62, 9025},  {0x63, 9026},  {0x64, 9027},  {0x65, 9028},  {0x66, 9029},       {0x67, 9030},
    {0x68, 9031},  {0x69, 9032},  {0x6A, 9033},  {0x70, 9034},  {0x71, 9035},       {0x82, 9036},
    {0x90, 9037},  {0x91, 9038},  {0xA0, 9039},  {0xA1, 9040},  {0xA2, 9041},       {0xA3, 9042},
    {0xA4, 9043},  {0xB0, 9044},  {0xB1, 9045},  {0xB3, 9046},  {0xB4, 9047},       {0xB5, 9048},
    {0xB6, 9049},  {0xB7, 9050},  {0xB8, 9051},  {0xC0, 9052},  {0xC1, 9053},       {0xD0, 9054},
    {0xD1, 9055},  {0xE0, 9056},  {0xE1, 9057},  {0xE2, 9058},  {0xF0, 9059},       {0xF1, 9060},
    {0xF2, 9061},  {0x100, 9062}, {0x101, 9063}, {0x102, 9064}, {0x103, 9065},      {0x104, 9066},
    {0x105, 9067}, {0x110, 9068}, {0x112, 9069}, {0x113, 9070}, {0x114, 9071},      {0x115, 9072},
    {0x120, 9073}, {0x121, 9074}, {0x150, 9075}, {0x160, 9076}, {0x170, 9077},      {0x180, 9078},
    {0x190, 9079}, {0x191, 9080}, {0x1A0, 9081}, {0x1A1, 9082}, {0x80000000, 9083},
};

TEST(TokenResult, EveryListedValueMapsToItsCode) {
  ASSERT_EQ(83u, sizeof(kListed) / sizeof(kListed[0]));
  ASSERT_EQ(83u, OrreryP11MappedCount());
  for (unsigned k = 0; k < 83; k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(kListed[k].value, OrreryP11MappedValue(k));
    EXPECT_EQ(9001 + static_cast<int32_t>(k), kListed[k].code);
    EXPECT_EQ(kListed[k].code, OrreryP11MapResult(kListed[k].value));
  }
}

TEST(TokenResult, NothingElseMapsIntoThePkcs11Range) {
  // Every value up to 0x1000 and around the vendor base that is not listed
  // is 0, an own code, or 9999.
  auto listed = [](CK_RV v) {
    for (const auto &l : kListed)
      if (l.value == v) return true;
    return false;
  };
  for (CK_RV v = 1; v < 0x10000; v++) {
    if (listed(v)) continue;
    int32_t c = OrreryP11MapResult(v);
    bool own =
        v == 5002 || v == 9100 || v == 9101 || v == 9102 || v == 9110 || v == 9111 || v == 9112;
    ASSERT_EQ(own ? static_cast<int32_t>(v) : 9999, c) << std::hex << v;
  }
}

TEST(TokenResult, EdgeValues) {
  const struct {
    const char *name;
    CK_RV in;
    int32_t want;
  } kCases[] = {
      {"ok", 0, 0},
      {"vendor+1", 0x80000001ul, 9999},
      {"vendor max", 0xFFFFFFFFul, 9999},
      {"unlisted 4", 4, 9999},
      {"domain params", 0x130, 9999},
      {"function rejected", 0x200, 9999},
      {"5001", 5001, 9999},
      {"5002 passes", 5002, 5002},
      {"5003", 5003, 9999},
      {"own 9100", 9100, 9100},
      {"own 9101", 9101, 9101},
      {"own 9102", 9102, 9102},
      {"9103", 9103, 9999},
      {"own 9110", 9110, 9110},
      {"own 9111", 9111, 9111},
      {"own 9112", 9112, 9112},
      {"9113", 9113, 9999},
      // Beyond 32 bits: never truncated into success or a listed value.
      {"2^32", 0x100000000ul, 9999},
      {"2^32 + PIN_INCORRECT", 0x1000000A0ul, 9999},
      {"2^32 + 9111", 0x100000000ul + 9111, 9999},
      {"all ones", ~0ul, 9999},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, OrreryP11MapResult(c.in));
  }
}

}  // namespace
