// Names as text both ways, against names made by the openssl command line.
#include "cert_testkit.h"

#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "pki/names.h"

using kvcert::take_text;

namespace {

std::string render(const X509_NAME *n, xrc want = XRC_OK) {
  char *t = nullptr;
  EXPECT_EQ(want, zmCryptNameToText(n, 0, &t));
  return take_text(t);
}

TEST(NameText, RendersOpensslSubjectInOrderWithCrLf) {
  zmCryptLibraryInit();
  kvtest::TempDir dir;
  X509 *x = kvcert::x509_of(kvcert::openssl_cert(
      dir, "c",
      "C=TW\nO=Kestrova Test\nx.1.2.3.4=odd one\nCN=Alice, A=B\nemailAddress=a@x.tw\n"
      "y.2.16.886.1.100.2.51=gov"));
  ASSERT_NE(nullptr, x);
  // An identifier that the start-up registers is labelled with its dotted text.
  EXPECT_EQ("C=TW\r\nO=Kestrova Test\r\n1.2.3.4=odd one\r\nCN=Alice, A=B\r\nEmail=a@x.tw\r\n"
            "2.16.886.1.100.2.51=gov",
            render(X509_get_subject_name(x)));
  X509_free(x);
}

TEST(NameText, BmpBecomesUtf8AndMultiValuedRdnsAreListed) {
  X509_NAME *n = X509_NAME_new();
  const unsigned char bmp[] = {0x00, 'J', 0x00, 0xFC, 0x4E, 0x2D};  // "Jü中"
  ASSERT_EQ(1, X509_NAME_add_entry_by_NID(n, NID_commonName, V_ASN1_BMPSTRING, bmp, 6, -1, 0));
  ASSERT_EQ(1, X509_NAME_add_entry_by_txt(n, "O", MBSTRING_ASC,
                                          reinterpret_cast<const unsigned char *>("A"), -1, -1, 0));
  ASSERT_EQ(1, X509_NAME_add_entry_by_txt(n, "OU", MBSTRING_ASC,
                                          reinterpret_cast<const unsigned char *>("B"), -1, -1, 1));
  EXPECT_EQ("CN=J\xC3\xBC\xE4\xB8\xAD\r\nO=A\r\nOU=B", render(n));
  X509_NAME_free(n);
}

TEST(NameText, EmptyNameAndNulByteAreRefused) {
  X509_NAME *n = X509_NAME_new();
  EXPECT_EQ("", render(n, XRC_GENERAL));
  const unsigned char nul[] = {'a', 0, 'b'};
  ASSERT_EQ(1, X509_NAME_add_entry_by_NID(n, NID_commonName, V_ASN1_UTF8STRING, nul, 3, -1, 0));
  EXPECT_EQ("", render(n, XRC_BAD_ENCODING));
  X509_NAME_free(n);
}

TEST(NameText, ParsesLinesIntoRdns) {
  zmCryptLibraryInit();
  struct Case {
    const char *name, *text, *want;  // want null: refused
  } cases[] = {
      {"trailing space and E", "CN = Alice \nE=alice", "CN=Alice\r\nEmail=alice"},
      {"long name and oid", "organizationName=K\n2.5.4.11=Unit", "O=K\r\nOU=Unit"},
      {"Email key", "Email=x@y", "Email=x@y"},
      {"CR LF", "CN=a\r\nO=b\r", "CN=a\r\nO=b"},
      {"empty value refused for CN", "CN=", nullptr},
      {"utf8 kept", "CN=J\xC3\xBC", "CN=J\xC3\xBC"},
      {"last LF closes the line", "CN=a\n", "CN=a"},
      {"empty line", "CN=a\n\nO=b", nullptr},
      {"empty key", "=x", nullptr},
      {"unknown key", "XX=1", nullptr},
      {"no equals", "CN", nullptr},
      {"refused by the library", "C=TWN", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    X509_NAME *n = mod_text_to_X509_NAME(c.text);
    if (!c.want) {
      EXPECT_EQ(nullptr, n);
      continue;
    }
    ASSERT_NE(nullptr, n);
    EXPECT_EQ(c.want, render(n));
    X509_NAME_free(n);
  }
  X509_NAME *empty = mod_text_to_X509_NAME("");
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0, X509_NAME_entry_count(empty));
  X509_NAME_free(empty);
}

TEST(NameText, LinesOf1024CharactersAreRefused) {
  std::string ok = "CN=" + std::string(10, 'a') + std::string(1023 - 13, ' ');
  X509_NAME *n = mod_text_to_X509_NAME(ok.c_str());
  EXPECT_NE(nullptr, n);
  X509_NAME_free(n);
  EXPECT_EQ(nullptr, mod_text_to_X509_NAME((ok + " ").c_str()));
  EXPECT_EQ(nullptr, mod_text_to_GENERAL_NAMES(("DNS=a" + std::string(1019, ' ')).c_str()));
}

TEST(GeneralNames, ItemsKeepOrderAndKinds) {
  zmCryptLibraryInit();
  GENERAL_NAMES *g = mod_text_to_GENERAL_NAMES(
      "DNS=host1\tE=b\tIP Address=10.1.2.3\tIP Address=::1\tRegistered ID=1.2.3.4\t"
      "DirName=CN=x\nO=y\tmsUPN=J\xC3\xBC@x\tURI=http://a/");
  ASSERT_NE(nullptr, g);
  const int kinds[] = {GEN_DNS, GEN_EMAIL, GEN_IPADD, GEN_IPADD,
                       GEN_RID, GEN_DIRNAME, GEN_OTHERNAME, GEN_URI};
  ASSERT_EQ(8, sk_GENERAL_NAME_num(g));
  for (int i = 0; i < 8; i++) EXPECT_EQ(kinds[i], sk_GENERAL_NAME_value(g, i)->type) << i;
  EXPECT_EQ(4, ASN1_STRING_length(sk_GENERAL_NAME_value(g, 2)->d.iPAddress));
  EXPECT_EQ(16, ASN1_STRING_length(sk_GENERAL_NAME_value(g, 3)->d.iPAddress));
  const OTHERNAME *upn = sk_GENERAL_NAME_value(g, 6)->d.otherName;
  EXPECT_EQ(NID_ms_upn, OBJ_obj2nid(upn->type_id));
  ASSERT_EQ(V_ASN1_UTF8STRING, upn->value->type);
  EXPECT_EQ(std::string("J\xC3\xBC@x"),
            reinterpret_cast<const char *>(ASN1_STRING_get0_data(upn->value->value.utf8string)));
  GENERAL_NAMES_free(g);

  for (const char *bad : {"dns=a", "DNS=a\tXX=b", "IP Address=host", "IP Address=1.2.3",
                          "DirName=QQ=1", "Registered ID=not an oid", "=a", "DNS"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(nullptr, mod_text_to_GENERAL_NAMES(bad));
  }
  GENERAL_NAMES *empty = mod_text_to_GENERAL_NAMES("");
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0, sk_GENERAL_NAME_num(empty));
  GENERAL_NAMES_free(empty);
}

}  // namespace
