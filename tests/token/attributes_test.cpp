// Relabelling, CKA_EXTRACTABLE, secret-key lookup and value reads on
// SoftHSM2 (pkcs11-tool as the oracle), and the vendor data-object read on
// the test module, which shows data objects under the health-card class.
#include "token/attributes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/xmem.h"
#include "sym_helpers.h"
#include "token/readers.h"

using namespace kvtest;

TEST(TokenAttributes, Relabelling) {
  TokenObjects t;
  t.place_rsa("k", "01");
  t.tool("--write-object '" + t.file("k.cert.der") + "' --type cert --label certonly");
  t.load();
  Key des3(XP11_KIND_DES3, "a", pattern(24, 1));
  place(t, des3);
  ASSERT_EQ(XRC_OK, OrreryP11ChangeObjectLabel(&t.session, &des3.r, "b"));
  EXPECT_STREQ("a", des3.r.label);  // the record keeps its label
  EXPECT_NE(std::string::npos, t.tool("--list-objects --type secrkey").find("label:      b\n"));
  des3.forget();
  EXPECT_EQ(9100, OrreryP11ChangeObjectLabel(&t.session, &des3.r, "c"));

  XP11ObjectRecord b = record_of(XP11_KIND_DES3, "b", 1);
  EXPECT_EQ(9101, OrreryP11ChangeObjectLabel(&t.session, &b, "b"));  // finds itself
  // A label only a certificate carries is free for a private key.
  XP11ObjectRecord priv = record_of(XP11_KIND_RSA_PRIVATE, "k", 1);
  EXPECT_EQ(XRC_OK, OrreryP11ChangeObjectLabel(&t.session, &priv, "certonly"));
  std::string at255(255, 'x'), at256(256, 'x');
  EXPECT_EQ(XRC_OK, OrreryP11ChangeObjectLabel(&t.session, &b, at255.c_str()));
  EXPECT_EQ(9006, OrreryP11ChangeObjectLabel(&t.session, &b, at256.c_str()));
  XP11ObjectRecord none = record_of(0, "b");
  EXPECT_EQ(9023, OrreryP11ChangeObjectLabel(&t.session, &none, "z"));
  XP11SessionContext closed = {};
  EXPECT_EQ(9111, OrreryP11ChangeObjectLabel(&closed, &none, "z"));
}

TEST(TokenAttributes, ExtractableAndSecretValues) {
  TokenObjects t;
  t.load();
  Key des3(XP11_KIND_DES3, "k", pattern(24, 5));
  place(t, des3);
  long sets = p11test_count("calls:C_SetAttributeValue");
  EXPECT_EQ(9006, OrreryP11SetExtractable(&t.session, &des3.r, 2));
  XP11ObjectRecord cert = record_of(XP11_KIND_CERT, "k");
  EXPECT_EQ(9023, OrreryP11SetExtractable(&t.session, &cert, 0));
  EXPECT_EQ(sets, p11test_count("calls:C_SetAttributeValue"));

  // The value reads while the key is extractable, and is refused after.
  XP11ObjectRecord r = record_of(XP11_KIND_DES3, "k", 1);
  ASSERT_EQ(XRC_OK, OrreryP11ReadSecretKeyValue(&t.session, &r));
  EXPECT_EQ(hex(des3.value), hex_of(static_cast<XP11SecretValue *>(r.value)->value));
  EXPECT_EQ("6b", hex_of(static_cast<XP11SecretValue *>(r.value)->id));
  OrreryP11FreeObjectRecord(&r);
  ASSERT_EQ(XRC_OK, OrreryP11SetExtractable(&t.session, &des3.r, 0));
  EXPECT_EQ(9011, OrreryP11ReadSecretKeyValue(&t.session, &r));
  EXPECT_EQ(nullptr, r.value);
  EXPECT_EQ(0u, r.handle);
  // SoftHSM2 never makes a key extractable again.
  EXPECT_EQ(9010, OrreryP11SetExtractable(&t.session, &des3.r, 1));

  // The lookup reads nothing, so it finds the key all the same.
  ASSERT_EQ(XRC_OK, OrreryP11FindObject(&t.session, &r));
  EXPECT_NE(0u, r.handle);
  XP11ObjectRecord rsa = record_of(XP11_KIND_RSA_PRIVATE, "k", 1);
  EXPECT_EQ(9023, OrreryP11ReadSecretKeyValue(&t.session, &rsa));
  XP11ObjectRecord missing = record_of(XP11_KIND_AES, "missing", 1);
  EXPECT_EQ(9100, OrreryP11FindObject(&t.session, &missing));
}

namespace {

struct Vendor : ::testing::Test {
  TokenObjects t;
  // Data objects written before the module is loaded; the module shows them
  // under the health-card class.
  void SetUp() override {
    write_file(t.file("1024"), pattern(1024, 3));
    write_file(t.file("1025"), pattern(1025, 4));
    write_file(t.file("3"), pattern(3, 5));
    t.tool("--write-object '" + t.file("1024") + "' --type data --label HCA_BASIC");
    t.tool("--write-object '" + t.file("1025") + "' --type data --label big");
    t.tool("--write-object '" + t.file("3") + "' --type data --label small");
    p11test_env("DATA_CLASS", "0x80484341");
  }
  xrc read(const char *label, bytes *out) {
    uint8_t *data = reinterpret_cast<uint8_t *>(1);
    uint32_t n = 77;
    xrc rc = OrreryP11ReadVendorDataObject(&t.session, label, &data, &n);
    out->assign(data, data + n);
    if (rc != XRC_OK || !n) {
      EXPECT_TRUE(data == nullptr && n == 0);
    }
    zmxCryptFreeSecret(data, n);
    return rc;
  }
};

}  // namespace

TEST_F(Vendor, ValuesUpTo1024Bytes) {
  t.load();
  bytes v;
  ASSERT_EQ(XRC_OK, read("HCA_BASIC", &v));
  EXPECT_EQ(hex(pattern(1024, 3)), hex(v));
  EXPECT_EQ(9075, read("big", &v));
  EXPECT_EQ(XRC_OK, read("nothing", &v));
  // A module that claims more than it wrote is held to the buffer.
  p11test_setting("VALUE_OVERREPORT", "5000");
  ASSERT_EQ(XRC_OK, read("small", &v));
  EXPECT_EQ(1024u, v.size());
  EXPECT_EQ(hex(pattern(3, 5)), hex(bytes(v.begin(), v.begin() + 3)));
  p11test_setting("VALUE_OVERREPORT", "0");
  p11test_setting("RV_C_FindObjectsInit", "0x30");
  EXPECT_EQ(9016, read("HCA_BASIC", &v));
  p11test_setting("RV_C_FindObjectsInit", "0");
  // Only the vendor class counts.
  p11test_setting("DATA_CLASS", "0x80000001");
  EXPECT_EQ(XRC_OK, read("HCA_BASIC", &v));
  EXPECT_TRUE(v.empty());
  XP11SessionContext closed = {};
  uint8_t *data = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(9111, OrreryP11ReadVendorDataObject(&closed, "HCA_BASIC", &data, &n));
}

TEST_F(Vendor, TheLockIsFreeAfterAMiss) {
  XP11ModuleContext mt = {};
  ASSERT_EQ(XRC_OK, OrreryP11LoadModuleMT(&mt, p11test_module().c_str()));
  uint32_t index = 0;
  while (index < mt.slotCount && mt.slotList[index] != t.hsm.slot_id) index++;
  ASSERT_EQ(XRC_OK, OrreryP11SetCurrentSlot(&mt, index));
  ASSERT_EQ(XRC_OK, OrreryP11OpenSession(&mt, &t.session));
  bytes v;
  ASSERT_EQ(XRC_OK, read("nothing", &v));
  // Another thread gets the lock.
  auto other = std::async(std::launch::async, [&] { return read("HCA_BASIC", &v); });
  ASSERT_EQ(std::future_status::ready, other.wait_for(std::chrono::seconds(10)));
  EXPECT_EQ(XRC_OK, other.get());
  EXPECT_EQ(1024u, v.size());
  EXPECT_EQ(XRC_OK, OrreryP11CloseSession(&t.session));
  EXPECT_EQ(XRC_OK, OrreryP11Final(&mt));
}
