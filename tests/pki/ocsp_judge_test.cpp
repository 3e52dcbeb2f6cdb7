// The verdict on answers without a network: our request answered by
// `openssl ocsp -reqin`, then the answer judged, altered and cut.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <algorithm>

#include "ocsp_fixture.h"
#include "pki/digest.h"

using namespace ocsptest;
using kvtest::bytes;

namespace {

// Checks verdicts on OCSP answers with no responder listening: one request with a fixed nonce is
// built for the good certificate and saved as DER, and the openssl tool signs an answer to that
// file. The answer's bytes then go to the judge with the same certificate id and nonce, untouched
// or altered, so one changed input explains one changed code. Other cases judge short hand-made
// envelopes or compare certificate ids directly. The certificates load while the fixture is
// constructed, before SetUp needs them for the request.
X509 *cert(const std::string &name) {
  BIO *b = BIO_new_file(file(name).c_str(), "r");
  X509 *x = b ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(b);
  EXPECT_NE(nullptr, x) << name;
  return x;
}

struct Judge : ::testing::Test {
  kvtest::TempDir tmp;
  X509 *issuer = cert("inter.pem"), *good = cert("good.pem"), *ocsp = cert("ocsp.pem");
  // Known, distinct bytes let a test find the echoed nonce by searching the DER for it.
  uint8_t nonce[kOcspNonceSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  OCSP_CERTID *id = nullptr;
  OCSP_REQUEST *req = nullptr;

  void SetUp() override {
    req = zmx_OCSP_build_request(issuer, good, zmx_hash_md(2), nonce, sizeof(nonce), &id);
    ASSERT_NE(nullptr, req);
    XBlob der = {0, nullptr};
    ASSERT_EQ(XRC_OK, zmx_OCSP_request_der(req, nullptr, nullptr, &der));
    kvtest::write_file(tmp.file("req.der"), bytes(der.data, der.data + der.length));
    zmxCryptFreeBlob(&der);
  }
  void TearDown() override {
    OCSP_REQUEST_free(req);
    for (X509 *x : {issuer, good, ocsp}) X509_free(x);
  }
  // The answer of the delegate's responder to our request.
  bytes answer(const std::string &flags = "") {
    kvtest::must_run("cd " + dir() + " && openssl ocsp -index inter.db/index.txt -CA inter.pem " +
                     "-rsigner ocsp.pem -rkey ocsp.key -reqin " + tmp.file("req.der") +
                     " -respout " + tmp.file("resp.der") + " " + flags + " 2>/dev/null");
    return kvtest::read_file(tmp.file("resp.der"));
  }
  // n replaces the nonce we claim to have sent and must point at kOcspNonceSize bytes, because the
  // length passed on is fixed.
  int32_t judge(const bytes &der, X509 *responder = nullptr, const uint8_t *n = nullptr) {
    XOcspQuery q = {issuer, responder, id, n ? n : nonce, sizeof(nonce)};
    return zmx_OCSP_judge(&q, der.data(), der.size());
  }
};

OCSP_BASICRESP *basic_of(const bytes &der) {
  const unsigned char *p = der.data();
  OCSP_RESPONSE *r = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(der.size()));
  // get1 returns a reference of its own, so the envelope can be freed here; the caller frees the
  // result, which is null when parsing fails.
  OCSP_BASICRESP *b = r ? OCSP_response_get1_basic(r) : nullptr;
  OCSP_RESPONSE_free(r);
  return b;
}

bytes hex(const char *h) {
  bytes b;
  for (; h[0] && h[1]; h += 2)
    b.push_back(static_cast<uint8_t>(std::stoi(std::string(h, 2), nullptr, 16)));
  return b;
}

}  // namespace

TEST_F(Judge, AnswerToOurRequestAltersAndCuts) {
  bytes der = answer();
  EXPECT_EQ(0, judge(der));
  EXPECT_EQ(0, judge(der, ocsp));
  uint8_t other[kOcspNonceSize] = {};
  EXPECT_EQ(5418, judge(der, nullptr, other));
  bytes longer = der;
  longer.push_back(0);
  // The DER must fill the buffer exactly: one byte too many is refused like one too few.
  EXPECT_EQ(5414, judge(longer));
  EXPECT_EQ(5414, judge(bytes(der.begin(), der.end() - 1)));
  // The echoed nonce changed: the signature no longer covers the data.
  bytes flipped = der;
  auto at = std::search(flipped.begin(), flipped.end(), nonce, nonce + sizeof(nonce));
  ASSERT_NE(flipped.end(), at);
  *at ^= 1;
  // One flipped bit leaves the DER lengths intact, so parsing succeeds; 5061 rather than 5418
  // shows that a bad signature is reported ahead of a wrong nonce.
  EXPECT_EQ(5061, judge(flipped));
}

TEST_F(Judge, ResponderIdsByNameAndByKey) {
  OCSP_BASICRESP *byName = basic_of(answer());
  OCSP_BASICRESP *byKey = basic_of(answer("-resp_key_id"));
  ASSERT_TRUE(byName && byKey);
  // A null nonce turns the comparison off: this answer echoes ours and still passes.
  EXPECT_EQ(0, zmx_OCSP_check_response(ocsp, byName, nullptr, 0));
  EXPECT_EQ(5417, zmx_OCSP_check_response(good, byName, nullptr, 0));
  EXPECT_EQ(0, zmx_OCSP_check_response(ocsp, byKey, nonce, sizeof(nonce)));
  EXPECT_EQ(5036, zmx_OCSP_check_response(good, byKey, nonce, sizeof(nonce)));
  OCSP_BASICRESP_free(byName);
  OCSP_BASICRESP_free(byKey);
}

TEST_F(Judge, ResponseEnvelopes) {
  static const struct {
    const char *name, *hex;
    int32_t want;
  } kCases[] = {
      {"successful without responseBytes", "30030a0100", 5412},
      {"another response type", "300e0a0100a009300706032a03040400", 5413},
      {"basic type, bytes not a basic response", "30150a0100a010300e06092b0601050507300101040100",
       5414},
      {"malformedRequest", "30030a0101", 5420},
      {"internalError", "30030a0102", 5421},
      {"sigRequired", "30030a0105", 5423},
      {"unauthorized", "30030a0106", 5424},
      {"status 7", "30030a0107", 5425},
      {"not DER", "3003", 5414},
      {"nothing", "", 5414},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    // For the last row data() may be null with size 0, so the judge has to take zero length
    // without reading.
    EXPECT_EQ(c.want, judge(hex(c.hex)));
  }
}

TEST_F(Judge, CertificateIdsCompareHashesAndSerial) {
  X509 *keycomp = cert("keycomp.pem");
  OCSP_CERTID *same =
      OCSP_cert_id_new(zmx_hash_md(2), X509_get_subject_name(issuer),
                       X509_get0_pubkey_bitstr(issuer), X509_get0_serialNumber(good));
  OCSP_CERTID *serial =
      OCSP_cert_id_new(zmx_hash_md(2), X509_get_subject_name(issuer),
                       X509_get0_pubkey_bitstr(issuer), X509_get0_serialNumber(keycomp));
  // Same name, key and serial under another digest: the ids differ although they mean the same
  // certificate.
  OCSP_CERTID *sha256 =
      OCSP_cert_id_new(EVP_sha256(), X509_get_subject_name(issuer), X509_get0_pubkey_bitstr(issuer),
                       X509_get0_serialNumber(good));
  EXPECT_EQ(0, zmx_OCSP_id_cmp(id, same));
  EXPECT_NE(0, zmx_OCSP_id_cmp(id, serial));
  EXPECT_NE(0, zmx_OCSP_id_cmp(id, sha256));
  for (OCSP_CERTID *c : {same, serial, sha256}) OCSP_CERTID_free(c);
  X509_free(keycomp);
}
