// Base64, PEM and hexadecimal codecs, cross-checked with `openssl base64`.
#include "pki/textcodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/testutil.h"

using kvtest::bytes;

namespace {

// Decodes a copy of text held in a buffer of exactly its size (no NUL), so
// that the sanitizer build sees any read past the length.
int32_t b64_decode(const std::string &text, bytes *out) {
  std::vector<char> exact(text.begin(), text.end());
  uint8_t *data = nullptr;
  int32_t n = 0;
  // An empty text goes in as a null pointer with length 0, so the "empty" case also shows that
  // this pair decodes to nothing.
  xrc rc = zmxCryptBase64Decode(exact.empty() ? nullptr : exact.data(),
                                static_cast<int32_t>(exact.size()), &data, &n);
  // Only success hands over a buffer to copy and free; after an error the caller's out keeps what
  // it held.
  if (rc == XRC_OK) {
    out->assign(data, data + n);
    zmxCryptFree(data);
  }
  return rc;
}

std::string b64_encode(const bytes &in) {
  uint8_t *data = nullptr;
  int32_t n = 0;
  EXPECT_EQ(XRC_OK, zmxCryptBase64Encode(in.data(), static_cast<int32_t>(in.size()), &data, &n));
  std::string s(reinterpret_cast<char *>(data), n);
  // The encoder puts a NUL after the text without counting it in n.
  EXPECT_EQ(0, data[n]);
  zmxCryptFree(data);
  return s;
}

int32_t pem_decode(const std::string &text, const char *labels, bytes *out) {
  std::vector<char> exact(text.begin(), text.end());
  XBlob b = {0, nullptr};
  xrc rc = zmxCryptPEMDecode(exact.empty() ? nullptr : exact.data(),
                             static_cast<uint32_t>(exact.size()), &b, labels);
  if (rc == XRC_OK) out->assign(b.data, b.data + b.length);
  // The blob is released whatever the result was, after the copy has been taken.
  zmxCryptFreeBlob(&b);
  return rc;
}

std::string pem_encode(const bytes &in, const char *label) {
  XBlob b = {0, nullptr};
  EXPECT_EQ(XRC_OK, zmxCryptPEMEncode(in.data(), static_cast<uint32_t>(in.size()), &b, label));
  std::string s(reinterpret_cast<char *>(b.data), b.length);
  EXPECT_EQ(0, b.data[b.length]);
  zmxCryptFreeBlob(&b);
  return s;
}

bytes pattern(size_t n) {
  bytes b(n);
  // 37 is odd, so the low eight bits run through all 256 byte values before they repeat: 11, 48,
  // 85 and so on, with i = 7 giving 270, kept as 14.
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i * 37 + 11);
  return b;
}

}  // namespace

TEST(Base64Codec, AgreesWithOpensslForLengths0To300) {
  kvtest::TempDir dir;
  // The range takes in each remainder modulo 3, hence each form of padding, and both sides of each
  // line end, which falls after every 48 bytes of input.
  for (size_t n = 0; n <= 300; n++) {
    SCOPED_TRACE(n);
    bytes in = pattern(n);
    kvtest::write_file(dir.file("in"), in);
    std::string want = kvtest::must_run("openssl base64 -in " + dir.file("in"));
    std::string got = b64_encode(in);
    // ASSERT rather than EXPECT: the first length that differs ends the test, and the trace names
    // it.
    ASSERT_EQ(want, got);
    bytes back;
    ASSERT_EQ(XRC_OK, b64_decode(want, &back));
    ASSERT_EQ(in, back);
  }
}

TEST(Base64Codec, LineSizes) {
  EXPECT_EQ("", b64_encode({}));
  // 48 bytes make 64 digits, one full line, and its LF is the 65th character.
  EXPECT_EQ(65u, b64_encode(pattern(48)).size());
  std::string s49 = b64_encode(pattern(49));
  ASSERT_EQ(70u, s49.size());
  EXPECT_EQ('\n', s49[64]);
  // The 49th byte opens a second line: 65 + 4 digits + LF = 70. Positions 65 and 66 hold its two
  // digits, so the padding starts at 67.
  EXPECT_EQ("==\n", s49.substr(67));
}

TEST(Base64Codec, DecodeCases) {
  static const struct {
    const char *name, *in;
    int32_t want;
    // Null where an error is expected, and then the output is not compared. A space is read as
    // '+', not skipped as CR and LF are: "QUJ RA==" is the quartets "QUJ+" and "RA==", while in
    // "QUJD RA==" the space makes a ninth character and leaves a lone '='.
    const char *bytes;
  } kCases[] = {
      {"empty", "", 0, ""},
      {"three", "QUJD", 0, "ABC"},
      {"crlf", "QUJD\r\nRA==", 0, "ABCD"},
      {"space-counts", "QUJD RA==", 5008, nullptr},
      {"plus", "QUJ+RA==", 0, "AB~D"},
      {"space-is-plus", "QUJ RA==", 0, "AB~D"},
      {"three-chars", "QQ=", 5008, nullptr},
      {"one-byte", "QQ==", 0, "A"},
      {"two-bytes", "QUI=", 0, "AB"},
      {"three-pads", "Q===", 5008, nullptr},
      {"pad-in-middle", "QQ==QUJD", 5008, nullptr},
      {"pad-then-data-line", "QUI=\nQUJD", 5008, nullptr},
      {"pad-run", "QQ======", 5008, nullptr},
      {"pad-run-after-data", "QUJDQQ==========", 5008, nullptr},
      {"pads-split-by-lf", "QQ=\n=", 0, "A"},
      {"lone-pad-quartet", "QUJD====", 5008, nullptr},
      {"bad-char", "QU*D", 5008, nullptr},
      {"high-byte", "QU\xc3\xa9", 5008, nullptr},
      {"unfinished", "QUJDR\n\n\n", 5008, nullptr},
      {"trailing-lf", "QUJD\n", 0, "ABC"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    bytes out;
    EXPECT_EQ(c.want, b64_decode(c.in, &out));
    if (c.bytes) {
      EXPECT_EQ(kvtest::bytes_of(c.bytes), out);
    }
  }
}

TEST(Base64Codec, NulEndsTheWalk) {
  const char text[] = "QUJD\0QUJD";  // 9 characters with the NUL
  // The explicit length keeps the inner NUL in the string. Decoding ends there with one whole
  // quartet, so the three characters after it do not count as an unfinished one.
  std::string t(text, 8);            // "QUJD\0QUJ": 8 characters
  bytes out;
  EXPECT_EQ(XRC_OK, b64_decode(t, &out));
  EXPECT_EQ(kvtest::bytes_of("ABC"), out);
}

TEST(Base64Codec, CallerBuffers) {
  uint8_t buf[8];
  // A non-null pointer makes the codec write into the caller's buffer, with n as its capacity on
  // entry and the size needed or used on return.
  uint8_t *p = buf;
  int32_t n = 3;
  // "QUJDRA==" needs 4 bytes.
  EXPECT_EQ(XRC_BUFFER_TOO_SMALL, zmxCryptBase64Decode("QUJDRA==", 8, &p, &n));
  // The size is exact, with the padding already taken off: two quartets could hold 6 bytes, less 2
  // for the pads.
  EXPECT_EQ(4, n);
  n = 4;
  EXPECT_EQ(XRC_OK, zmxCryptBase64Decode("QUJDRA==", 8, &p, &n));
  EXPECT_EQ(4, n);
  EXPECT_EQ(0, std::memcmp(buf, "ABCD", 4));

  char text[8];
  p = reinterpret_cast<uint8_t *>(text);
  n = 4;
  EXPECT_EQ(XRC_BUFFER_TOO_SMALL, zmxCryptBase64Encode(buf, 3, &p, &n));
  // Four digits and the LF. The NUL that b64_encode checks in an allocated result is not part of
  // the size, so 5 bytes are enough below.
  EXPECT_EQ(5, n);
  n = 5;
  EXPECT_EQ(XRC_OK, zmxCryptBase64Encode(buf, 3, &p, &n));
  EXPECT_EQ("QUJD\n", std::string(text, 5));
}

TEST(PemCodec, ArmourAgreesWithOpenssl) {
  kvtest::TempDir dir;
  kvtest::must_run("openssl req -x509 -newkey rsa:1024 -nodes -subj /CN=pem -keyout " +
                   dir.file("k") + " -out " + dir.file("c.pem") + " 2>/dev/null");
  kvtest::must_run("openssl x509 -in " + dir.file("c.pem") + " -outform DER -out " +
                   dir.file("c.der"));
  bytes der = kvtest::read_file(dir.file("c.der"));
  std::string pem = kvtest::text_of(kvtest::read_file(dir.file("c.pem")));
  EXPECT_EQ(pem, pem_encode(der, "CERTIFICATE"));
  bytes back;
  EXPECT_EQ(XRC_OK, pem_decode(pem, "CERTIFICATE;X509 CERTIFICATE", &back));
  EXPECT_EQ(der, back);
  // Blanks before the armour are skipped, and the matching label may stand anywhere in the list.
  EXPECT_EQ(XRC_OK, pem_decode("\n\n  " + pem, "X509 CERTIFICATE;CERTIFICATE", &back));
  EXPECT_EQ(der, back);
}

TEST(PemCodec, EncodeSizes) {
  EXPECT_EQ("-----BEGIN X-----\n-----END X-----\n", pem_encode({}, "X"));
  // A null or an empty label means no armour at all, just the Base64 lines.
  EXPECT_EQ("", pem_encode({}, nullptr));
  EXPECT_EQ("QUJD\n", pem_encode(kvtest::bytes_of("ABC"), ""));
  std::string full = pem_encode(pattern(49), "LBL");
  // 70 characters of Base64, the label twice, and 32 for the rest of the two armour lines: 17 for
  // BEGIN and 15 for END, each with its LF.
  EXPECT_EQ(70u + 2 * 3 + 32, full.size());

  XBlob b = {0, nullptr};
  uint8_t buf[64];
  b = {static_cast<uint32_t>(full.size() - 1), buf};
  EXPECT_EQ(XRC_BUFFER_TOO_SMALL, zmxCryptPEMEncode(pattern(49).data(), 49, &b, "LBL"));
  EXPECT_EQ(full.size(), b.length);
  // A buffer of just the reported size must do, with no room for a NUL.
  std::vector<uint8_t> exact(full.size());
  b = {static_cast<uint32_t>(exact.size()), exact.data()};
  EXPECT_EQ(XRC_OK, zmxCryptPEMEncode(pattern(49).data(), 49, &b, "LBL"));
  EXPECT_EQ(full, kvtest::text_of(exact));
  // 32 characters of armour and the one-letter label twice make 34.
  uint8_t armour[34];  // empty data: the armour alone fits exactly
  b = {sizeof(armour), armour};
  EXPECT_EQ(XRC_OK, zmxCryptPEMEncode(nullptr, 0, &b, "X"));
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptPEMEncode(nullptr, 0, nullptr, "X"));
}

TEST(PemCodec, DecodeCases) {
  const std::string body = "QUJD\n";
  const std::string cert = "-----BEGIN CERTIFICATE-----\n" + body + "-----END CERTIFICATE-----\n";
  const std::string label111(111, 'L');
  const std::string label110(110, 'L');
  const std::string long110 =
      "-----BEGIN " + label110 + "-----\n" + body + "-----END " + label110 + "-----\n";
  static const char *kList = "CERTIFICATE;X509 CERTIFICATE";
  const std::string list110 = "X;" + label110;
  // The overlong label makes the call fail although CERTIFICATE, the label of the text, is also in
  // the list. With 110 characters the label still works.
  const std::string list111 = "X;" + label111 + ";CERTIFICATE";
  // Not static, since the entries point into the local label strings, which must outlive the loop.
  const struct {
    const char *name;
    std::string in;
    const char *labels;
    // Armour whose label is not listed, or that comes without a list, gives 5008. A listed BEGIN
    // line whose END is absent, cut or different gives 5045.
    int32_t want;
  } kCases[] = {
      {"listed", cert, kList, 0},
      {"second-label", "-----BEGIN X509 CERTIFICATE-----\nQUJD\n-----END X509 CERTIFICATE-----",
       kList, 0},
      {"unlisted", "-----BEGIN TRUSTED CERTIFICATE-----\nQUJD\n-----END TRUSTED CERTIFICATE-----\n",
       kList, 5008},
      {"end-mismatch", "-----BEGIN CERTIFICATE-----\nQUJD\n-----END X509 CRL-----\n", kList, 5045},
      {"no-end", "-----BEGIN CERTIFICATE-----\nQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJD\n", kList,
       5045},
      {"end-cut", "-----BEGIN CERTIFICATE-----\nQUJDQUJDQUJDQUJD\n-----END CERTIFI", kList, 5045},
      {"no-body", "-----BEGIN CERTIFICATE-----" + std::string(30, '\n'), kList, 5045},
      {"bare-with-list", body, kList, 0},
      {"bare-no-list", "  " + body, nullptr, 0},
      {"armour-no-list", cert, nullptr, 5008},
      {"armour-empty-list", cert, "", 5008},
      {"trailing-semicolon", cert, "CERTIFICATE;", 0},
      {"label-110", long110, list110.c_str(), 0},
      {"label-111", cert, list111.c_str(), 5045},
      {"empty", "", kList, 0},
      {"blank", "   \n", kList, 0},
      {"too-short-for-label", "-----BEGIN CERTIFICATE-----", kList, 5008},
      // The length test counts leading blanks: the same empty armour is
      // Base64 (5008) on its own and an empty body after two blanks.
      {"bare-empty-armour", "-----BEGIN A----------END A-----", "A", 5008},
      {"blanks-then-empty-armour", "\n\n-----BEGIN A----------END A-----", "A", 0},
      {"headers",
       "-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\n\nQUJD\n"
       "-----END CERTIFICATE-----\n",
       kList, 5045},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    bytes out;
    EXPECT_EQ(c.want, pem_decode(c.in, c.labels, &out));
    // The empty and blank inputs succeed too but carry no data; each other successful input with
    // this body must give ABC.
    if (c.want == 0 && c.in.find("QUJD") != std::string::npos) {
      EXPECT_EQ(kvtest::bytes_of("ABC"), out);
    }
  }
}

TEST(PemCodec, NeverReadsPastLength) {
  // Every prefix of an armoured text, each in an exact-size buffer.
  std::string pem = pem_encode(pattern(100), "CERTIFICATE");
  // The cut passes through the BEGIN line, the body and the END line in turn; the whole text is
  // left out.
  for (size_t n = 0; n < pem.size(); n++) {
    bytes out;
    int32_t rc = pem_decode(pem.substr(0, n), "CERTIFICATE", &out);
    // Success is allowed because some prefixes are complete: the empty one, and the one lacking
    // just the last LF.
    EXPECT_TRUE(rc == 0 || rc == 5008 || rc == 5045) << n << " " << rc;
  }
}

TEST(PemCodec, DecodeIntoCallerBuffer) {
  uint8_t buf[3];
  XBlob b = {2, buf};
  EXPECT_EQ(XRC_BUFFER_TOO_SMALL, zmxCryptPEMDecode("QUJD", 4, &b, nullptr));
  // The failed call stores the needed size in the blob and leaves its data pointer alone, so the
  // same blob serves for the next call, now with capacity 3.
  EXPECT_EQ(3u, b.length);
  EXPECT_EQ(buf, b.data);
  EXPECT_EQ(XRC_OK, zmxCryptPEMDecode("QUJD", 4, &b, nullptr));
  EXPECT_EQ(0, std::memcmp(buf, "ABC", 3));
  b = {3, buf};
  EXPECT_EQ(XRC_BAD_BASE64, zmxCryptPEMDecode("QU*D", 4, &b, nullptr));
  EXPECT_EQ(3u, b.length);
  EXPECT_EQ(XRC_BAD_ARG, zmxCryptPEMDecode("QUJD", 4, nullptr, nullptr));
}

TEST(HexCodec, Decode) {
  uint8_t *p = nullptr;
  uint32_t n = 9;
  ASSERT_EQ(XRC_OK, zmxCryptHexDecode("0aFf", 4, &p, &n));
  EXPECT_EQ(2u, n);
  EXPECT_EQ(0x0A, p[0]);
  EXPECT_EQ(0xFF, p[1]);
  EXPECT_EQ(0, p[2]);
  zmxCryptFree(p);
  static const struct {
    const char *in;
    // Given apart from the text, so that a null text, a negative length and a NUL within the
    // counted digits can be tried.
    int32_t n;
  } kBad[] = {{"abc", 3}, {"0g", 2}, {nullptr, 0}, {"ab", -2}, {"a\0", 2}};
  for (const auto &c : kBad) {
    // Neither value is null or zero, so that clearing shows. The pointer is a mark and must never
    // be read or freed.
    p = reinterpret_cast<uint8_t *>(1);
    n = 7;
    EXPECT_EQ(XRC_BAD_HEX, zmxCryptHexDecode(c.in, c.n, &p, &n)) << c.n;
  }
  // p and n are set afresh for each entry, so these two checks see what the last one, with the NUL
  // as a digit, left behind.
  EXPECT_EQ(nullptr, p);  // cleared on a bad digit
  EXPECT_EQ(0u, n);
}

TEST(HexCodec, ToBytes) {
  uint8_t out[3] = {0, 0, 0};
  // An odd count is read as if a zero came first: "abc" becomes 0A BC. The result is the number of
  // bytes written, -1 when they do not fit and -2 for a bad digit.
  EXPECT_EQ(2, zmxCryptHexToBytes("abc", 3, out, 2));
  EXPECT_EQ(0x0A, out[0]);
  EXPECT_EQ(0xBC, out[1]);
  EXPECT_EQ(-1, zmxCryptHexToBytes("abc", 3, out, 1));
  EXPECT_EQ(3, zmxCryptHexToBytes("0102FF", 6, out, 3));
  EXPECT_EQ(0xFF, out[2]);
  EXPECT_EQ(-2, zmxCryptHexToBytes("01x2", 4, out, 3));
  EXPECT_EQ(0, zmxCryptHexToBytes("", 0, out, 0));
}
