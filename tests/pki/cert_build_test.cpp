// Certificates built field by field, checked by the openssl command line.
#include "cert_testkit.h"

#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include "pki/certs.h"

using kvcert::openssl_text;
using kvkeys::Handle;
using kvkeys::KeyPair;
using kvtest::must_run;

namespace {

XHandle *new_cert() {
  XHandle *h = nullptr;
  EXPECT_EQ(XRC_OK, zmxCryptCertificateCreate(&h));
  return h;
}

XBlob blob_of(const uint8_t *p, uint32_t n) { return XBlob{n, const_cast<uint8_t *>(p)}; }

std::string serial_hex(XHandle *h) {
  XBlob b = {0, nullptr};
  EXPECT_EQ(XRC_OK, zmxCryptCertGetSerialNumber(h, &b));
  std::string s = kvkeys::hex(b);
  zmxCryptFreeBlob(&b);
  return s;
}

X509 *x509(XHandle *h) { return static_cast<X509 *>(h->object); }

// Extension short names in list order.
std::string ext_names(XHandle *h) {
  std::string s;
  for (int i = 0; i < X509_get_ext_count(x509(h)); i++) {
    const ASN1_OBJECT *o = X509_EXTENSION_get_object(X509_get_ext(x509(h), i));
    int nid = OBJ_obj2nid(o);
    char buf[80];
    OBJ_obj2txt(buf, sizeof(buf), o, 1);
    s += (s.empty() ? "" : ",") + std::string(nid ? OBJ_nid2sn(nid) : buf);
  }
  return s;
}

struct CertBuild : ::testing::Test {
  static kvtest::TempDir *dir;
  static KeyPair *ca, *leaf;
  static void SetUpTestSuite() {
    dir = new kvtest::TempDir;
    ca = new KeyPair(*dir, "ca", 2048);
    leaf = new KeyPair(*dir, "leaf", 2048);
  }
  static void TearDownTestSuite() {
    delete ca;
    delete leaf;
    delete dir;
  }
  std::string f(const std::string &n) { return dir->file(n); }
  void write_pem(XHandle *h, const std::string &name) {
    kvtest::write_file(f(name + ".der"), kvcert::cert_der(h));
    must_run("openssl x509 -inform DER -in " + f(name + ".der") + " -out " + f(name + ".crt"));
  }
};
kvtest::TempDir *CertBuild::dir = nullptr;
KeyPair *CertBuild::ca = nullptr;
KeyPair *CertBuild::leaf = nullptr;

TEST_F(CertBuild, RootAndLeafVerifyWithOpenssl) {
  Handle root(new_cert());
  ASSERT_EQ(XRC_OK, zmxCryptCertSetSerialNumber(root, "01"));
  ASSERT_EQ(XRC_OK, zmxCryptCertSetSubject(root, "C=TW\nO=Kestrova\nCN=Test Root"));
  ASSERT_EQ(XRC_OK, zmxCryptCertSetIssuer(root, "C=TW\nO=Kestrova\nCN=Test Root"));
  ASSERT_EQ(XRC_OK, zmxCryptCertSetNotBefore(root, "260101000000+0000"));
  ASSERT_EQ(XRC_OK, zmxCryptCertSetNotAfter(root, "20360101080000+0800"));
  ASSERT_EQ(XRC_OK, zmxCryptCertSetPublicKey(root, ca->pubh));
  ASSERT_EQ(XRC_OK, zmxCryptCertSetExtension(root, "basicConstraints", "CA:TRUE,pathlen:0", 1));
  const uint8_t ku_ca[] = {0x06};
  XBlob ku = blob_of(ku_ca, 1);
  ASSERT_EQ(XRC_OK, zmxCryptCertSetExtension(root, "keyUsage", &ku, 1));
  const uint8_t ski[] = {1, 2, 3, 4};
  XBlob skib = blob_of(ski, 4);
  ASSERT_EQ(XRC_OK, zmxCryptCertSetExtension(root, "subjectKeyIdentifier", &skib, 0));
  ASSERT_EQ(XRC_OK, zmxCryptSignObject(root, ca->priv, 4));
  EXPECT_EQ(XRC_OK, zmxCryptVerifyObject(root, ca->pubh));
  EXPECT_EQ(XRC_VERIFY_FAILED, zmxCryptVerifyObject(root, leaf->pubh));

  Handle cert(new_cert());
  ASSERT_EQ(XRC_OK, zmxCryptCertSetSerialNumber(cert, "0001FF"));
  ASSERT_EQ(XRC_OK, zmxCryptCertSetIssuerByCert(cert, root));
  ASSERT_EQ(XRC_OK, zmxCryptCertSetSubject(cert, "C=TW\nCN=Leaf One\nE=leaf@x.tw"));
  ASSERT_EQ(XRC_OK, zmxCryptCertSetNotBefore(cert, "20260601000000+0000"));
  ASSERT_EQ(XRC_OK, zmxCryptCertSetNotAfter(cert, "310101000000+0000"));
  ASSERT_EQ(XRC_OK, zmxCryptCertSetPublicKey(cert, leaf->pubh));
  const uint8_t ku_leaf[] = {0xA0, 0x00};
  ku = blob_of(ku_leaf, 2);
  ASSERT_EQ(XRC_OK, zmxCryptCertSetExtension(cert, "keyUsage", &ku, 1));
  const uint8_t eku_mask[] = {0x43};
  XBlob eku = blob_of(eku_mask, 1);
  ASSERT_EQ(XRC_OK, zmxCryptCertSetExtension(cert, "extendedKeyUsage", &eku, 0));
  ASSERT_EQ(XRC_OK, zmxCryptCertSetExtension(
                        cert, "subjectAltName",
                        "DNS=leaf.x.tw\tE=leaf@x.tw\tIP Address=10.0.0.1\tURI=http://x.tw/", 0));
  XAuthorityKeyIdValue aki = {&skib, "DirName=C=TW\nO=Kestrova\nCN=Test Root", "01"};
  ASSERT_EQ(XRC_OK, zmxCryptCertSetExtension(cert, "authorityKeyIdentifier", &aki, 0));
  ASSERT_EQ(XRC_OK,
            zmxCryptCertSetExtension(cert, "crlDistributionPoints", "URI=http://x.tw/ca.crl", 0));
  const uint8_t ns[] = {0x80};
  XBlob nsb = blob_of(ns, 1);
  ASSERT_EQ(XRC_OK, zmxCryptCertSetExtension(cert, "nsCertType", &nsb, 0));
  ASSERT_EQ(XRC_OK, zmxCryptCertSetExtensionByOID(cert, "1.2.3.4.5", "0C:02:68:69", 0));
  ASSERT_EQ(XRC_OK, zmxCryptSignObject(cert, ca->priv, 4));

  write_pem(root, "root");
  write_pem(cert, "leaf");
  EXPECT_EQ(f("leaf.crt") + ": OK\n",
            must_run("openssl verify -CAfile " + f("root.crt") + " " + f("leaf.crt") + " 2>&1"));
  std::string text = openssl_text(cert, f("leaf2.der"));
  for (const char *want : {
           "Version: 3 (0x2)", "Serial Number: 511 (0x1ff)",
           "Signature Algorithm: sha256WithRSAEncryption", "Issuer: C = TW, O = Kestrova, CN = Test Root",
           "Not Before: Jun  1 00:00:00 2026 GMT", "Not After : Jan  1 00:00:00 2031 GMT",
           "Subject: C = TW, CN = Leaf One, emailAddress = leaf@x.tw",
           "X509v3 Key Usage: critical\n                Digital Signature, Key Encipherment\n",
           "X509v3 Extended Key Usage: \n                TLS Web Server Authentication, TLS Web "
           "Client Authentication, Microsoft Smartcard Login\n",
           "DNS:leaf.x.tw, email:leaf@x.tw, IP Address:10.0.0.1, URI:http://x.tw/\n",
           "keyid:01:02:03:04\n                DirName:/C=TW/O=Kestrova/CN=Test Root\n"
           "                serial:01\n",
           "Full Name:\n                  URI:http://x.tw/ca.crl\n", "Netscape Cert Type: \n"
           "                SSL Client\n",
           "1.2.3.4.5: \n                ..hi\n"}) {
    EXPECT_NE(std::string::npos, text.find(want)) << want << "\n" << text;
  }
  std::string rtext = openssl_text(root, f("root2.der"));
  for (const char *want : {"Not After : Jan  1 00:00:00 2036 GMT",
                           "X509v3 Basic Constraints: critical\n                CA:TRUE, pathlen:0\n",
                           "X509v3 Key Usage: critical\n                Certificate Sign, CRL Sign\n",
                           "X509v3 Subject Key Identifier: \n                01:02:03:04\n"})
    EXPECT_NE(std::string::npos, rtext.find(want)) << want << "\n" << rtext;
}

TEST_F(CertBuild, SerialNumbersFromHex) {
  struct Case {
    const char *in;
    xrc want;
    const char *stored;  // content bytes read back
  } cases[] = {
      {"1", XRC_OK, "01"},        {"0001FF", XRC_OK, "01ff"}, {"00", XRC_OK, "00"},
      {"FF", XRC_OK, "ff"},       {"abc", XRC_OK, "0abc"},    {"12G4", XRC_BAD_ENCODING, nullptr},
      {"12 4", XRC_BAD_ENCODING, nullptr},
  };
  Handle h(new_cert());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, zmxCryptCertSetSerialNumber(h, c.in));
    if (c.stored) {
      EXPECT_EQ(c.stored, serial_hex(h));
    }
  }
  // FF is a positive INTEGER: its DER has a leading zero octet.
  ASSERT_EQ(XRC_OK, zmxCryptCertSetSerialNumber(h, "FF"));
  EXPECT_EQ("020200ff", kvkeys::hex(kvcert::der_of(X509_get_serialNumber(x509(h)), i2d_ASN1_INTEGER)));
  std::string max(2048, 'f');
  EXPECT_EQ(XRC_OK, zmxCryptCertSetSerialNumber(h, max.c_str()));
  EXPECT_EQ(XRC_BUFFER_TOO_SMALL, zmxCryptCertSetSerialNumber(h, (max + "f").c_str()));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCertSetSerialNumber(h, nullptr));

  // A caller buffer too small is left as it was.
  ASSERT_EQ(XRC_OK, zmxCryptCertSetSerialNumber(h, "0102"));
  uint8_t one[1] = {0x55};
  XBlob b = {1, one};
  EXPECT_EQ(XRC_BUFFER_TOO_SMALL, zmxCryptCertGetSerialNumber(h, &b));
  EXPECT_EQ(1u, b.length);
  EXPECT_EQ(0x55, one[0]);
}

TEST_F(CertBuild, ValidityTimes) {
  Handle h(new_cert());
  char out[20];
  ASSERT_EQ(XRC_OK, zmxCryptCertSetNotBefore(h, "091231120000+0000"));
  EXPECT_EQ(V_ASN1_UTCTIME, ASN1_STRING_type(X509_get0_notBefore(x509(h))));
  ASSERT_EQ(XRC_OK, zmxCryptCertGetNotBefore(h, 0, out));
  EXPECT_STREQ("20091231120000+0000", out);
  ASSERT_EQ(XRC_OK, zmxCryptCertSetNotAfter(h, "20491231235959+0800"));
  EXPECT_EQ(V_ASN1_GENERALIZEDTIME, ASN1_STRING_type(X509_get0_notAfter(x509(h))));
  ASSERT_EQ(XRC_OK, zmxCryptCertGetNotAfter(h, 7, out));
  EXPECT_STREQ("20491231155959+0000", out);
  EXPECT_EQ(XRC_BAD_ENCODING, zmxCryptCertSetNotBefore(h, "0912311200+0000"));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCertSetNotAfter(h, nullptr));
  ASSERT_EQ(XRC_OK, zmxCryptCertGetNotAfter(h, 0, out));
  EXPECT_STREQ("20491231155959+0000", out);  // a refused setter changes nothing
}

TEST_F(CertBuild, ExtensionsReplaceRemoveAndRefuse) {
  zmCryptLibraryInit();
  Handle h(new_cert());
  EXPECT_EQ(0, X509_get_version(x509(h)));
  const uint8_t b8600[] = {0x86, 0x00};
  XBlob ku = blob_of(b8600, 2);
  ASSERT_EQ(XRC_OK, zmxCryptCertSetExtension(h, "keyUsage", &ku, 0));
  EXPECT_EQ(2, X509_get_version(x509(h)));
  ASSERT_EQ(XRC_OK, zmxCryptCertSetExtension(h, "basicConstraints", "CA:FALSE", 0));
  ASSERT_EQ(XRC_OK, zmxCryptCertSetExtension(h, "keyUsage", &ku, 1));
  EXPECT_EQ("basicConstraints,keyUsage", ext_names(h));
  auto *bits = static_cast<ASN1_BIT_STRING *>(X509_get_ext_d2i(x509(h), NID_key_usage, nullptr, nullptr));
  ASSERT_NE(nullptr, bits);
  EXPECT_EQ(1, ASN1_STRING_length(bits));
  ASN1_BIT_STRING_free(bits);
  uint32_t mask = 0;
  EXPECT_EQ(XRC_OK, zmxCryptCertGetKeyUsages(h, &mask));
  EXPECT_EQ(0x86u, mask);

  // A name the builder does not make: the old extension is gone anyway.
  ASSERT_EQ(XRC_OK, zmxCryptCertSetExtensionByOID(h, "2.5.29.32", "3007300506032a0304", 0));
  EXPECT_EQ("basicConstraints,keyUsage,certificatePolicies", ext_names(h));
  EXPECT_EQ(XRC_NOT_SUPPORTED, zmxCryptCertSetExtension(h, "certificatePolicies", &ku, 0));
  EXPECT_EQ("basicConstraints,keyUsage", ext_names(h));

  // Text callers cannot hand text to the byte and record kinds.
  for (const char *name : {"keyUsage", "2.5.29.15", "extendedKeyUsage", "subjectKeyIdentifier",
                           "nsCertType", "crlNumber", "authorityKeyIdentifier"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(XRC_BAD_ARG, zmxCryptCertSetExtensionText(h, name, "x", 0));
  }
  EXPECT_EQ("basicConstraints,keyUsage", ext_names(h));
  EXPECT_EQ(XRC_OK, zmxCryptCertSetExtensionText(h, "issuerAltName", "DNS=a", 0));

  struct Bad {
    const char *name;
    const void *value;
    xrc want;
  } bad[] = {
      {"noSuchExtension", "x", XRC_BAD_ARG}, {nullptr, "x", XRC_BAD_ARG},
      {"1.2.3.4.99", "x", XRC_BAD_ARG},       {"subjectAltName", nullptr, XRC_BAD_ARG},
      {"subjectAltName", "dns=a", XRC_BAD_ENCODING},
      {"subjectAltName", "IP Address=not.an.ip", XRC_BAD_ENCODING},
      {"basicConstraints", "CA:MAYBE", XRC_GENERAL},
      {"crlDistributionPoints", "XX=1", XRC_BAD_ENCODING},
      {"authorityInfoAccess", "URI=x", XRC_NOT_SUPPORTED},
  };
  for (const auto &c : bad) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(c.want, zmxCryptCertSetExtension(h, c.name, c.value, 0));
  }
  XAuthorityKeyIdValue akibad = {nullptr, nullptr, "0G"};
  EXPECT_EQ(XRC_BAD_ENCODING, zmxCryptCertSetExtension(h, "authorityKeyIdentifier", &akibad, 0));
  std::string long_serial(2050, '1');
  akibad.serial = long_serial.c_str();
  EXPECT_EQ(XRC_BUFFER_TOO_SMALL, zmxCryptCertSetExtension(h, "authorityKeyIdentifier", &akibad, 0));
}

// The mask of key usages that openssl wrote, the second byte included.
TEST_F(CertBuild, KeyUsageMaskOfOpensslCertificates) {
  zmCryptLibraryInit();
  struct Case {
    const char *name, *addext;
    xrc want;
    uint32_t mask;
  } cases[] = {
      {"ku2", "-addext keyUsage=critical,digitalSignature,keyCertSign,decipherOnly", XRC_OK,
       0x8084},
      {"ku1", "-addext keyUsage=nonRepudiation,encipherOnly", XRC_OK, 0x41},
      {"ku0", "", XRC_NO_KEY_USAGE, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Handle h(kvcert::cert_handle(kvcert::openssl_cert(*dir, c.name, "CN=ku", c.addext)));
    ASSERT_NE(nullptr, h.h);
    uint32_t mask = 0xFFFF;
    EXPECT_EQ(c.want, zmxCryptCertGetKeyUsages(h, &mask));
    EXPECT_EQ(c.mask, mask);
  }
  // An empty bit string is a key usage of no bits, not a missing one.
  Handle h(new_cert());
  XBlob none = {0, nullptr};
  ASSERT_EQ(XRC_OK, zmxCryptCertSetExtension(h, "keyUsage", &none, 0));
  uint32_t mask = 0xFFFF;
  EXPECT_EQ(XRC_OK, zmxCryptCertGetKeyUsages(h, &mask));
  EXPECT_EQ(0u, mask);
}

TEST_F(CertBuild, ExtendedKeyUsageOrder) {
  zmCryptLibraryInit();
  struct Case {
    uint32_t mask;
    const char *want;
  } cases[] = {
      {0x41, "serverAuth,msSmartcardLogin"},
      {0x3F, "serverAuth,clientAuth,emailProtection,codeSigning,msSGC,nsSGC"},
      {0x0F80, "timeStamping,msCodeInd,msCodeCom,msCTLSign,msEFS"},
      {0xF000, "deltaCRL,CRLReason,invalidityDate,SXNetID"},
      {0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.want);
    Handle h(new_cert());
    const uint8_t le[] = {static_cast<uint8_t>(c.mask), static_cast<uint8_t>(c.mask >> 8), 0, 0, 0xFF};
    XBlob b = blob_of(le, sizeof(le));  // only the low 32 bits count
    ASSERT_EQ(XRC_OK, zmxCryptCertSetExtension(h, "extendedKeyUsage", &b, 0));
    auto *eku = static_cast<EXTENDED_KEY_USAGE *>(
        X509_get_ext_d2i(x509(h), NID_ext_key_usage, nullptr, nullptr));
    ASSERT_NE(nullptr, eku);
    std::string got;
    for (int i = 0; i < sk_ASN1_OBJECT_num(eku); i++)
      got += (i ? "," : "") + std::string(OBJ_nid2sn(OBJ_obj2nid(sk_ASN1_OBJECT_value(eku, i))));
    EXPECT_EQ(c.want, got);
    EXTENDED_KEY_USAGE_free(eku);
  }
}

TEST_F(CertBuild, ExtensionByOidRegistersNothing) {
  Handle h(new_cert());
  ASSERT_EQ(XRC_OK, zmxCryptCertSetExtensionByOID(h, "1.3.6.1.4.1.99999.1", "0500", 1));
  ASSERT_EQ(XRC_OK, zmxCryptCertSetExtensionByOID(h, "1.3.6.1.4.1.99999.1", "0101ff", 0));
  EXPECT_EQ(NID_undef, OBJ_txt2nid("1.3.6.1.4.1.99999.1"));
  EXPECT_EQ(2, X509_get_ext_count(x509(h)));
  EXPECT_EQ(2, X509_get_version(x509(h)));
  EXPECT_EQ(1, X509_EXTENSION_get_critical(X509_get_ext(x509(h), 0)));
  const ASN1_OCTET_STRING *v = X509_EXTENSION_get_data(X509_get_ext(x509(h), 1));
  EXPECT_EQ("0101ff", kvkeys::hex(ASN1_STRING_get0_data(v), ASN1_STRING_length(v)));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCertSetExtensionByOID(h, "1.2.x", "00", 0));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCertSetExtensionByOID(h, nullptr, "00", 0));
  EXPECT_EQ(XRC_GENERAL, zmxCryptCertSetExtensionByOID(h, "1.2.3", "0G", 0));
  EXPECT_EQ(2, X509_get_ext_count(x509(h)));
}

TEST_F(CertBuild, HandleArgumentsAreTested) {
  Handle cert(new_cert());
  XHandle empty = {XH_CERT, nullptr, nullptr, nullptr};
  char *text = nullptr;
  char tbuf[20];
  uint32_t mask;
  XHandle *pk = nullptr;
  struct Case {
    const char *name;
    xrc got, want;
  } cases[] = {
      {"null cert", zmxCryptCertSetSubject(nullptr, "CN=a"), XRC_BAD_ARG},
      {"no object", zmxCryptCertSetSubject(&empty, "CN=a"), XRC_BAD_ARG},
      {"key as cert", zmxCryptCertSetSubject(ca->pubh, "CN=a"), XRC_WRONG_TYPE},
      {"missing text", zmxCryptCertSetIssuer(cert, nullptr), XRC_BAD_ARG},
      {"bad name", zmxCryptCertSetIssuer(cert, "CN"), XRC_BAD_ENCODING},
      {"issuer handle type", zmxCryptCertSetIssuerByCert(cert, ca->pubh), XRC_WRONG_TYPE},
      {"private key as public", zmxCryptCertSetPublicKey(cert, ca->priv), XRC_WRONG_TYPE},
      {"empty subject", zmxCryptCertGetSubject(cert, 0, &text), XRC_GENERAL},
      {"no output", zmxCryptCertGetIssuer(cert, 0, nullptr), XRC_BAD_ARG},
      {"no time yet", zmxCryptCertGetNotBefore(cert, 0, tbuf), XRC_BAD_ENCODING},
      {"no key usage", zmxCryptCertGetKeyUsages(cert, &mask), XRC_NO_KEY_USAGE},
      {"no public key", zmxCryptCertGetPublicKey(cert, &pk), XRC_GENERAL},
      {"sign with public key", zmxCryptSignObject(cert, ca->pubh, 0), XRC_WRONG_TYPE},
      {"verify with private key", zmxCryptVerifyObject(cert, ca->priv), XRC_WRONG_TYPE},
      {"sign a key", zmxCryptSignObject(ca->pubh, ca->priv, 0), XRC_WRONG_TYPE},
      {"sign nothing", zmxCryptSignObject(nullptr, ca->priv, 0), XRC_BAD_ARG},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, c.got);
  }
  EXPECT_EQ(nullptr, text);
  EXPECT_EQ(nullptr, pk);
}

// A certificate decoded from openssl's DER, changed and signed again,
// encodes the change (no stale cached encoding).
TEST_F(CertBuild, DecodedCertificateReencodesAfterChange) {
  zmCryptLibraryInit();
  Handle h(kvcert::cert_handle(kvcert::openssl_cert(*dir, "old", "CN=Old Name\nO=Kestrova")));
  ASSERT_NE(nullptr, h.h);
  char *text = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptCertGetSubject(h, 0, &text));
  EXPECT_EQ("CN=Old Name\r\nO=Kestrova", kvcert::take_text(text));
  ASSERT_EQ(XRC_OK, zmxCryptCertSetSubject(h, "CN=New Name"));
  ASSERT_EQ(XRC_OK, zmxCryptCertSetSerialNumber(h, "77"));
  ASSERT_EQ(XRC_OK, zmxCryptCertSetPublicKey(h, ca->pubh));
  ASSERT_EQ(XRC_OK, zmxCryptSignObject(h, ca->priv, 6));
  std::string out = openssl_text(h, f("new.der"));
  EXPECT_NE(std::string::npos, out.find("Subject: CN = New Name\n")) << out;
  EXPECT_NE(std::string::npos, out.find("Serial Number: 119 (0x77)")) << out;
  EXPECT_NE(std::string::npos, out.find("sha512WithRSAEncryption")) << out;
  // The issuer name is unchanged: a CA certificate of that name for the
  // signing key verifies the new encoding.
  must_run("openssl x509 -inform DER -in " + f("new.der") + " -out " + f("new.crt"));
  must_run("openssl req -x509 -key " + ca->pem + " -subj '/CN=Old Name/O=Kestrova' -days 30 -out " +
           f("oldca.crt") + " 2>&1");
  EXPECT_EQ(f("new.crt") + ": OK\n",
            must_run("openssl verify -CAfile " + f("oldca.crt") + " " + f("new.crt") + " 2>&1"));
}

}  // namespace
