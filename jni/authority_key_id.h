// The Object[] argument of the authority-key-identifier setters: element 0
// a byte[] key identifier, element 1 the issuer as general-name text,
// element 2 the serial as hexadecimal text; each optional. An element of
// another class fails the argument (bad), or, with mismatchAbsent, counts as
// absent.
#pragma once
#include "jni/frame.h"
#include "pki/certs.h"

struct jakid {
  jframe &f;
  jbyteArray key = nullptr;
  jbyte *keyp = nullptr;
  XBlob blob = {0, nullptr};
  jstring issuer = nullptr, serial = nullptr;
  jutf8 issuer8;  // general-name text, as standard UTF-8
  const char *serialp = nullptr;
  XAuthorityKeyIdValue value = {nullptr, nullptr, nullptr};
  bool bad = false;  // an element of the wrong class, or a pin failed
  bool mismatchAbsent = false;

  jakid(jframe &fr, jobjectArray parts, bool mismatchIsAbsent = false);
  ~jakid();
  jakid(const jakid &) = delete;
  jakid &operator=(const jakid &) = delete;

 private:
  bool take(jobjectArray parts);
  bool classes_match();
  bool pin();
};
