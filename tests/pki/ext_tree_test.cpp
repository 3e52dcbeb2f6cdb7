// Extension trees and their texts, over certificates whose extensions openssl
// made.
#include "ext_tree_testkit.h"

#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include "pki/certs.h"
#include "pki/crl.h"

using kvkeys::Handle;
using kvtree::cert_tree;
using kvtree::rendered;

namespace {

// Sections holding extension lines are the ones the tests name in Maker::cert. The others, such as
// dir_sect, crldp and pol, are only reached by reference from those. Maker writes its own [req]
// and [dn] sections in front, so neither name may be used again here.
const char kSections[] = R"(
[all]
basicConstraints=critical,CA:TRUE,pathlen:0
keyUsage=digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth,clientAuth,timeStamping
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid:always,issuer:always
subjectAltName=email:a@example.com,IP:10.0.0.1,IP:2001:db8::1,DNS:www.example.com,URI:http://www.example.com/,dirName:dir_sect,RID:1.2.3.4,otherName:1.2.3.4;UTF8:hello
issuerAltName=DNS:issuer.example
crlDistributionPoints=crldp
certificatePolicies=ia5org,@pol
authorityInfoAccess=OCSP;URI:http://ocsp.example/,caIssuers;URI:http://ca.example/ca.crt
nsCertType=server,client
[dir_sect]
C=TW
O=Kestrova
CN=Dir Name
x.1.2.3.4.5=odd
[crldp]
fullname=URI:http://crl.example/a.crl
reasons=keyCompromise,CACompromise
[pol]
policyIdentifier=1.3.6.1.4.1.99999.1
CPS.1="http://cps.example/"
userNotice.1=@notice
[notice]
explicitText="Notice text"
organization="Org"
noticeNumbers=1,2
[cps_only]
certificatePolicies=@pol_cps
[pol_cps]
policyIdentifier=1.2.3.9
CPS.1="http://only.cps/"
[notice_first]
certificatePolicies=@pol_notice
[pol_notice]
policyIdentifier=1.2.3.11
userNotice.1=@notice2
CPS.1="http://second.cps/"
[notice2]
explicitText="Plain notice"
[bare_policy]
certificatePolicies=1.2.3.10,1.2.3.12
[ca_only]
basicConstraints=CA:TRUE
[end_entity]
basicConstraints=CA:FALSE
[path16]
basicConstraints=CA:TRUE,pathlen:16
[path256]
basicConstraints=CA:TRUE,pathlen:256
[short_ids]
subjectKeyIdentifier=090807
authorityKeyIdentifier=issuer:always
[issuer_point]
crlDistributionPoints=crldp_issuer
subjectAltName=dirName:dir_sect,DNS:after.dir
[crldp_issuer]
CRLissuer=dirName:dir_sect
[dir_only]
subjectAltName=dirName:dir_sect
)";

// The fixture shares one directory and one RSA key across the suite, since generating a key for
// each test would be slow. Certificates are still made on request, all signed with that key.
struct ExtTree : ::testing::Test {
  static kvtest::TempDir *dir;
  static kvtree::Maker *make;
  static void SetUpTestSuite() {
    // Maker keeps a reference to the directory, so the directory must be created first and deleted
    // last.
    dir = new kvtest::TempDir;
    make = new kvtree::Maker(*dir, kSections);
  }
  static void TearDownTestSuite() {
    delete make;
    delete dir;
  }
};
kvtest::TempDir *ExtTree::dir = nullptr;
kvtree::Maker *ExtTree::make = nullptr;

// Returns the content bytes without tag and length. For a serial number that is the magnitude,
// without the zero byte DER may put in front.
std::string hex_of(const ASN1_STRING *s) {
  return kvkeys::hex(ASN1_STRING_get0_data(s), static_cast<size_t>(ASN1_STRING_length(s)));
}

// The renderers print key identifiers in upper case while hex() gives lower case, so expected
// values pass through here.
std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(toupper(c));
  return s;
}

TEST_F(ExtTree, EveryKindFromOpenssl) {
  Handle cert(make->cert("all"));
  X509 *x = static_cast<X509 *>(cert->object);
  // The key is new on each run, so the key identifier and serial are read from the certificate
  // instead of being written into the table. The certificate is self-signed, so the authority key
  // identifier repeats the same ski. x still belongs to the handle and is not freed.
  std::string ski = hex_of(X509_get0_subject_key_id(x));
  std::string serial = hex_of(X509_get0_serialNumber(x));
  const struct {
    const char *name;
    std::string want;
    // 1 or 0 is the flag of an extension that was found; 2 is the value preset before the call,
    // which a failed lookup must leave alone.
    uint32_t critical;
  } kCases[] = {
      {"basicConstraints", "basicConstraints{CA=#ff000000,PATHLEN=#00}", 1},
      {"keyUsage", "keyUsage=#a0", 0},
      {"extendedKeyUsage", "extendedKeyUsage=#03000000", 0},
      {"subjectKeyIdentifier", "subjectKeyIdentifier=#" + ski, 0},
      {"authorityKeyIdentifier",
       "authorityKeyIdentifier{keyid=#" + ski + ",issuer{DirName{CN=Extension Tests}},serial=#" +
           serial + "}",
       0},
      {"subjectAltName",
       "subjectAltName{Email=a@example.com,IP Address=10.0.0.1,IP Address=2001:DB8:0:0:0:0:0:1,"
       "DNS=www.example.com,URI=http://www.example.com/,"
       "DirName{C=TW,O=Kestrova,CN=Dir Name,1.2.3.4.5=odd},Registered ID=1.2.3.4,"
       "othername=<UNSUPPORTED>}",
       0},
      {"2.5.29.18", "issuerAltName{DNS=issuer.example}", 0},
      {"X509v3 CRL Distribution Points",
       "crlDistributionPoints{fullname{URI=http://crl.example/a.crl},reasons=<UNSUPPORTED>}", 0},
      {"certificatePolicies",
       "certificatePolicies{1.3.6.1.4.1.99999.1{CPS=http://cps.example/,UserNotice{"
       "Notice Reference{Organization=Org,Number=#01,Number=#02},Notice Text=Notice text}}}",
       0},
      {"authorityInfoAccess",
       "authorityInfoAccess{OCSP{URI=http://ocsp.example/},"
       "caIssuers{URI=http://ca.example/ca.crt}}",
       0},
      {"nsCertType", "nsCertType=#c0", 0},
      {"nameConstraints", "rc=5050", 2},
      {"noSuchExtensionName", "rc=5005", 2},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    uint32_t critical = 2;
    EXPECT_EQ(c.want, cert_tree(cert, c.name, &critical));
    EXPECT_EQ(c.critical, critical);
  }
  // The texts over the same trees.
  EXPECT_EQ("http://crl.example/a.crl", rendered(cert, 1));
  // Line one is the policy OID, line two the CPS address and line three the notice text; the
  // notice reference is left out.
  EXPECT_EQ("1.3.6.1.4.1.99999.1\nhttp://cps.example/\nNotice text\n", rendered(cert, 2));
  // Only the OCSP address is rendered; the caIssuers address appears in the tree alone.
  EXPECT_EQ("http://ocsp.example/", rendered(cert, 3));
  // 16 hex digits are the first 8 bytes of the identifier. Text 4 reads the authority key
  // identifier and text 5 the subject's, equal here because the certificate is self-signed.
  EXPECT_EQ(upper(ski.substr(0, 16)), rendered(cert, 4));
  EXPECT_EQ(upper(ski.substr(0, 16)), rendered(cert, 5));
  EXPECT_EQ("1\n0\n", rendered(cert, 6));
  // digitalSignature is 0x80 and keyEncipherment 0x20; together 0xa0, printed in decimal as 160.
  EXPECT_EQ("160", rendered(cert, 7));
  EXPECT_EQ("a@example.com", rendered(cert, 8));
}

// Shapes the texts must not read past: each case is a certificate of its own.
TEST_F(ExtTree, TextsOfOtherShapes) {
  // Policy texts keep three lines whatever the input: a missing CPS or notice leaves its line
  // empty, and a notice listed before the CPS still prints after it. With two policies, as in
  // bare_policy, only the first is rendered.
  const struct {
    const char *section;
    int which;
    // The codes separate three failures: 5050 when the certificate lacks the extension, 5045 when
    // it is there but holds nothing to render, and 5005 when the text number is outside 1 to 8.
    // For example, issuer_point has a distribution point without an address, so text 1 gives 5045,
    // while text 8 skips the directory name and returns after.dir.
    const char *want;
  } kCases[] = {
      {"cps_only", 2, "1.2.3.9\nhttp://only.cps/\n\n"},
      {"notice_first", 2, "1.2.3.11\nhttp://second.cps/\nPlain notice\n"},
      {"bare_policy", 2, "1.2.3.10\n\n\n"},
      {"ca_only", 6, "1\n0\n"},
      {"end_entity", 6, "0\n0\n"},
      {"path16", 6, "1\n10\n"},
      {"path256", 6, "1\n10\n"},
      {"short_ids", 5, "090807"},
      {"short_ids", 4, "rc=5045"},  // no key identifier in it
      {"issuer_point", 1, "rc=5045"},
      {"issuer_point", 8, "after.dir"},
      {"dir_only", 8, "rc=5045"},
      {"dir_only", 7, "rc=5050"},
      {"dir_only", 0, "rc=5005"},
      {"dir_only", 9, "rc=5005"},
      {"dir_only", 3, "rc=5050"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.section) + " " + std::to_string(c.which));
    Handle cert(make->cert(c.section));
    EXPECT_EQ(c.want, rendered(cert, c.which));
  }
  Handle cert(make->cert("issuer_point"));
  EXPECT_EQ("crlDistributionPoints{CRLIssuer{DirName{C=TW,O=Kestrova,CN=Dir Name,1.2.3.4.5=odd}}}",
            cert_tree(cert, "crlDistributionPoints"));
  // A policy without qualifiers is still a list node, so it prints empty braces, and the tree
  // keeps both policies.
  Handle bare(make->cert("bare_policy"));
  EXPECT_EQ("certificatePolicies{1.2.3.10{},1.2.3.12{}}", cert_tree(bare, "certificatePolicies"));
}

// Extensions put in place directly, for shapes openssl's configuration cannot
// make: duplicates, trailing bytes, kinds outside the table.
X509_EXTENSION *raw_ext(const char *oid, const kvtest::bytes &der) {
  // The second argument 1 accepts dotted numbers only, so a name would not resolve.
  ASN1_OBJECT *obj = OBJ_txt2obj(oid, 1);
  ASN1_OCTET_STRING *v = ASN1_OCTET_STRING_new();
  ASN1_OCTET_STRING_set(v, der.data(), static_cast<int>(der.size()));
  X509_EXTENSION *e = X509_EXTENSION_create_by_OBJ(nullptr, obj, 0, v);
  // The extension holds its own copies of the value and the object, so both are released here and
  // the caller frees only the result.
  ASN1_OCTET_STRING_free(v);
  ASN1_OBJECT_free(obj);
  return e;
}

TEST_F(ExtTree, RawExtensions) {
  // SEQUENCE { [2] "a.example" } and the same with a byte over.
  const kvtest::bytes san_a = {0x30, 0x0b, 0x82, 0x09, 'a', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e'};
  kvtest::bytes san_b = san_a;
  // Index 6 is the first letter after the dot, so the name becomes a.bxample. The length is
  // unchanged and both length bytes stay right.
  san_b[6] = 'b';
  kvtest::bytes trailing = san_a;
  // The outer length still says 11, so the SEQUENCE ends at byte 13 and the fourteenth is left
  // over.
  trailing.push_back(0);
  const struct {
    const char *name;
    std::vector<std::pair<const char *, kvtest::bytes>> exts;
    const char *ask;
    const char *want;
  } kCases[] = {
      {"duplicate: the first wins", {{"2.5.29.17", san_a}, {"2.5.29.17", san_b}}, "subjectAltName",
       "subjectAltName{DNS=a.example}"},
      {"trailing byte", {{"2.5.29.17", trailing}}, "subjectAltName", "rc=5045"},
      {"not DER", {{"2.5.29.17", {0x04, 0x01}}}, "subjectAltName", "rc=5045"},
      {"no library method", {{"1.2.3.4.5.6", {0x05, 0x00}}}, "1.2.3.4.5.6", "rc=5001"},
      {"kind outside the table", {{"2.5.29.36", {0x30, 0x03, 0x80, 0x01, 0x00}}},
       "policyConstraints", "rc=5004"},
      {"empty policy list", {{"2.5.29.32", {0x30, 0x00}}}, "certificatePolicies", "rc=5001"},
      {"empty key identifier", {{"2.5.29.35", {0x30, 0x00}}}, "authorityKeyIdentifier", "rc=5001"},
      {"empty names", {{"2.5.29.17", {0x30, 0x00}}}, "subjectAltName", "subjectAltName{}"},
      {"point without fields", {{"2.5.29.31", {0x30, 0x02, 0x30, 0x00}}}, "crlDistributionPoints",
       "rc=5001"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    // A bare X509 without name, key or signature is enough, because only its extension list is
    // read.
    X509 *x = X509_new();
    for (const auto &e : c.exts) {
      X509_EXTENSION *ext = raw_ext(e.first, e.second);
      // Position -1 appends, so the extensions keep the table's order, which the duplicate case
      // depends on. X509_add_ext stores a copy, so ext is freed at once.
      X509_add_ext(x, ext, -1);
      X509_EXTENSION_free(ext);
    }
    XHandle *h = nullptr;
    ASSERT_EQ(XRC_OK, zmCryptNewHandle(&h, XH_CERT, x, zmCryptGetCertMethods(), nullptr));
    Handle cert(h);
    EXPECT_EQ(c.want, cert_tree(cert, c.ask));
  }
  // An empty subject alternative name has no text.
  X509 *x = X509_new();
  X509_EXTENSION *ext = raw_ext("2.5.29.17", {0x30, 0x00});
  X509_add_ext(x, ext, -1);
  X509_EXTENSION_free(ext);
  XHandle *h = nullptr;
  ASSERT_EQ(XRC_OK, zmCryptNewHandle(&h, XH_CERT, x, zmCryptGetCertMethods(), nullptr));
  Handle cert(h);
  // The same bytes give a valid tree with no children in the table above; only the text fails, as
  // there is no name to print.
  EXPECT_EQ("rc=5045", rendered(cert, 8));
}

TEST_F(ExtTree, HandlesAndArguments) {
  Handle cert(make->cert("ca_only"));
  XHandle *crl = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptCRLCreate(&crl));
  Handle c(crl);
  // Left unset and never freed, since each call that gets it is expected to fail.
  XNode root;
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCertGetExtensionTree(nullptr, "basicConstraints", &root, nullptr));
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptCertGetExtensionTree(c, "basicConstraints", &root, nullptr));
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptCRLGetExtensionTree(cert, "crlNumber", &root, nullptr));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCertGetExtensionTree(cert, nullptr, &root, nullptr));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCertGetExtensionTree(cert, "basicConstraints", nullptr, nullptr));
  // The handle is of the right type here, but a newly created CRL has no extensions, which is a
  // different answer from a wrong type.
  EXPECT_EQ(XRC_NO_EXTENSION, zmxCryptCRLGetExtensionTree(c, "crlNumber", &root, nullptr));
  char *text = nullptr;
  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptCertGetExtension(c, 7, &text));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCertGetExtension(nullptr, 6, &text));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCertGetExtension(cert, 6, nullptr));
  EXPECT_EQ(nullptr, text);
}

TEST(NodeBytes, CallerBufferAndAllocation) {
  uint8_t buf[3] = {9, 9, 9};
  XBlob small = {3, buf};
  const uint8_t v[4] = {1, 2, 3, 4};
  // A short buffer leaves both the length and the bytes untouched; unlike a digest final, this
  // call does not report the size needed.
  EXPECT_EQ(XRC_BUFFER_TOO_SMALL, zmCryptSetNodeBytes(&small, v, 4));
  EXPECT_EQ(3u, small.length);
  EXPECT_EQ(9, buf[0]);
  // The length still says 3 after the failure, so the same blob can be used again; success then
  // lowers it to the 2 bytes written.
  EXPECT_EQ(XRC_OK, zmCryptSetNodeBytes(&small, v, 2));
  EXPECT_EQ(2u, small.length);
  XBlob fresh = {0, nullptr};
  ASSERT_EQ(XRC_OK, zmCryptSetNodeBytes(&fresh, v, 4));
  EXPECT_EQ(4u, fresh.length);
  // An allocated value has one zero byte past its length, so it can be read as a C string. The
  // length does not count it.
  EXPECT_EQ(0, fresh.data[4]);
  zmxCryptFreeBlob(&fresh);
  XBlob empty = {0, nullptr};
  // An empty value succeeds without allocating, so callers must accept a null pointer with length
  // 0.
  EXPECT_EQ(XRC_OK, zmCryptSetNodeBytes(&empty, v, 0));
  EXPECT_EQ(nullptr, empty.data);
}

}  // namespace
