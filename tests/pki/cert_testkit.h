// Certificate fixtures: certificates made by the openssl command line, read
// into library objects and engine handles, and written back for openssl.
// Include it first: the key fixtures it builds on use deprecated RSA calls.
#pragma once
#include "keys_testkit.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <string>

#include "common/testutil.h"
#include "pki/xhandle.h"

namespace kvcert {

using kvtest::bytes;

// A self-signed certificate made by `openssl req -x509` with its key in
// dir/<name>.pem and the DER in dir/<name>.der. dn: lines of the request
// configuration's name section ("x.1.2.3.4 = v" for a bare identifier).
inline bytes openssl_cert(const kvtest::TempDir &dir, const std::string &name,
                          const std::string &dn, const std::string &extra = "") {
  std::string key = dir.file(name + ".pem"), der = dir.file(name + ".der");
  std::string cnf = dir.file(name + ".cnf");
  kvtest::write_file(cnf, "[req]\ndistinguished_name=dn\nprompt=no\nutf8=yes\n"
                          "string_mask=utf8only\n[dn]\n" + dn + "\n");
  kvtest::must_run("openssl req -x509 -config " + cnf + " -newkey rsa:2048 -nodes -keyout " + key +
                   " -days 30 -outform DER -out " + der + " " + extra + " 2>&1");
  return kvtest::read_file(der);
}

inline X509 *x509_of(const bytes &der) {
  const unsigned char *p = der.data();
  return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

inline XHandle *cert_handle(const bytes &der) {
  XHandle *h = nullptr;
  EXPECT_EQ(XRC_OK, zmxCryptDecodeObject(&h, XH_CERT, der.data(), static_cast<uint32_t>(der.size()),
                                         0, nullptr));
  return h;
}

template <class T, class F> bytes der_of(T *obj, F i2d) {
  unsigned char *p = nullptr;
  int n = i2d(obj, &p);
  bytes b(p, p + (n > 0 ? n : 0));
  OPENSSL_free(p);
  return b;
}

inline bytes cert_der(XHandle *h) { return der_of(static_cast<X509 *>(h->object), i2d_X509); }

// Writes the certificate as DER to path and returns `openssl x509 -text`.
inline std::string openssl_text(XHandle *h, const std::string &path) {
  kvtest::write_file(path, cert_der(h));
  return kvtest::must_run("openssl x509 -inform DER -in " + path + " -noout -text 2>&1");
}

// Text of an engine text result, freed.
inline std::string take_text(char *t) {
  std::string s = t ? t : "";
  zmxCryptFree(t);
  return s;
}

}  // namespace kvcert
