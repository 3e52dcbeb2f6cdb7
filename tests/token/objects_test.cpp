// Listing, deletion and release of token object records on SoftHSM2, with
// objects placed by pkcs11-tool (or created straight through the module).
#include <gtest/gtest.h>

#include <map>

#include "objects_fixture.h"

using namespace kvtest;

namespace {

struct List {
  XP11ObjectRecord *array = nullptr;
  uint32_t count = 0;
  ~List() { (void)OrreryP11FreeObjectList(array, count); }
  std::map<std::string, uint32_t> kinds() const {
    std::map<std::string, uint32_t> m;
    for (uint32_t i = 0; i < count; i++) m[array[i].label] = array[i].kind;
    return m;
  }
};

// Data objects made directly through the module's C_CreateObject.
void create_data(TokenObjects &t, const std::string &label, int n) {
  CK_OBJECT_CLASS cls = CKO_DATA;
  CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
  for (int i = 0; i < n; i++) {
    CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof(cls)},
                           {CKA_TOKEN, &yes, sizeof(yes)},
                           {CKA_PRIVATE, &no, sizeof(no)},
                           {CKA_LABEL, const_cast<char *>(label.data()), label.size()},
                           {CKA_VALUE, &i, sizeof(i)}};
    CK_OBJECT_HANDLE h;
    ASSERT_EQ(CKR_OK, t.session.functions->C_CreateObject(t.session.handle, tmpl, 5, &h));
  }
}

// A private certificate object (pkcs11-tool writes certificates public).
void create_private_cert(TokenObjects &t, const std::string &label, const bytes &der) {
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE type = CKC_X_509;
  CK_BBOOL yes = CK_TRUE;
  uint8_t subject[] = {0x30, 0x00};
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof(cls)},
                         {CKA_CERTIFICATE_TYPE, &type, sizeof(type)},
                         {CKA_TOKEN, &yes, sizeof(yes)},
                         {CKA_PRIVATE, &yes, sizeof(yes)},
                         {CKA_LABEL, const_cast<char *>(label.data()), label.size()},
                         {CKA_SUBJECT, subject, sizeof(subject)},
                         {CKA_VALUE, const_cast<uint8_t *>(der.data()), der.size()}};
  CK_OBJECT_HANDLE h;
  ASSERT_EQ(CKR_OK, t.session.functions->C_CreateObject(t.session.handle, tmpl, 7, &h));
}

int objects_labelled(TokenObjects &t, const std::string &label) {
  std::string shown = t.tool("--list-objects");
  int n = 0;
  for (size_t at = 0; (at = shown.find("'" + label + "'", at)) != std::string::npos; at++) n++;
  return n;
}

}  // namespace

TEST(TokenObjects, UnfilteredListingReadsEveryKind) {
  TokenObjects t;
  t.place_rsa("k1", "01");
  t.tool("--write-object '" + t.file("k1.cert.der") + "' --type data --label d1");
  t.must_write_key("aes.bin", 16, "AES:16", "a1", "02");
  t.must_write_key("des.bin", 24, "DES3:24", "d3", "03");
  t.tool("--keypairgen --key-type EC:prime256v1 --label ec1");
  t.load();
  List l;
  ASSERT_EQ(XRC_OK, OrreryP11GetObjectList(&t.session, nullptr, &l.array, &l.count));
  ASSERT_EQ(8u, l.count);
  std::map<uint32_t, int> seen;
  for (uint32_t i = 0; i < l.count; i++) {
    const XP11ObjectRecord &r = l.array[i];
    SCOPED_TRACE(r.label);
    seen[r.kind]++;
    EXPECT_NE(0u, r.handle);
    EXPECT_EQ(std::strlen(r.label), r.labelLength);
    EXPECT_EQ(r.kind != 0, r.value != nullptr);  // EC keys: kind 0, no kind record
    if (r.kind == XP11_KIND_CERT) {
      EXPECT_EQ(read_file(t.file("k1.cert.der")),
                bytes_of(static_cast<XP11CertValue *>(r.value)->value));
    }
    if (r.kind == XP11_KIND_AES) {
      EXPECT_EQ(read_file(t.file("aes.bin")),
                bytes_of(static_cast<XP11SecretValue *>(r.value)->value));
    }
    if (r.kind == XP11_KIND_RSA_PRIVATE) {
      EXPECT_EQ(1, r.isPrivate);
      EXPECT_EQ("01", hex_of(static_cast<XP11RsaPrivateValue *>(r.value)->id));
    }
  }
  std::map<uint32_t, int> want = {{0, 2}, {16, 1}, {17, 1}, {18, 1}, {19, 1}, {36, 1}, {38, 1}};
  EXPECT_EQ(want, seen);
}

TEST(TokenObjects, FilteredListings) {
  TokenObjects t;
  t.place_rsa("k1", "01");
  t.place_rsa("k2", "02");
  t.load();
  create_private_cert(t, "hidden", read_file(t.file("k2.cert.der")));
  {
    // Public certificates only: CKA_PRIVATE false is part of the template.
    XP11ObjectRecord f = record_of(XP11_KIND_CERT, "");
    List l;
    ASSERT_EQ(XRC_OK, OrreryP11GetObjectList(&t.session, &f, &l.array, &l.count));
    std::map<std::string, uint32_t> want = {{"k1", 17}, {"k2", 17}};
    EXPECT_EQ(want, l.kinds());
  }
  {
    XP11ObjectRecord f = record_of(XP11_KIND_RSA_PRIVATE, "k2");  // private byte set by the listing
    List l;
    ASSERT_EQ(XRC_OK, OrreryP11GetObjectList(&t.session, &f, &l.array, &l.count));
    EXPECT_EQ(1, f.isPrivate);
    std::map<std::string, uint32_t> want = {{"k2", 19}};
    EXPECT_EQ(want, l.kinds());
  }
  struct {
    const char *name;
    uint32_t kind;
    CK_STATE state;
    int32_t want;
  } cases[] = {
      {"private-key-read-only-login", XP11_KIND_RSA_PRIVATE, CKS_RO_USER_FUNCTIONS, 9063},
      {"kind-0", 0, CKS_RW_USER_FUNCTIONS, 9023},
      {"unknown-kind-before-login-check", 53, CKS_RO_PUBLIC_SESSION, 9023},
  };
  CK_STATE real = t.session.info.state;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    t.session.info.state = c.state;  // the listing decides by the cached state
    XP11ObjectRecord f = record_of(c.kind, "");
    List l;
    l.count = 77;
    EXPECT_EQ(c.want, OrreryP11GetObjectList(&t.session, &f, &l.array, &l.count));
    EXPECT_EQ(nullptr, l.array);
    EXPECT_EQ(0u, l.count);
    if (c.kind == XP11_KIND_RSA_PRIVATE) {
      EXPECT_EQ(1, f.isPrivate);
    }
  }
  t.session.info.state = real;
}

TEST(TokenObjects, ListingStopsAt128AndClampsTheModuleCount) {
  TokenObjects t;
  p11test_env("FIND_EXTRA", "10");  // the module claims more than it was asked for
  t.load();
  create_data(t, "many", 200);
  List l;
  ASSERT_EQ(XRC_OK, OrreryP11GetObjectList(&t.session, nullptr, &l.array, &l.count));
  ASSERT_EQ(128u, l.count);
  EXPECT_EQ(128u, OrreryP11ObjectListCount(l.array));
  for (uint32_t i = 0; i < l.count; i++) {
    ASSERT_EQ(XP11_KIND_DATA, l.array[i].kind) << i;
    ASSERT_STREQ("many", l.array[i].label);
  }
}

TEST(TokenObjects, LongLabelIsListedAsItsFirst255Bytes) {
  TokenObjects t;
  std::string label(300, 'L');
  t.place_rsa("k1", "01");
  t.tool("--write-object '" + t.file("k1.cert.der") + "' --type data --label " + label);
  t.load();
  List l;
  ASSERT_EQ(XRC_OK, OrreryP11GetObjectList(&t.session, nullptr, &l.array, &l.count));
  auto kinds = l.kinds();
  ASSERT_EQ(1u, kinds.count(label.substr(0, 255)));
  EXPECT_EQ(XP11_KIND_DATA, kinds[label.substr(0, 255)]);
  for (uint32_t i = 0; i < l.count; i++) {
    if (l.array[i].kind == XP11_KIND_DATA) {
      EXPECT_EQ(255u, l.array[i].labelLength);
    }
  }
}

TEST(TokenObjects, ListingFailuresHandOutNothing) {
  TokenObjects t;
  t.place_rsa("k1", "01");
  t.tool("--write-object '" + t.file("k1.cert.der") + "' --type data --label d1");
  t.load();
  struct {
    const char *name, *setting, *value, *reset;
    int32_t want;
  } cases[] = {
      {"vendor-class", "DATA_CLASS", "0x80484341", "0", 9023},
      {"header-read-fails", "RV_C_GetAttributeValue", "0x32", "0", 9018},
      {"search-fails", "RV_C_FindObjects", "0x30", "0", 9016},
      // An 8-byte CKA_PRIVATE: too small for the flag in every pass.
      {"wide-private-flag", "WIDE_ATTR", "0x2", "-1", 9075},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    p11test_setting(c.setting, c.value);
    List l;
    EXPECT_EQ(c.want, OrreryP11GetObjectList(&t.session, nullptr, &l.array, &l.count));
    EXPECT_EQ(nullptr, l.array);
    EXPECT_EQ(0u, l.count);
    p11test_setting(c.setting, c.reset);
  }
  // Injections taken back: the same token lists again.
  List ok;
  EXPECT_EQ(XRC_OK, OrreryP11GetObjectList(&t.session, nullptr, &ok.array, &ok.count));
  EXPECT_EQ(4u, ok.count);
  XP11SessionContext closed = t.session;
  closed.functions = nullptr;
  List l;
  EXPECT_EQ(9111, OrreryP11GetObjectList(&closed, nullptr, &l.array, &l.count));
}

TEST(TokenObjects, ValueReadFailureKeepsTheObjectListed) {
  TokenObjects t;
  t.place_rsa("k1", "01");
  t.tool("--write-object '" + t.file("k1.cert.der") + "' --type cert --label other");
  p11test_env("ATTR_MISSING", "0x81");  // certificates without CKA_ISSUER
  t.load();
  List l;
  ASSERT_EQ(XRC_OK, OrreryP11GetObjectList(&t.session, nullptr, &l.array, &l.count));
  int certs = 0;
  for (uint32_t i = 0; i < l.count; i++)
    if (l.array[i].kind == XP11_KIND_CERT) {
      certs++;
      EXPECT_NE(nullptr, l.array[i].value);
      EXPECT_NE(0u, l.array[i].handle);
    }
  EXPECT_EQ(2, certs);
}

TEST(TokenObjects, DeleteByLabelRemovesEveryMatchAndByHandleExactlyOne) {
  TokenObjects t;
  t.load();
  create_data(t, "three", 3);
  create_data(t, "keep", 2);
  XP11ObjectRecord r = record_of(XP11_KIND_DATA, "three");
  EXPECT_EQ(XRC_OK, OrreryP11DeleteObject(&t.session, &r));
  EXPECT_EQ(0, objects_labelled(t, "three"));
  EXPECT_EQ(9100, OrreryP11DeleteObject(&t.session, &r));

  List l;
  ASSERT_EQ(XRC_OK, OrreryP11GetObjectList(&t.session, nullptr, &l.array, &l.count));
  ASSERT_EQ(2u, l.count);
  XP11ObjectRecord one = record_of(XP11_KIND_DATA, "no such label");
  one.handle = l.array[0].handle;
  long before = p11test_count("calls:C_FindObjectsInit");
  EXPECT_EQ(XRC_OK, OrreryP11DeleteObject(&t.session, &one));
  EXPECT_EQ(0, p11test_count("calls:C_FindObjectsInit") - before);
  EXPECT_EQ(1, objects_labelled(t, "keep"));
}

TEST(TokenObjects, DeleteChecks) {
  TokenObjects t;
  t.place_rsa("k1", "01");
  t.load();
  struct {
    const char *name;
    uint32_t kind;
    uint8_t priv;
    CK_STATE state;
    int32_t want;
  } cases[] = {
      {"private-needs-rw-user", XP11_KIND_RSA_PRIVATE, 1, CKS_RO_USER_FUNCTIONS, 9063},
      {"private-before-kind", 53, 1, CKS_RW_PUBLIC_SESSION, 9063},
      {"unknown-kind", 53, 0, CKS_RW_USER_FUNCTIONS, 9023},
  };
  CK_STATE real = t.session.info.state;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    t.session.info.state = c.state;
    XP11ObjectRecord r = record_of(c.kind, "k1", c.priv);
    EXPECT_EQ(c.want, OrreryP11DeleteObject(&t.session, &r));
  }
  t.session.info.state = real;
  XP11ObjectRecord f = record_of(XP11_KIND_RSA_PRIVATE, "k1");
  List l;
  ASSERT_EQ(XRC_OK, OrreryP11GetObjectList(&t.session, &f, &l.array, &l.count));
  EXPECT_EQ(1u, l.count);  // nothing was deleted
}

TEST(TokenObjects, FreeingARecordWithoutKindRecordOnlyResetsTheHandle) {
  XP11ObjectRecord r = record_of(XP11_KIND_CERT, "x", 1);
  r.handle = 42;
  OrreryP11FreeObjectRecord(&r);
  EXPECT_EQ(0u, r.handle);
  EXPECT_STREQ("x", r.label);
  EXPECT_EQ(XP11_KIND_CERT, r.kind);
  EXPECT_EQ(1, r.isPrivate);
  // A kind outside the table leaves its kind record alone.
  int mine = 7;
  r.kind = 53;
  r.value = &mine;
  OrreryP11FreeObjectRecord(&r);
  EXPECT_EQ(&mine, r.value);
  EXPECT_EQ(XRC_OK, OrreryP11FreeObjectList(nullptr, 5));
}
