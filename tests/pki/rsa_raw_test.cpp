// Raw RSA, components, public-key makers and key matching, against the
// openssl command line.
#define OPENSSL_SUPPRESS_DEPRECATED  // the test token key is an RSA_METHOD
#include <gtest/gtest.h>

#include <sstream>

#include "keys_testkit.h"
#include "pki/digest.h"

using namespace kvkeys;
using kvtest::must_run;
using kvtest::read_file;
using kvtest::write_file;

namespace {

// Members are built in the order they are declared and kp writes its files into dir, so dir has to
// stay first. Every test gets a new 2048-bit key, whose operations give 256-byte results.
struct Keys : ::testing::Test {
  kvtest::TempDir dir;
  KeyPair kp{dir, "a", 2048};
  std::string f(const char *n) { return dir.file(n); }
};

// Copies the blob and frees it, so it is only for output that the engine allocated, never for a
// blob that points to a local array. Tests pass the same blob to the engine again afterwards,
// which needs the free to leave its data null.
bytes blob_bytes(XBlob &b) {
  bytes v(b.data, b.data + b.length);
  zmxCryptFreeBlob(&b);
  return v;
}

}  // namespace

TEST_F(Keys, PrivateEncryptIsPkeyutlSignOfRawInput) {
  // The input is 20 bytes, which pkeyutl pads and signs as they are, without a digest header. This
  // padding has no random part, so the two signatures can be compared byte for byte.
  bytes data = kvtest::bytes_of("twenty bytes or so..");
  write_file(f("in"), data);
  must_run("openssl pkeyutl -sign -inkey " + kp.pem + " -in " + f("in") + " -out " + f("sig"));
  XBlob out = {0, nullptr};
  // The fourth argument is 99 here and 0 in the other calls, and the result must still equal
  // openssl's.
  ASSERT_EQ(XRC_OK, zmCryptPrivateEncrypt(kp.priv, data.data(), static_cast<uint32_t>(data.size()),
                                          99, &out));
  bytes sig = blob_bytes(out);
  EXPECT_EQ(hex(read_file(f("sig"))), hex(sig));

  ASSERT_EQ(XRC_OK,
            zmCryptPublicDecrypt(kp.pubh, sig.data(), static_cast<uint32_t>(sig.size()), 0, &out));
  EXPECT_EQ(hex(data), hex(blob_bytes(out)));
}

TEST_F(Keys, EncryptionInteroperatesWithPkeyutl) {
  bytes secret = kvtest::bytes_of("session key material");
  write_file(f("pt"), secret);
  // Encryption padding is random, so two ciphertexts of one text differ. Each side therefore
  // decrypts what the other made, and the plaintexts are compared.
  must_run("openssl pkeyutl -encrypt -pubin -inkey " + kp.pub + " -in " + f("pt") + " -out " +
           f("ct"));
  bytes ct = read_file(f("ct"));
  XBlob out = {0, nullptr};
  ASSERT_EQ(XRC_OK,
            zmCryptPrivateDecrypt(kp.priv, ct.data(), static_cast<uint32_t>(ct.size()), 0, &out));
  EXPECT_EQ(hex(secret), hex(blob_bytes(out)));

  ASSERT_EQ(XRC_OK, zmCryptPublicEncrypt(kp.pubh, secret.data(),
                                         static_cast<uint32_t>(secret.size()), 0, &out));
  // The ciphertext is as long as the modulus, 2048 / 8 = 256 bytes, however short the secret is.
  EXPECT_EQ(256u, out.length);
  write_file(f("ct2"), blob_bytes(out));
  EXPECT_EQ(kvtest::text_of(secret),
            must_run("openssl pkeyutl -decrypt -inkey " + kp.pem + " -in " + f("ct2")));
}

TEST_F(Keys, OutputBufferRules) {
  bytes secret = kvtest::bytes_of("0123456789");
  XBlob ct = {0, nullptr};
  ASSERT_EQ(XRC_OK, zmCryptPublicEncrypt(kp.pubh, secret.data(), 10, 0, &ct));
  bytes c = blob_bytes(ct);

  uint8_t small[9];
  // A blob with data set means that the caller supplies the buffer, and length gives its size. The
  // 10-byte plaintext doesn't fit into 9, so the call fails and puts 10 into length for a second
  // try.
  XBlob out = {sizeof(small), small};
  EXPECT_EQ(XRC_BUFFER_TOO_SMALL, zmCryptPrivateDecrypt(kp.priv, c.data(), 256, 0, &out));
  EXPECT_EQ(10u, out.length);  // the plaintext length
  uint8_t fits[10];
  // A buffer of exactly the plaintext's size is enough; no spare room for the padding is needed.
  XBlob exact = {sizeof(fits), fits};
  ASSERT_EQ(XRC_OK, zmCryptPrivateDecrypt(kp.priv, c.data(), 256, 0, &exact));
  EXPECT_EQ(hex(secret), hex(exact));

  // One byte less than the 256-byte signature. This operation reports the needed size in the same
  // way.
  uint8_t sig[255];
  XBlob s = {sizeof(sig), sig};
  EXPECT_EQ(XRC_BUFFER_TOO_SMALL, zmCryptPrivateEncrypt(kp.priv, secret.data(), 10, 0, &s));
  EXPECT_EQ(256u, s.length);
}

TEST_F(Keys, RawRsaErrors) {
  // DSA keys are generated from a parameter file, hence the two commands. The key is a valid
  // private key that is not RSA, so it passes the handle type check and fails later with
  // XRC_BAD_KEY.
  kvtest::must_run(
      "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out " + f("p") +
      " 2>&1 && openssl genpkey -paramfile " + f("p") + " -out " + f("dsa") + " 2>&1");
  Handle dsa(wrap_private(read_private_pem(f("dsa"))));
  XHandle *digest = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptDigestInit(&digest, 4));
  Handle dig(digest);
  // The first byte is 1 and the rest are zero. Read as a 256-byte number this is 2^2040, below any
  // 2048-bit modulus, so the last two rows are not refused for their size or range.
  uint8_t in[256] = {1};
  XBlob out = {0, nullptr};
  // The four operations share one signature, so a row can name the function to call. PKCS#1 v1.5
  // padding takes at least 11 bytes, which leaves 256 - 11 = 245 for data: 246 is the first length
  // that fails.
  struct {
    const char *name;
    xrc (*fn)(XHandle *, const uint8_t *, uint32_t, uint32_t, XBlob *);
    XHandle *key;
    uint32_t len;
    XBlob *out;
    xrc want;
  } cases[] = {
      {"null key", zmCryptPrivateEncrypt, nullptr, 10, &out, XRC_BAD_ARG},
      {"null out", zmCryptPrivateEncrypt, kp.priv, 10, nullptr, XRC_BAD_ARG},
      {"public key, private op", zmCryptPrivateEncrypt, kp.pubh, 10, &out, XRC_WRONG_TYPE},
      {"private key, public op", zmCryptPublicEncrypt, kp.priv, 10, &out, XRC_WRONG_TYPE},
      {"digest handle", zmCryptPublicDecrypt, dig, 10, &out, XRC_WRONG_TYPE},
      {"dsa key", zmCryptPrivateEncrypt, dsa, 10, &out, XRC_BAD_KEY},
      {"too long to pad", zmCryptPublicEncrypt, kp.pubh, 256, &out, XRC_ENCRYPT_FAILED},
      {"too long to sign", zmCryptPrivateEncrypt, kp.priv, 246, &out, XRC_ENCRYPT_FAILED},
      {"not a ciphertext", zmCryptPrivateDecrypt, kp.priv, 256, &out, XRC_DECRYPT_FAILED},
      {"not a signature", zmCryptPublicDecrypt, kp.pubh, 256, &out, XRC_DECRYPT_FAILED},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, c.fn(c.key, in, c.len, 0, c.out));
    // No failure may leave an allocated buffer behind; the row with a null output doesn't touch
    // out at all.
    EXPECT_EQ(nullptr, out.data);
  }
}

TEST_F(Keys, ComponentsMatchOpensslText) {
  // `openssl rsa -text` prints every component in hex, colon-separated.
  std::string text = must_run("openssl rsa -in " + kp.pem + " -text -noout 2>/dev/null");
  // The pattern is a line end, the name, a colon and a line end, so it is name.size() + 3 long: 9
  // characters for "prime1". The leading line end keeps a name from matching in the middle of a
  // line.
  auto field = [&](const std::string &name) {
    // The value's lines follow the "name:" line, indented.
    std::istringstream in(text.substr(text.find("\n" + name + ":\n") + name.size() + 3));
    // Reading stops at the first line that isn't indented, which is the next component's name.
    // openssl puts 00 before a number whose top bit is set and the engine does not, so leading 00
    // pairs are dropped, down to one byte at the least.
    std::string line, h;
    while (std::getline(in, line) && !line.empty() && line[0] == ' ')
      for (char ch : line)
        if (isxdigit(static_cast<unsigned char>(ch))) h += ch;
    while (h.size() > 2 && h.compare(0, 2, "00") == 0) h.erase(0, 2);
    return h;
  };
  // The names are those openssl prints. The public exponent is missing because openssl writes its
  // value on the same line as the name, where field() would not find it.
  struct {
    const char *name;
    xrc (*fn)(XHandle *, XBlob *);
  } cases[] = {
      {"modulus", zmCryptRSAGetModulus},         {"privateExponent", zmCryptRSAGetPrivateExponent},
      {"prime1", zmCryptRSAGetPrime1},           {"prime2", zmCryptRSAGetPrime2},
      {"exponent1", zmCryptRSAGetExponent1},     {"exponent2", zmCryptRSAGetExponent2},
      {"coefficient", zmCryptRSAGetCoefficient},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    XBlob out = {0, nullptr};
    ASSERT_EQ(XRC_OK, c.fn(kp.priv, &out));
    EXPECT_EQ(field(c.name), hex(blob_bytes(out)));
  }
  XBlob e = {0, nullptr};
  ASSERT_EQ(XRC_OK, zmCryptRSAGetPublicExponent(kp.pubh, &e));
  // 65537 is 0x010001, so the exponent comes out as three bytes, most significant first.
  EXPECT_EQ("010001", hex(blob_bytes(e)));
  XBlob n = {0, nullptr};
  ASSERT_EQ(XRC_OK, zmCryptRSAGetModulus(kp.pubh, &n));
  EXPECT_EQ(field("modulus"), hex(blob_bytes(n)));
}

TEST_F(Keys, ComponentErrors) {
  uint8_t small[255];
  XBlob out = {sizeof(small), small};
  EXPECT_EQ(XRC_BUFFER_TOO_SMALL, zmCryptRSAGetModulus(kp.priv, &out));
  EXPECT_EQ(255u, out.length);  // unchanged: these getters do not report the size

  XBlob none = {0, nullptr};
  EXPECT_EQ(XRC_BAD_KEY, zmCryptRSAGetPrivateExponent(kp.pubh, &none));  // a public key has no d
  EXPECT_EQ(XRC_BAD_KEY, zmCryptRSAGetPrime1(kp.pubh, &none));
  // The token key gives out its modulus but not its private parts, so the getters must treat it
  // like a public key there, although its handle is a private one.
  TokenKey token(kp.pkey());
  EXPECT_EQ(XRC_BAD_KEY, zmCryptRSAGetCoefficient(token.priv, &none));
  // This is the one call that fills the blob, so it is freed before the error cases; the check at
  // the end needs its data to be null again.
  EXPECT_EQ(XRC_OK, zmCryptRSAGetModulus(token.priv, &none));
  zmxCryptFreeBlob(&none);

  XHandle *digest = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptDigestInit(&digest, 4));
  Handle dig(digest);
  EXPECT_EQ(XRC_WRONG_TYPE, zmCryptRSAGetModulus(dig, &none));
  EXPECT_EQ(XRC_BAD_ARG, zmCryptRSAGetModulus(nullptr, &none));
  EXPECT_EQ(XRC_BAD_ARG, zmCryptRSAGetModulus(kp.priv, nullptr));
  EXPECT_EQ(nullptr, none.data);
}

TEST_F(Keys, PublicKeyFromComponentsVerifiesOpensslSignatures) {
  XBlob n = {0, nullptr}, e = {0, nullptr};
  ASSERT_EQ(XRC_OK, zmCryptRSAGetModulus(kp.priv, &n));
  ASSERT_EQ(XRC_OK, zmCryptRSAGetPublicExponent(kp.priv, &e));
  XHandle *h = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptCreateRSAPublicKey(n.data, n.length, e.data, e.length, 7, &h));
  Handle made(h);
  EXPECT_EQ(XH_PUBLIC_KEY, made->type);
  // A key made from components must carry the same two tables as the engine's other public keys,
  // not just the right type.
  EXPECT_EQ(zmCryptGetPublicKeyOps(), made->ext);
  EXPECT_EQ(zmCryptGetPublicKeyMethods(), made->methods);

  write_file(f("m"), kvtest::bytes_of("message"));
  must_run("openssl dgst -sha256 -sign " + kp.pem + " -out " + f("s") + " " + f("m"));
  bytes sig = read_file(f("s"));
  // 256 is the signature's length and 7 that of "message". The 4 selects SHA-256, matching the
  // openssl command above.
  EXPECT_EQ(XRC_OK,
            zmxCryptPureVerify(made, sig.data(), 256, reinterpret_cast<const uint8_t *>("message"),
                               7, 4 | 0x10000));
  EXPECT_EQ(XRC_OK, zmx_check_public_key(kp.priv, static_cast<EVP_PKEY *>(made->object)));

  XHandle *none = nullptr;
  // The modulus, the exponent and the output are left out one at a time, and none of these calls
  // may set the handle.
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCreateRSAPublicKey(nullptr, 0, e.data, e.length, 0, &none));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptCreateRSAPublicKey(n.data, n.length, nullptr, 0, 0, &none));
  EXPECT_EQ(XRC_BAD_ARG,
            zmxCryptCreateRSAPublicKey(n.data, n.length, e.data, e.length, 0, nullptr));
  EXPECT_EQ(nullptr, none);
  zmxCryptFreeBlob(&n);
  zmxCryptFreeBlob(&e);
}

TEST_F(Keys, PublicKeyOfATokenKeyStaysOffTheToken) {
  TokenKey token(kp.pkey());
  XBlob sig = {0, nullptr};
  ASSERT_EQ(XRC_OK, zmxCryptPureSign(token.priv, reinterpret_cast<const uint8_t *>("m"), 1,
                                     4 | 0x10000, &sig));
  // The exact count needs the counter to stand at 0 before this one signature. It is the base for
  // the check below, where it must still be 1.
  EXPECT_EQ(1, TokenKey::calls().load());
  XHandle *h = nullptr;
  ASSERT_EQ(XRC_OK, zmxCryptPrivateKeyGetPublicKey(token.priv, &h));
  Handle pub(h);
  EXPECT_EQ(XRC_OK, zmxCryptPureVerify(pub, sig.data, sig.length,
                                       reinterpret_cast<const uint8_t *>("m"), 1, 4 | 0x10000));
  // A copy of the signature, so that the raw operation works on the same bytes that the
  // verification read.
  bytes b(sig.data, sig.data + sig.length);
  XBlob pt = {0, nullptr};
  // What is recovered isn't compared; the point is that the call succeeds without using the token.
  EXPECT_EQ(XRC_OK, zmCryptPublicDecrypt(pub, b.data(), 256, 0, &pt));
  zmxCryptFreeBlob(&pt);
  EXPECT_EQ(1, TokenKey::calls().load());  // no token call for public-key work
  zmxCryptFreeBlob(&sig);

  EXPECT_EQ(XRC_WRONG_TYPE, zmxCryptPrivateKeyGetPublicKey(kp.pubh, &h));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptPrivateKeyGetPublicKey(kp.priv, nullptr));
}

TEST_F(Keys, KeyMatch) {
  // The second key is shorter as well as different. Its own name keeps its files apart from those
  // of "a" in the shared directory.
  KeyPair other(dir, "b", 1024);
  // Borrowed from kp.pubh, which goes on owning it, so it isn't freed here.
  EVP_PKEY *mine = static_cast<EVP_PKEY *>(kp.pubh->object);
  EXPECT_EQ(XRC_OK, zmx_check_public_key(kp.priv, mine));
  EXPECT_EQ(XRC_OK, zmx_check_public_key(kp.pubh, mine));
  EXPECT_EQ(XRC_KEY_MISMATCH, zmx_check_public_key(other.priv, mine));
  TokenKey token(kp.pkey());
  // The token can't show its private parts, so this match has to come from the public ones.
  EXPECT_EQ(XRC_OK, zmx_check_public_key(token.priv, mine));
  EXPECT_EQ(XRC_BAD_ARG, zmx_check_public_key(kp.priv, nullptr));
  XHandle *digest = nullptr;
  // A digest handle is a valid handle but no key, so it must be refused by its type.
  ASSERT_EQ(XRC_OK, zmxCryptDigestInit(&digest, 4));
  Handle dig(digest);
  EXPECT_EQ(XRC_WRONG_TYPE, zmx_check_public_key(dig, mine));
}
