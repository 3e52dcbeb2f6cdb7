// Helpers of the symmetric and wrapping tests: secret keys of known value
// written to the token, the token's multi-part cipher, and openssl enc as
// the oracle.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "token/objects_fixture.h"
#include "token/symmetric.h"
#include "token/writers.h"

namespace kvtest {

inline std::string hex(const bytes &b) {
  static const char *d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

inline bytes pattern(size_t n, uint8_t seed) {
  bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// A secret key's record with its own ID, value and IV bytes.
struct Key {
  bytes id, value, iv;
  XP11SecretValue v{};
  XP11ObjectRecord r;
  Key(uint32_t kind, const std::string &label, bytes key, uint8_t priv = 1, bytes ivBytes = {})
      : id(bytes_of(label)),
        value(std::move(key)),
        iv(std::move(ivBytes)),
        r(record_of(kind, label, priv)) {
    v.id = {id.data(), static_cast<uint32_t>(id.size())};
    v.value = {value.data(), static_cast<uint32_t>(value.size())};
    v.iv = {iv.empty() ? nullptr : iv.data(), static_cast<uint32_t>(iv.size())};
    r.value = &v;
  }
  Key(const Key &) = delete;
  // The same key by label again, with no handle.
  void forget() { r.handle = 0; }
};

// Writes the key with the layer's writer (DES kinds get odd parity in
// value), or an AES key (which the writers refuse) with C_CreateObject:
// extractable, not sensitive, for every use.
inline void place(TokenObjects &t, Key &k,
                  uint32_t flags = XP11_EXTRACTABLE | XP11_WRAP | XP11_UNWRAP) {
  if (k.r.kind != XP11_KIND_AES) {
    ASSERT_EQ(XRC_OK, OrreryP11WriteObject(&t.session, &k.r, flags));
    k.forget();
    return;
  }
  CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
  CK_KEY_TYPE type = CKK_AES;
  CK_BBOOL yes = CK_TRUE, no = CK_FALSE, priv = k.r.isPrivate;
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof(cls)},
                         {CKA_KEY_TYPE, &type, sizeof(type)},
                         {CKA_TOKEN, &yes, 1},
                         {CKA_PRIVATE, &priv, 1},
                         {CKA_LABEL, k.r.label, k.r.labelLength},
                         {CKA_VALUE, k.value.data(), k.value.size()},
                         {CKA_SENSITIVE, &no, 1},
                         {CKA_EXTRACTABLE, &yes, 1},
                         {CKA_ENCRYPT, &yes, 1},
                         {CKA_DECRYPT, &yes, 1},
                         {CKA_WRAP, &yes, 1},
                         {CKA_UNWRAP, &yes, 1}};
  CK_OBJECT_HANDLE h = 0;
  ASSERT_EQ(CKR_OK, t.session.functions->C_CreateObject(t.session.handle, tmpl, 12, &h));
}

// The token's cipher over in, in two Updates (split bytes, then the rest)
// and the Final, into buffers with room to spare.
inline xrc token_crypt(XP11SessionContext *s, bool encrypt, uint32_t mode, XP11ObjectRecord *key,
                       const bytes &in, bytes *out, size_t split = 5) {
  auto init = encrypt ? OrreryP11EncryptInit : OrreryP11DecryptInit;
  auto update = encrypt ? OrreryP11EncryptUpdate : OrreryP11DecryptUpdate;
  auto fin = encrypt ? OrreryP11EncryptFinal : OrreryP11DecryptFinal;
  TRY(init(s, mode, key));
  out->assign(in.size() + 64, 0);
  if (split > in.size()) split = in.size();
  uint32_t a = static_cast<uint32_t>(out->size());
  TRY(update(s, in.data(), static_cast<uint32_t>(split), out->data(), &a));
  uint32_t b = static_cast<uint32_t>(out->size() - a);
  TRY(update(s, in.data() + split, static_cast<uint32_t>(in.size() - split), out->data() + a, &b));
  uint32_t c = static_cast<uint32_t>(out->size() - a - b);
  TRY(fin(s, out->data() + a + b, &c));
  out->resize(a + b + c);
  return XRC_OK;
}

// openssl enc -K -iv over in (decrypt: -d), with the legacy provider when
// asked (single DES, RC4).
inline bytes openssl_enc(const TokenObjects &t, const std::string &cipher, const bytes &key,
                         const bytes &iv, bool pad, bool decrypt, const bytes &in, bool legacy) {
  write_file(t.file("enc.in"), in);
  std::string cmd = "openssl enc -" + cipher + (decrypt ? " -d" : "") + " -K " + hex(key) +
                    (iv.empty() ? "" : " -iv " + hex(iv)) + (pad ? "" : " -nopad") +
                    (legacy ? " -provider legacy -provider default" : "") + " -in '" +
                    t.file("enc.in") + "' -out '" + t.file("enc.out") + "'";
  must_run(cmd + " 2>&1");
  return read_file(t.file("enc.out"));
}

// The test module's last template of fn: type -> value (the first bytes of
// the value, little-endian) and type -> length.
struct kept_template {
  std::vector<unsigned long> types, lengths, values;
  explicit kept_template(const char *fn) {
    auto get = reinterpret_cast<long (*)(const char *, int, unsigned long *, unsigned long *,
                                         unsigned long *, long)>(
        dlsym(p11test_handle(), "p11test_template"));
    unsigned long t[64], l[64], v[64];
    long n = get ? get(fn, 0, t, l, v, 64) : -1;
    for (long i = 0; i < n; i++)
      types.push_back(t[i]), lengths.push_back(l[i]), values.push_back(v[i]);
  }
  bool has(unsigned long type) const { return at(type) >= 0; }
  unsigned long value(unsigned long type) const { return at(type) < 0 ? ~0UL : values[at(type)]; }
  long at(unsigned long type) const {
    for (size_t i = 0; i < types.size(); i++)
      if (types[i] == type) return static_cast<long>(i);
    return -1;
  }
};

}  // namespace kvtest
