// The token readers over a PKCS#11 module whose answers come from the input
// (the scripted module of p11_script_module.cc, loaded by path like any
// module): loading and the slot list, token and session information,
// logins, listings, and the readers of certificates, RSA keys (with one
// operation on the token), data objects, secret keys and vendor data, and
// the lookups the binding makes over them.
//
// First byte: bit 0 the multi-threaded load, bit 1 a user login, bit 2 the
// vendor login steps, bits 3-4 the current slot, bits 5-7 the kind of the
// filtered listing. The rest is the module's script (see p11_script.h);
// the readers look for the labels "cert", "pub", "priv", "data", "key",
// "rc4" and "vendor" (and "cert1", the signing certificate of the
// key-usage lookups), and the identifier 02 (certificate and key).
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "jni/glue/token_keys.h"
#include "jni/glue/token_secret.h"
#include "jni/glue/token_write.h"
#include "pki/certs.h"
#include "tests/fuzz/fuzz_util.h"
#include "tests/fuzz/p11_script.h"
#include "token/attributes.h"
#include "token/p11_module.h"
#include "token/p11_session.h"
#include "token/readers.h"

using kvfuzz::check;

namespace {

struct Module {
  std::string path;
  kvfuzz_p11_script_fn script = nullptr;
  Module() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) __builtin_trap();
    self[n] = 0;
    path = std::string(self, std::strrchr(self, '/') + 1) + KVFUZZ_P11_MODULE;
    // Held for the whole run, so that every load finds the same instance.
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib) script = reinterpret_cast<kvfuzz_p11_script_fn>(dlsym(lib, KVFUZZ_P11_SCRIPT));
    if (!script) __builtin_trap();
  }
};

const uint32_t kKinds[] = {XP11_KIND_DATA,        XP11_KIND_CERT, XP11_KIND_RSA_PUBLIC,
                           XP11_KIND_RSA_PRIVATE, XP11_KIND_DES,  XP11_KIND_DES3,
                           XP11_KIND_AES,         XP11_KIND_RC4};

bool known(uint32_t kind) {
  XP11KindInfo k;
  return xp11_kind_info(kind, &k);
}

// Reads every byte a reader handed out, so that a short buffer shows.
uint32_t touch(const uint8_t *p, uint32_t n) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; i++) sum += p[i];
  return sum;
}

void touch_pairs(const XP11ObjectRecord &r) {
  XP11KindInfo k;
  if (!r.value || !xp11_kind_info(r.kind, &k)) return;
  const auto *pairs = static_cast<const XP11Value *>(r.value);
  for (uint32_t i = 0; i < k.pairs; i++) {
    check(pairs[i].data || !pairs[i].length);
    if (pairs[i].data) (void)touch(pairs[i].data, pairs[i].length);
  }
}

XP11ObjectRecord record(const char *label, uint32_t kind, uint8_t priv) {
  XP11ObjectRecord r;
  std::memset(&r, 0, sizeof(r));
  std::strcpy(r.label, label);
  r.labelLength = static_cast<uint32_t>(std::strlen(label));
  r.kind = kind;
  r.isPrivate = priv;
  return r;
}

// A reader's outcome: values on success, nothing attached after a failure.
void after_read(xrc rc, XP11ObjectRecord *r) {
  if (rc == XRC_OK) {
    check(r->value != nullptr);
    touch_pairs(*r);
  } else {
    check(r->value == nullptr && r->handle == 0);
  }
  OrreryP11FreeObjectRecord(r);
}

void use_cert(XHandle *cert) {
  char *subject = nullptr;
  if (zmxCryptCertGetSubject(cert, 0, &subject) == XRC_OK) zmxCryptFree(subject);
  zmxCryptFreeHandle(cert);
}

// A token key: its size and components, and one operation on the token.
void use_key(XHandle *key) {
  const auto *ops = static_cast<const XKeyOps *>(key->ext);
  check(ops != nullptr);
  int32_t size = ops->size(key);
  XBlob n = {0, nullptr}, e = {0, nullptr};
  if (ops->modulus(key, &n) == XRC_OK) zmxCryptFreeBlob(&n);
  if (ops->exponent(key, &e) == XRC_OK) zmxCryptFreeBlob(&e);
  uint8_t data[512] = {1, 2, 3};
  uint32_t len = size > 0 && size <= 512 ? static_cast<uint32_t>(size) : 16;
  XBlob out = {0, nullptr};
  xrc rc = key->type == XH_PRIVATE_KEY ? ops->decrypt(key, data, 16, 0, &out)
                                       : ops->encrypt(key, data, 16, 0, &out);
  if (rc == XRC_OK) {
    check(out.length <= len || size <= 0 || size > 512);
    (void)touch(out.data, out.length);
    zmxCryptFreeBlob(&out);
  }
  if (key->type == XH_PRIVATE_KEY && ops->sign(key, data, 20, 0, &out) == XRC_OK) {
    (void)touch(out.data, out.length);
    zmxCryptFreeBlob(&out);
  }
  zmxCryptFreeHandle(key);
}

void check_list(XP11SessionContext *s, xrc rc, XP11ObjectRecord *list, uint32_t count) {
  if (rc != XRC_OK || !count) {
    check(list == nullptr && count == 0);
    return;
  }
  check(list && count <= kXP11MaxFound && OrreryP11ObjectListCount(list) == count);
  for (uint32_t i = 0; i < count; i++) {
    XP11ObjectRecord &r = list[i];
    check(r.labelLength <= kXP11MaxLabel && r.label[r.labelLength] == 0);
    check(r.kind == 0 || known(r.kind));
    check(!r.value || known(r.kind));
    touch_pairs(r);
    if (r.kind == XP11_KIND_RSA_PRIVATE && r.value) {
      // The binding's key from a listed record takes its kind record.
      XHandle *key = nullptr;
      if (zmxP11KeyFromObjectRecord(s, &r, &key) == XRC_OK) use_key(key);
      check(r.value == nullptr);
    }
  }
  check(OrreryP11FreeObjectList(list, count) == XRC_OK);
}

void listings(XP11SessionContext *s, uint32_t kind) {
  XP11ObjectRecord *list = nullptr;
  uint32_t count = 0;
  check_list(s, OrreryP11GetObjectList(s, nullptr, &list, &count), list, count);
  XP11ObjectRecord filter = record(kind == XP11_KIND_CERT ? "" : "key", kind, 0);
  list = nullptr;
  count = 0;
  check_list(s, OrreryP11GetObjectList(s, &filter, &list, &count), list, count);
  XHandle *h = nullptr;
  if (zmxP11GpkiGetCertificate(s, 0x80, &h) == XRC_OK) use_cert(h);
  h = nullptr;
  if (zmxP11GpkiGetPrivateKey(s, 0x20, &h) == XRC_OK) use_key(h);
}

// What the binding reads: certificates and keys by label and by CKA_ID.
void bound_readers(XP11SessionContext *s) {
  XHandle *h = nullptr;
  if (zmxP11GetCertificate(s, "cert", 0, &h) == XRC_OK) use_cert(h);
  h = nullptr;
  if (zmxP11GetCertificate(s, "02", XP11_BY_ID, &h) == XRC_OK) use_cert(h);
  h = nullptr;
  if (zmxP11GetPublicKey(s, "pub", &h) == XRC_OK) use_key(h);
  h = nullptr;
  if (zmxP11GetPrivateKey(s, "priv", 0, &h) == XRC_OK) use_key(h);
  h = nullptr;
  if (zmxP11GetPrivateKey(s, "02", XP11_BY_ID, &h) == XRC_OK) use_key(h);
  XBlob b = {0, nullptr};
  if (zmxP11ReadDataObject(s, "data", 0, &b) == XRC_OK) {
    (void)touch(b.data, b.length);
    zmxCryptFreeSecret(b.data, b.length + 1);
  }
  b = {0, nullptr};
  if (zmxP11ReadSymKeyObject(s, "key", XP11_KIND_AES, 0, &b) == XRC_OK) {
    (void)touch(b.data, b.length);
    zmxCryptFreeSecret(b.data, b.length + 1);
  }
}

// The token layer's own readers and lookups.
void token_readers(XP11SessionContext *s) {
  static const struct {
    const char *label;
    uint32_t kind;
    uint8_t priv;
  } kReads[] = {{"data", XP11_KIND_DATA, 0},      {"cert", XP11_KIND_CERT, 0},
                {"pub", XP11_KIND_RSA_PUBLIC, 0}, {"priv", XP11_KIND_RSA_PRIVATE, 1},
                {"key", XP11_KIND_DES3, 1},       {"key", XP11_KIND_AES, 0},
                {"rc4", XP11_KIND_RC4, 0}};
  for (const auto &c : kReads) {
    XP11ObjectRecord r = record(c.label, c.kind, c.priv);
    after_read(OrreryP11ReadObject(s, &r), &r);
  }
  XP11ObjectRecord r = record("key", XP11_KIND_AES, 0);
  after_read(OrreryP11ReadSecretKeyValue(s, &r), &r);
  uint8_t *data = nullptr;
  uint32_t length = 0;
  xrc rc = OrreryP11ReadVendorDataObject(s, "vendor", &data, &length);
  check(rc == XRC_OK ? length <= kXP11MaxVendorValue && (data != nullptr) == (length != 0)
                     : data == nullptr && length == 0);
  if (data) {
    (void)touch(data, length);
    zmxCryptFreeSecret(data, length);
  }
  r = record("cert", XP11_KIND_CERT, 0);
  // (A module may hand out handle 0 as found; the record then searches again.)
  (void)OrreryP11FindObject(s, &r);
  (void)OrreryP11ChangeObjectLabel(s, &r, "renamed");
  r = record("priv", XP11_KIND_RSA_PRIVATE, 1);
  (void)OrreryP11SetExtractable(s, &r, 1);
  r = record("data", XP11_KIND_DATA, 0);
  (void)OrreryP11DeleteObject(s, &r);
  uint8_t random[16];
  (void)OrreryP11GenerateRandom(s, random, sizeof(random));
}

void logins(XP11SessionContext *s, uint8_t sel) {
  uint8_t in = 0;
  xrc rc = OrreryP11IsLoggedIn(s, &in);
  check(in <= 1 && (rc == XRC_OK || in == 0));
  if (sel & 2) (void)OrreryP11Login(s, "1234");
  if (sel & 4) {
    uint32_t count = 0, other = 0;
    if (OrreryP11LoginBegin(s, &count, &other) == XRC_OK)
      for (uint32_t i = 0; i < count && i < 3; i++)
        if (OrreryP11LoginNext(s, "part", &count) != XRC_OK) break;
    (void)OrreryP11LoginEnd(s);
  }
}

}  // namespace

void fuzz_one(kvfuzz::Input in) {
  static Module module;
  uint8_t sel = in.byte();
  module.script(in.p, in.n);
  XP11ModuleContext ctx;
  xrc rc = sel & 1 ? OrreryP11LoadModuleMT(&ctx, module.path.c_str())
                   : OrreryP11LoadModule(&ctx, module.path.c_str(), nullptr);
  if (rc != XRC_OK) {
    check(!ctx.functions && !ctx.slotList && !ctx.slotCount && !ctx.lock);
    return;
  }
  check(ctx.functions && ctx.slotList && ctx.slotCount >= 1);
  (void)touch(reinterpret_cast<const uint8_t *>(ctx.slotList),
              static_cast<uint32_t>(ctx.slotCount * sizeof(CK_SLOT_ID)));
  uint32_t slot = (sel >> 3) & 3;
  check((OrreryP11SetCurrentSlot(&ctx, slot) == XRC_OK) == (slot < ctx.slotCount));
  CK_TOKEN_INFO info;
  (void)OrreryP11GetTokenInfo(&ctx, &info);
  XP11SessionContext s;
  std::memset(&s, 0, sizeof(s));
  if (OrreryP11OpenSession(&ctx, &s) == XRC_OK) {
    check(s.functions == ctx.functions);
    logins(&s, sel);
    listings(&s, kKinds[sel >> 5]);
    bound_readers(&s);
    token_readers(&s);
    (void)OrreryP11CloseSession(&s);
  } else {
    check(!s.functions);
  }
  (void)OrreryP11Final(&ctx);
  check(!ctx.functions && !ctx.slotList && !ctx.slotCount && !ctx.lock);
}
