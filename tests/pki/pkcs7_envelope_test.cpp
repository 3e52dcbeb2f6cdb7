// The counting key of keys_testkit.h uses the RSA_METHOD calls.
#define OPENSSL_SUPPRESS_DEPRECATED
// PKCS#7 enveloped data: envelopes of `openssl smime -encrypt` opened here
// byte for byte, ours opened by `openssl smime -decrypt`, and the failures
// of opening.
#include "pki/pkcs7_envelope.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <cstring>

#include "pkcs7_fixture.h"
#include "pki/textcodec.h"

using namespace p7test;
using namespace storetest;
using kvtest::must_run;
using kvtest::read_file;
using kvtest::write_file;

namespace {

// Single DES and RC4 live in OpenSSL's legacy provider. Naming one provider on the command line
// stops the default one from loading by itself, so both are listed. The leading space lets the
// string be appended straight after an option.
const char kLegacy[] = " -provider legacy -provider default";

// A matching certificate and private key, with content for the envelope. 3000 bytes is 375 DES
// blocks, so DES-CBC adds a whole block of padding, while for AES 3000 leaves 8 bytes over and the
// last block is partly padding.
struct Recipient {
  Handle cert{chain_object(XH_CERT, "good.pem")};
  Handle key{chain_key("good")};
  bytes data = binary_content(3000);
};

// Encrypts for cert and returns the DER. The expected code is checked in here, so failure cases
// may ignore the result; a call that fails and leaves the blob at {0, nullptr} yields an empty
// vector.
bytes envelope(XHandle *cert, const bytes &data, uint32_t cipher, xrc want = XRC_OK) {
  XBlob out = {0, nullptr};
  EXPECT_EQ(want, zmxCryptPKCS7Encrypt(cert, data.data(), static_cast<uint32_t>(data.size()),
                                       cipher, &out));
  bytes b(out.data, out.data + out.length);
  zmxCryptFreeBlob(&out);
  return b;
}

// Opens an envelope into a buffer that the library allocates, which a null data pointer in the
// blob asks for. Success has to come with a buffer, even for empty content, and failure without
// one. On failure *content keeps what the caller put there.
xrc open(XHandle *cert, XHandle *key, const bytes &der, bytes *content) {
  XBlob out = {0, nullptr};
  xrc rc = zmxCryptPKCS7Decrypt(cert, key, der.data(), static_cast<uint32_t>(der.size()), 0, &out);
  EXPECT_EQ(rc == XRC_OK, out.data != nullptr);
  if (out.data) {
    // Index length is one past the reported content, so the allocation must be at least one byte
    // larger than out.length says.
    EXPECT_EQ(0, out.data[out.length]);  // a NUL after the content
    *content = bytes(out.data, out.data + out.length);
  }
  zmxCryptFreeBlob(&out);
  return rc;
}

// The envelope with one of its fields changed.
bytes altered(const bytes &der, void (*change)(PKCS7 *)) {
  // Works on the parsed structure and encodes it again, so the outer DER lengths stay right and
  // just the changed field can cause the failure under test.
  PKCS7 *p7 = parse(der);
  EXPECT_NE(nullptr, p7);
  if (!p7) return der;
  change(p7);
  unsigned char *out = nullptr;
  // With a null output pointer i2d_PKCS7 allocates the buffer itself. An encoding error returns a
  // negative number, which the next line turns into an empty vector.
  int n = i2d_PKCS7(p7, &out);
  bytes b(out, out + (n > 0 ? n : 0));
  OPENSSL_free(out);
  PKCS7_free(p7);
  return b;
}

// Borrowed from p7 and gone once p7 is freed. d is a union, so p7 must be enveloped data.
const X509_ALGOR *content_algorithm(PKCS7 *p7) { return p7->d.enveloped->enc_data->algorithm; }

}  // namespace

// The peer encrypts and the library opens. The ciphers here include AES, which the selectors of
// the encrypting tests do not produce, so opening has to follow the algorithm named in the
// envelope.
TEST(PKCS7Envelope, OpensslEnvelopesOpenByteForByte) {
  kvtest::TempDir t;
  Recipient r;
  write_file(t.file("data"), r.data);
  static const struct {
    const char *cipher;
    bool legacy;
  } kCases[] = {
      {"des", true}, {"des3", false}, {"aes128", false}, {"aes256", false}, {"rc4", true}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.cipher);
    // Without -binary openssl would turn the lone LF in the content into CR LF, and the comparison
    // below would fail.
    must_run("openssl smime -encrypt -binary -" + std::string(c.cipher) +
             (c.legacy ? kLegacy : "") + " -outform DER -in " + q(t.file("data")) + " -out " +
             q(t.file("env")) + " " + q(chain_file("good.pem")));
    bytes content;
    EXPECT_EQ(XRC_OK, open(r.cert, r.key, read_file(t.file("env")), &content));
    EXPECT_EQ(r.data, content);
  }
}

TEST(PKCS7Envelope, OursOpenWithOpensslAndWithUs) {
  kvtest::TempDir t;
  Recipient r;
  // The low byte of the selector picks the cipher: 0 and 1 give single DES, 2 triple DES, 4 RC4.
  // Higher bits do not count: 0x102 & 0xFF is 2 and 0xFFFFFF00 & 0xFF is 0.
  static const struct {
    uint32_t selector;
    int nid;
    int iv;  // bytes of IV parameter; -1 absent
    bool legacy;
  } kCases[] = {{0, NID_des_cbc, 8, true},          {1, NID_des_cbc, 8, true},
                {2, NID_des_ede3_cbc, 8, false},    {0x102, NID_des_ede3_cbc, 8, false},
                {0xFFFFFF00, NID_des_cbc, 8, true}, {4, NID_rc4, -1, true}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.selector);
    bytes env = envelope(r.cert, r.data, c.selector);
    PKCS7 *p7 = parse(env);
    ASSERT_NE(nullptr, p7);
    EXPECT_EQ(0, ASN1_INTEGER_get(p7->d.enveloped->version));
    const X509_ALGOR *alg = content_algorithm(p7);
    EXPECT_EQ(c.nid, OBJ_obj2nid(alg->algorithm));
    // RC4 is a stream cipher without an IV. Its parameter has to be missing altogether; an
    // explicit ASN.1 NULL would fail here.
    if (c.iv < 0) {
      EXPECT_EQ(nullptr, alg->parameter);
    } else {
      ASSERT_NE(nullptr, alg->parameter);
      // The parameter value is a union, so its type is settled before octet_string is read. The 8
      // bytes are one DES block, the size of a CBC IV.
      ASSERT_EQ(V_ASN1_OCTET_STRING, alg->parameter->type);
      EXPECT_EQ(c.iv, alg->parameter->value.octet_string->length);
    }
    ASSERT_EQ(1, sk_PKCS7_RECIP_INFO_num(p7->d.enveloped->recipientinfo));
    PKCS7_RECIP_INFO *ri = sk_PKCS7_RECIP_INFO_value(p7->d.enveloped->recipientinfo, 0);
    EXPECT_EQ(0, ASN1_INTEGER_get(ri->version));
    EXPECT_EQ(NID_rsaEncryption, OBJ_obj2nid(ri->key_enc_algor->algorithm));
    // Issuer and serial number are how a recipient finds its own entry, so the serial must be that
    // of the certificate encrypted for.
    EXPECT_EQ(0, ASN1_INTEGER_cmp(ri->issuer_and_serial->serial,
                                  X509_get0_serialNumber(static_cast<X509 *>(r.cert->object))));
    PKCS7_free(p7);

    // The same envelope goes through both readers, so a mistake that our encrypting and opening
    // code share would still show up in openssl.
    write_file(t.file("env"), env);
    must_run("openssl smime -decrypt -binary -inform DER -in " + q(t.file("env")) + " -recip " +
             q(chain_file("good.pem")) + " -inkey " + q(chain_file("good.key")) +
             (c.legacy ? kLegacy : "") + " -out " + q(t.file("out")));
    EXPECT_EQ(r.data, read_file(t.file("out")));
    bytes content;
    EXPECT_EQ(XRC_OK, open(r.cert, r.key, env, &content));
    EXPECT_EQ(r.data, content);
  }
}

TEST(PKCS7Envelope, EmptyContent) {
  Recipient r;
  const bytes empty;
  for (uint32_t selector : {0u, 4u}) {
    SCOPED_TRACE(selector);
    bytes env = envelope(r.cert, empty, selector);
    PKCS7 *p7 = parse(env);
    ASSERT_NE(nullptr, p7);
    // DES-CBC: one block of padding; RC4: nothing at all.
    EXPECT_EQ(selector == 0 ? 8 : 0, p7->d.enveloped->enc_data->enc_data->length);
    PKCS7_free(p7);
    // Starts non-empty because open() leaves the vector alone on failure; it can end up empty only
    // if opening really delivered zero bytes.
    bytes content = {1};
    EXPECT_EQ(XRC_OK, open(r.cert, r.key, env, &content));
    EXPECT_TRUE(content.empty());
  }
}

TEST(PKCS7Envelope, OpeningFailures) {
  kvtest::TempDir t;
  Recipient r;
  // A pair that belongs together but has no entry in the envelope. It therefore passes the key
  // match and fails later, as "not-a-recipient", with 5064 and not 5060.
  Handle otherCert(chain_object(XH_CERT, "keycomp.pem")), otherKey(chain_key("keycomp"));
  bytes env = envelope(r.cert, r.data, 2);
  // Content of a whole number of blocks, so that the last block is padding
  // only; its last byte turned to 0 is no valid padding.
  bytes padded = altered(envelope(r.cert, bytes(16, 'x'), 2), [](PKCS7 *p7) {
    ASN1_OCTET_STRING *s = p7->d.enveloped->enc_data->enc_data;
    // 16 bytes of content and 8 of padding make 24 bytes of ciphertext, so length - 9 is index 15,
    // the last byte of the second block. CBC XORs that block into the third when decrypting, so
    // the final padding byte turns from 0x08 into 0x08 ^ 0x08 = 0.
    s->data[s->length - 9] ^= 0x08;
  });
  bytes badKey = altered(env, [](PKCS7 *p7) {
    // One flipped bit in the RSA-encrypted content key is enough: the original key no longer comes
    // out.
    sk_PKCS7_RECIP_INFO_value(p7->d.enveloped->recipientinfo, 0)->enc_key->data[7] ^= 1;
  });
  bytes noContent = altered(env, [](PKCS7 *p7) {
    ASN1_OCTET_STRING_free(p7->d.enveloped->enc_data->enc_data);
    // The field is optional, so the encoder leaves it out when null. Resetting the pointer also
    // keeps PKCS7_free from freeing the string a second time.
    p7->d.enveloped->enc_data->enc_data = nullptr;
  });
  bytes unknownCipher = altered(env, [](PKCS7 *p7) {
    // SHA-256 is a known object identifier but no cipher, so the envelope still parses and the
    // lookup of a content cipher is what fails.
    X509_ALGOR_set0(p7->d.enveloped->enc_data->algorithm, OBJ_nid2obj(NID_sha256), V_ASN1_NULL,
                    nullptr);
  });
  bytes noIv = altered(env, [](PKCS7 *p7) {
    // V_ASN1_UNDEF removes the parameter, which leaves triple DES in CBC mode without its IV.
    X509_ALGOR_set0(p7->d.enveloped->enc_data->algorithm, OBJ_nid2obj(NID_des_ede3_cbc),
                    V_ASN1_UNDEF, nullptr);
  });
  write_file(t.file("data"), r.data);
  // Well-formed PKCS#7 of a different type, so the refusal has to come from the content type and
  // not from the DER parser.
  must_run("openssl smime -sign -binary -in " + q(t.file("data")) + " -signer " +
           q(chain_file("good.pem")) + " -inkey " + q(chain_file("good.key")) +
           " -outform DER -out " + q(t.file("signed")));
  bytes signedData = read_file(t.file("signed"));
  bytes trailing = env;
  // d2i_PKCS7 alone accepts bytes after the structure, so refusing this input takes a separate
  // check that the whole length was consumed.
  trailing.push_back(0);

  // Wraps the keycomp key so that its private-key calls are counted, for the check after the loop.
  kvkeys::TokenKey counted(static_cast<EVP_PKEY *>(otherKey->object));
  // Input that is no envelope gives 5042, while problems met inside an envelope share 5064, so a
  // caller cannot tell a bad padding from a key that does not unwrap. A key that does not fit the
  // certificate has its own code, 5060.
  static const struct {
    const char *name;
    int cert, key;  // 0 good, 1 keycomp, 2 counted keycomp key, 3 null, 4 wrong type
    const bytes *der;
    int32_t want;
  } kCases[] = {
      {"key-of-another-certificate", 0, 2, &env, 5060},
      {"not-a-recipient", 1, 1, &env, 5064},
      {"bad-padding", 0, 0, &padded, 5064},
      {"key-does-not-unwrap", 0, 0, &badKey, 5064},
      {"no-encrypted-content", 0, 0, &noContent, 5064},
      {"unknown-content-cipher", 0, 0, &unknownCipher, 5064},
      {"cbc-without-iv", 0, 0, &noIv, 5064},
      {"signed-data", 0, 0, &signedData, 5042},
      {"not-der", 0, 0, &r.data, 5042},
      {"bytes-after-the-envelope", 0, 0, &trailing, 5042},
      {"no-certificate", 3, 0, &env, 5005},
      {"certificate-of-another-type", 4, 0, &env, 5006},
      {"no-key", 0, 3, &env, 5005},
      {"key-of-another-type", 0, 4, &env, 5006},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    // Indexed by the case's cert and key numbers. Entry 4 crosses the two handles: a key where a
    // certificate belongs, and the reverse. No case uses certificate 2.
    XHandle *certs[] = {r.cert, otherCert, otherCert, nullptr, r.key};
    XHandle *keys[] = {r.key, otherKey, counted.priv, nullptr, r.cert};
    bytes content;
    EXPECT_EQ(c.want, open(certs[c.cert], keys[c.key], *c.der, &content));
    // A failure is reported through the return code alone; errors left in OpenSSL's thread-wide
    // queue would be picked up by later, unrelated calls.
    EXPECT_EQ(0u, ERR_peek_error());
  }
  // The mismatch is found before any decryption.
  EXPECT_EQ(0, kvkeys::TokenKey::calls().load());
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptPKCS7Decrypt(r.cert, r.key, env.data(),
                                              static_cast<uint32_t>(env.size()), 0, nullptr));
}

TEST(PKCS7Envelope, SelectorsAndArguments) {
  Recipient r;
  // 0x103 has low byte 3, so it is refused like 3 itself although 0x102 is accepted.
  for (uint32_t bad : {3u, 5u, 0x103u, 255u}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(envelope(r.cert, r.data, bad, XRC_BAD_ARG).empty());
  }
  envelope(nullptr, r.data, 0, XRC_BAD_ARG);
  envelope(r.key, r.data, 0, XRC_WRONG_TYPE);
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptPKCS7Encrypt(r.cert, nullptr, 4, 0, nullptr));
  XBlob out = {0, nullptr};
  // The call above also lacked an output blob; here null data with a length of 4 is the one thing
  // wrong.
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptPKCS7Encrypt(r.cert, nullptr, 4, 0, &out));
}

TEST(PKCS7Envelope, CallerBuffers) {
  Recipient r;
  bytes env = envelope(r.cert, r.data, 2);
  auto n = static_cast<uint32_t>(r.data.size());
  bytes buf(n + 8, 0xEE);
  // length is the capacity on the way in and the needed size on the way out. The buffer is really
  // n + 8 bytes, but the call is told 2999, one too few.
  XBlob out = {n - 1, buf.data()};
  EXPECT_EQ(XRC_BUFFER_TOO_SMALL, zmxCryptPKCS7Decrypt(r.cert, r.key, env.data(),
                                                       static_cast<uint32_t>(env.size()), 0, &out));
  EXPECT_EQ(n, out.length);
  EXPECT_EQ(0xEE, buf[0]);
  // Reuses the blob as the failed call left it: length is now 3000, an exact fit. The terminating
  // NUL of library-allocated output is therefore not demanded of a caller's buffer.
  EXPECT_EQ(XRC_OK, zmxCryptPKCS7Decrypt(r.cert, r.key, env.data(),
                                         static_cast<uint32_t>(env.size()), 0, &out));
  EXPECT_EQ(n, out.length);
  EXPECT_EQ(r.data, bytes(buf.begin(), buf.begin() + n));
  // Nothing may be written past the capacity given, not even a NUL.
  EXPECT_EQ(0xEE, buf[n]);

  // The envelope itself: the needed length, then exactly the DER.
  bytes der(8);
  XBlob small = {8, der.data()};
  EXPECT_EQ(XRC_BUFFER_TOO_SMALL, zmxCryptPKCS7Encrypt(r.cert, r.data.data(), n, 2, &small));
  // Content key and IV have fixed sizes, so two envelopes of the same data, cipher and certificate
  // are equally long even where their bytes differ. That is why the result is opened below and not
  // compared with env.
  EXPECT_EQ(env.size(), small.length);
  der.resize(small.length);
  // resize may move the storage, so the old blob's pointer cannot be used again.
  XBlob exact = {small.length, der.data()};
  EXPECT_EQ(XRC_OK, zmxCryptPKCS7Encrypt(r.cert, r.data.data(), n, 2, &exact));
  EXPECT_EQ(env.size(), exact.length);
  bytes content;
  EXPECT_EQ(XRC_OK, open(r.cert, r.key, der, &content));
  EXPECT_EQ(r.data, content);
}

// The counting method stands in for a token: the content key is unwrapped
// by it, once.
TEST(PKCS7Envelope, MethodBackedKeysOpenThroughTheirMethod) {
  Recipient r;
  kvkeys::TokenKey token(static_cast<EVP_PKEY *>(r.key->object));
  for (uint32_t selector : {0u, 2u, 4u}) {
    SCOPED_TRACE(selector);
    // The counter is shared by the rounds of this loop, so each round looks at the difference.
    int before = kvkeys::TokenKey::calls().load();
    bytes content;
    EXPECT_EQ(XRC_OK, open(r.cert, token.priv, envelope(r.cert, r.data, selector), &content));
    EXPECT_EQ(r.data, content);
    EXPECT_EQ(1, kvkeys::TokenKey::calls().load() - before);
  }
}

TEST(PKCS7Envelope, TextForms) {
  kvtest::TempDir t;
  Recipient r;
  // The text functions are given the key in the traditional RSA PEM form, so the chain's key file
  // is converted first.
  must_run("openssl rsa -in " + q(chain_file("good.key")) + " -traditional -out " +
           q(t.file("good.rsa")) + " 2>&1");
  must_run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + q(t.file("nku.key")) +
           " -subj /CN=nku -days 3 -out " + q(t.file("nku.pem")) + " 2>&1");
  std::string cert = chain_text("good.pem"), inter = chain_text("inter.pem");
  std::string key = kvtest::text_of(read_file(t.file("good.rsa")));
  std::string nku = kvtest::text_of(read_file(t.file("nku.pem")));
  const uint8_t *d = r.data.data();
  auto n = static_cast<uint32_t>(r.data.size());

  char *text = nullptr;
  // The mask 0x20 is the keyEncipherment bit; the certificate must allow it before anything is
  // encrypted.
  ASSERT_EQ(XRC_OK, zmxCryptPKCS7EncryptText(cert.c_str(), d, n, 2, 0x20, &text));
  std::string envText = text;
  zmxCryptFree(text);
  EXPECT_EQ(std::string::npos, envText.find("-----"));  // bare Base64
  uint8_t *content = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(XRC_OK, zmxCryptPKCS7DecryptText(cert.c_str(), key.c_str(), nullptr, envText.c_str(), 7,
                                             0x20, &content, &length));
  EXPECT_EQ(r.data, bytes(content, content + length));
  // Decrypted content goes back through the call that also takes its length, unlike the envelope
  // text above.
  zmxCryptFreeSecret(content, length);

  // keyEncipherment missing from the intermediate; no keyUsage passes.
  text = nullptr;
  EXPECT_EQ(XRC_KEY_USAGE, zmxCryptPKCS7EncryptText(inter.c_str(), d, n, 2, 0x20, &text));
  EXPECT_EQ(XRC_OK, zmxCryptPKCS7EncryptText(nku.c_str(), d, n, 2, 0x20, &text));
  zmxCryptFree(text);
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptPKCS7EncryptText(nullptr, d, n, 2, 0, &text));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptPKCS7EncryptText(cert.c_str(), d, n, 3, 0, &text));

  // Armour around the envelope is not Base64.
  XBlob der = {0, nullptr};
  ASSERT_EQ(XRC_OK, zmxCryptPEMDecode(envText.c_str(), static_cast<uint32_t>(envText.size()), &der,
                                      nullptr));
  XBlob armoured = {0, nullptr};
  // The same DER that was just accepted as bare Base64 gets PEM lines around it, so the armour is
  // all that differs.
  ASSERT_EQ(XRC_OK, zmxCryptPEMEncode(der.data, der.length, &armoured, "PKCS7"));
  zmxCryptFreeBlob(&der);
  // The address of a local and a length of 99 tell outputs left untouched apart from outputs set
  // to null and 0.
  uint8_t sentinel = 0;
  content = &sentinel;
  length = 99;
  EXPECT_EQ(XRC_BAD_BASE64, zmxCryptPKCS7DecryptText(cert.c_str(), key.c_str(), nullptr,
                                                     reinterpret_cast<char *>(armoured.data), 0, 0,
                                                     &content, &length));
  zmxCryptFreeBlob(&armoured);
  EXPECT_EQ(&sentinel, content);  // an early failure leaves the outputs alone
  EXPECT_EQ(99u, length);
  // This certificate does not fit the key either. Getting the usage code shows that the usage
  // check runs before the key match.
  EXPECT_EQ(XRC_KEY_USAGE, zmxCryptPKCS7DecryptText(inter.c_str(), key.c_str(), nullptr,
                                                    envText.c_str(), 0, 0x20, &content, &length));
  EXPECT_EQ(&sentinel, content);
  // A failed opening clears them.
  EXPECT_EQ(XRC_KEY_MISMATCH, zmxCryptPKCS7DecryptText(nku.c_str(), key.c_str(), nullptr,
                                                       envText.c_str(), 0, 0, &content, &length));
  EXPECT_EQ(nullptr, content);
  EXPECT_EQ(0u, length);
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptPKCS7DecryptText(cert.c_str(), key.c_str(), nullptr, nullptr, 0, 0,
                                                  &content, nullptr));
  // The length output is optional; the caller then has to know the size, as the release below
  // does.
  EXPECT_EQ(XRC_OK, zmxCryptPKCS7DecryptText(cert.c_str(), key.c_str(), nullptr, envText.c_str(), 0,
                                             0, &content, nullptr));
  zmxCryptFreeSecret(content, r.data.size());
}
