// Fuzz target for the symmetric Update and Final steps with crafted lengths,
// rooms and overlaps.
// The first byte chooses the key (algorithm, mode); then each step is a kind
// byte (a new message in either direction, an Update or a Final) and five
// more: input length (2), room choice, placement, a spare byte. Each step
// runs on the engine and on a plain library context with ample room; both
// must agree, the engine must write exactly what it promised and nothing
// past its room, and a refused step must leave the message as it was.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pki/cipher.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

using kvfuzz::check;
using kvfuzz::Input;

// The reference side: the library's context on the same key and IV.
struct Ref {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  bool open = false;
  ~Ref() { EVP_CIPHER_CTX_free(ctx); }
};

size_t pick_room(uint8_t how, size_t want, uint32_t block) {
  switch (how % 6) {
    case 0:
      return want;
    case 1:
      return want ? want - 1 : 0;
    case 2:
      return want + block;
    case 3:
      return want + 1;
    case 4:
      return 0;
    default:
      return how;  // anything
  }
}

// One Update on both sides; the output is placed after the input in one
// buffer at a shift chosen by place (overlapping it for small shifts).
void update(XHandle *k, Ref &ref, bool encrypt, Input &in, const XSymKey &sk) {
  size_t n = in.byte() | static_cast<size_t>(in.byte() & 0x0F) << 8;
  uint8_t how = in.byte(), place = in.byte();
  in.byte();
  size_t want = 0;
  check(zmx_sym_update_size(k, encrypt, n, &want) == XRC_OK);
  size_t room = pick_room(how, want, sk.block);
  bool shared = place & 1;
  size_t inAt = shared ? 64 : 0, outAt = shared ? (place >> 1) % 128 : 0;
  std::vector<uint8_t> a(inAt + n + (shared ? room + 128 : 0)), b(shared ? 0 : room);
  for (size_t i = 0; i < n; i++) a[inAt + i] = static_cast<uint8_t>(i * 31 + place);
  std::vector<uint8_t> src(a.begin() + inAt, a.begin() + inAt + n);
  uint8_t *out = shared ? a.data() + outAt : b.data();
  std::vector<uint8_t> before(out, out + room);

  uint32_t w = 0;
  xrc rc = zmx_sym_update(k, encrypt, a.data() + inAt, n, out, room, &w);
  if (want > room) {
    check(rc == XRC_BAD_ARG);
    check(room == 0 || memcmp(before.data(), out, room) == 0);
    return;  // the reference skips the step too
  }
  check(rc == XRC_OK && w == want);
  std::vector<uint8_t> r(n + 32);
  int rw = 0;
  check(EVP_CipherUpdate(ref.ctx, r.data(), &rw, src.data(), static_cast<int>(n)) == 1);
  check(static_cast<size_t>(rw) == w && (w == 0 || memcmp(r.data(), out, w) == 0));
}

void finish(XHandle *k, Ref &ref, bool encrypt, Input &in, const XSymKey &sk) {
  uint8_t how = in.byte();
  in.byte(), in.byte(), in.byte(), in.byte();
  size_t room = pick_room(how, sk.block, sk.block) % (2 * kSymMaxBlock);
  std::vector<uint8_t> out(room, 0xA5);
  uint32_t w = 0;
  xrc rc = zmx_sym_final(k, encrypt, out.data(), room, &w, 0);
  if (rc == XRC_BAD_ARG) {
    for (uint8_t c : out) check(c == 0xA5);
    return;  // too little room: the message is still open
  }
  uint8_t r[2 * kSymMaxBlock];
  int rw = 0;
  bool ok = EVP_CipherFinal_ex(ref.ctx, r, &rw) == 1;
  ref.open = false;
  check(ok == (rc == XRC_OK));
  if (ok) check(static_cast<size_t>(rw) == w && w <= room && (w == 0 || memcmp(r, out.data(), w) == 0));
}

}  // namespace

void fuzz_one(Input in) {
  uint8_t sel = in.byte();
  uint32_t alg = sel % 8, flags = (sel >> 3) & 0x30;
  if (alg == 3) return;
  if (alg != 4 && flags == 0x30) flags = 0;
  XHandle *k = nullptr;
  static const uint8_t kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  check(zmxCryptGenerateKey(alg, "fuzz", kSalt, 8, 1, flags, &k) == XRC_OK);
  const XSymKey &sk = *static_cast<const XSymKey *>(k->object);
  bool encrypt = true;
  Ref ref;
  while (in.n) {
    uint8_t kind = in.byte();
    if (!ref.open || kind % 8 == 0) {
      // A new message; bit 3 chooses the direction.
      encrypt = (kind >> 3) & 1;
      check(zmx_sym_init(k, encrypt, nullptr, 0, 0) == XRC_OK);
      check(EVP_CipherInit_ex(ref.ctx, sk.cipher, nullptr, sk.key, sk.iv, encrypt) == 1);
      ref.open = true;
      continue;
    }
    if (kind % 8 == 7) {
      finish(k, ref, encrypt, in, sk);
    } else {
      update(k, ref, encrypt, in, sk);
    }
  }
  zmxCryptFreeHandle(k);
}
