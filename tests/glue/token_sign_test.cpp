// PKCS#7 signing and envelope opening with keys that stay on SoftHSM2; the
// test module's counters show the token did the private-key work.
#include <gtest/gtest.h>

#include "jni/glue/token_keys.h"
#include "jni/glue/token_sign.h"
#include "token/objects_fixture.h"

using namespace kvtest;

namespace {

struct TokenSign : ::testing::Test {
  TokenObjects t;
  void SetUp() override {
    t.place_rsa("signer", "0a1f");
    t.load();
    must_run("openssl x509 -inform DER -in " + t.file("signer.cert.der") + " -out " +
             t.file("signer.cert.pem"));
    write_file(t.file("m.txt"), std::string("signed by the token\n"));
  }
  // openssl cms -verify of Base64 signed data (detached when content is given).
  int verify(const char *b64, bool detached) {
    write_file(t.file("s.b64"), std::string(b64));
    must_run("openssl base64 -d -in " + t.file("s.b64") + " -out " + t.file("s.der"));
    std::string cmd = "openssl cms -verify -binary -inform DER -in " + t.file("s.der") +
                      " -CAfile " + t.file("signer.cert.pem") + " -out " + t.file("out.txt");
    if (detached) cmd += " -content " + t.file("m.txt");
    return run(cmd + " 2>/dev/null");
  }
};

}  // namespace

TEST_F(TokenSign, SignaturesMadeOnTheTokenPassOpensslCms) {
  bytes m = read_file(t.file("m.txt"));
  auto n = static_cast<uint32_t>(m.size());
  for (uint32_t flags : {0x4000u, 0u, 0x4000u | uint32_t{XP11_BY_ID}}) {
    SCOPED_TRACE(flags);
    long signs = p11test_count("calls:C_Sign");
    char *text = nullptr;
    const char *who = (flags & XP11_BY_ID) ? "0A1F" : "signer";
    ASSERT_EQ(XRC_OK, zmxP11Sign(&t.session, who, nullptr, m.data(), n, flags, 4, &text));
    EXPECT_EQ(signs + 1, p11test_count("calls:C_Sign"));
    EXPECT_EQ(0, verify(text, flags & 0x4000));
    EXPECT_EQ(m, read_file(t.file("out.txt")));
    zmxCryptFree(text);
  }
  // The certificate as text; the key is found by label even with the ID bit.
  std::string pem = text_of(read_file(t.file("signer.cert.pem")));
  char *text = nullptr;
  ASSERT_EQ(XRC_OK, zmxP11SignByCertString(&t.session, pem.c_str(), "signer", nullptr, m.data(), n,
                                           0x4000 | XP11_BY_ID, 0, &text));
  EXPECT_EQ(0, verify(text, true));
  zmxCryptFree(text);
  // A token with the certificate but no key under the label: the key's code.
  t.tool("--write-object " + t.file("signer.cert.der") + " --type cert --label lonely");
  text = nullptr;
  EXPECT_EQ(XRC_P11_NOT_FOUND, zmxP11Sign(&t.session, "lonely", nullptr, m.data(), n, 0, 4, &text));
  EXPECT_EQ(nullptr, text);
}

TEST_F(TokenSign, EnvelopesOpenOnTheToken) {
  must_run("openssl smime -encrypt -aes256 -binary -outform DER -in " + t.file("m.txt") +
           " -out " + t.file("e.der") + " " + t.file("signer.cert.pem"));
  std::string b64 = must_run("openssl base64 -A -in " + t.file("e.der"));
  for (uint32_t flags : {0u, uint32_t{XP11_BY_ID}}) {
    long decrypts = p11test_count("calls:C_Decrypt");
    uint8_t *out = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(XRC_OK, zmxP11Decrypt(&t.session, flags ? "0a1f" : "signer", b64.c_str(), flags, &out,
                                    &len));
    EXPECT_EQ(decrypts + 1, p11test_count("calls:C_Decrypt"));
    EXPECT_EQ(read_file(t.file("m.txt")), bytes(out, out + len));
    zmxCryptFree(out);
  }
  uint8_t *out = nullptr;
  uint32_t len = 0;
  EXPECT_EQ(XRC_BAD_ARG, zmxP11Decrypt(&t.session, "signer", nullptr, 0, &out, &len));
  EXPECT_EQ(XRC_BAD_BASE64, zmxP11Decrypt(&t.session, "signer", "!!", 0, &out, &len));
}
