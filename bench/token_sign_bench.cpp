// Benchmark (not a test): SHA-256 signing with a SoftHSM2 RSA-2048 key
// through the token RSA method (EVP_DigestSign on a token-bound key) against
// the same work done by hand (SHA-256, DigestInfo, C_SignInit + C_Sign on the
// same key). The two take turns in short rounds (A B, B A, ...); prints the
// median ratio method/direct of the rounds and its spread (1.0: no overhead),
// and a ROW line for scripts/bench.sh.
//   token_sign_bench [rounds, default 20] [seconds per side per round, default 0.1]
// Needs softhsm2-util, pkcs11-tool and openssl on PATH.
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "token/readers.h"
#include "token/rsa_method.h"

namespace {

using clock_type = std::chrono::steady_clock;

const char *kModule = "/usr/lib/softhsm/libsofthsm2.so";

bool sh(const std::string &cmd) { return system(cmd.c_str()) == 0; }

// A token in a temporary folder with one RSA-2048 key labelled "bench".
bool make_token(std::string *dir) {
  char tmpl[] = "/tmp/kvbench.XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  *dir = tmpl;
  std::string conf = *dir + "/softhsm2.conf";
  FILE *f = fopen(conf.c_str(), "w");
  if (!f) return false;
  fprintf(f, "directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n",
          dir->c_str());
  fclose(f);
  setenv("SOFTHSM2_CONF", conf.c_str(), 1);
  std::string d = "'" + *dir + "'";
  return sh("softhsm2-util --init-token --free --label bench --so-pin 12345678 --pin 123456 "
            ">/dev/null") &&
         sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + d +
            "/k.pem 2>/dev/null") &&
         sh("openssl rsa -in " + d + "/k.pem -outform DER -out " + d + "/k.der 2>/dev/null") &&
         sh("openssl rsa -in " + d + "/k.pem -pubout -outform DER -out " + d +
            "/p.der 2>/dev/null") &&
         sh("pkcs11-tool --module " + std::string(kModule) +
            " --token-label bench --login --pin 123456 --write-object " + d +
            "/k.der --type privkey --label bench --id 01 >/dev/null 2>&1") &&
         sh("pkcs11-tool --module " + std::string(kModule) +
            " --token-label bench --login --pin 123456 --write-object " + d +
            "/p.der --type pubkey --label bench --id 01 >/dev/null 2>&1");
}

bool open_token(XP11ModuleContext *m, XP11SessionContext *s) {
  if (OrreryP11Init(m, kModule) != XRC_OK) return false;
  // The initialised token comes first; SoftHSM2 adds an empty slot after it.
  return OrreryP11OpenSession(m, s) == XRC_OK && OrreryP11Login(s, "123456") == XRC_OK;
}

const unsigned char kSha256Prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                       0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

bool sign_method(EVP_PKEY *pkey, const unsigned char *msg, size_t n) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  unsigned char sig[512];
  size_t len = sizeof(sig);
  bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, pkey) == 1 &&
            EVP_DigestSign(ctx, sig, &len, msg, n) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

bool sign_direct(XP11SessionContext *s, CK_OBJECT_HANDLE key, const unsigned char *msg, size_t n) {
  unsigned char info[sizeof(kSha256Prefix) + 32];
  memcpy(info, kSha256Prefix, sizeof(kSha256Prefix));
  SHA256(msg, n, info + sizeof(kSha256Prefix));
  CK_MECHANISM mech = {CKM_RSA_PKCS, nullptr, 0};
  unsigned char sig[512];
  CK_ULONG len = sizeof(sig);
  return s->functions->C_SignInit(s->handle, &mech, key) == CKR_OK &&
         s->functions->C_Sign(s->handle, info, sizeof(info), sig, &len) == CKR_OK;
}

// Signatures per second of fn over about secs seconds.
template <class F>
double rate(double secs, F fn) {
  long n = 0;
  auto start = clock_type::now();
  double elapsed = 0;
  while (elapsed < secs) {
    for (int i = 0; i < 4; i++)
      if (!fn()) return -1;
    n += 4;
    elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
  }
  return n / elapsed;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 20;
  double secs = argc > 2 ? atof(argv[2]) : 0.1;
  if (rounds < 1 || secs <= 0) {
    fprintf(stderr, "usage: %s [rounds] [seconds per side per round]\n", argv[0]);
    return 2;
  }
  std::string dir;
  XP11ModuleContext module = {};
  XP11SessionContext session = {};
  if (!make_token(&dir) || !open_token(&module, &session)) {
    fprintf(stderr, "token set-up failed\n");
    return 1;
  }
  XP11ObjectRecord pub = {}, priv = {};
  pub.kind = XP11_KIND_RSA_PUBLIC;
  strcpy(pub.label, "bench");
  priv = pub;
  priv.kind = XP11_KIND_RSA_PRIVATE;
  priv.isPrivate = 1;
  XP11KeyHolder *holder = nullptr;
  EVP_PKEY *pkey = nullptr;
  auto *v = static_cast<XP11RsaPublicValue *>(nullptr);
  if (OrreryP11ReadRSAPublicKey(&session, &pub) != XRC_OK ||
      OrreryP11ReadRSAPrivateKey(&session, &priv) != XRC_OK ||
      OrreryP11NewKeyHolder(&session, &priv, &holder) != XRC_OK ||
      !(v = static_cast<XP11RsaPublicValue *>(pub.value)) ||
      OrreryP11NewRSAKey(holder, v->modulus.data, v->modulus.length, v->exponent.data,
                         v->exponent.length, &pkey) != XRC_OK) {
    fprintf(stderr, "token key set-up failed\n");
    return 1;
  }
  const unsigned char msg[] = "a message of modest length for the token to sign";
  CK_OBJECT_HANDLE key = priv.handle;
  auto method = [&] { return rate(secs, [&] { return sign_method(pkey, msg, sizeof(msg)); }); };
  auto direct = [&] {
    return rate(secs, [&] { return sign_direct(&session, key, msg, sizeof(msg)); });
  };
  // Warm up both paths, then take turns, swapping the order every round.
  method();
  direct();
  std::vector<double> m, d, q;
  for (int r = 0; r < rounds; r++) {
    double a, b;
    if (r % 2 == 0) {
      a = method();
      b = direct();
    } else {
      b = direct();
      a = method();
    }
    if (a < 0 || b < 0) {
      fprintf(stderr, "token signing failed\n");
      return 1;
    }
    m.push_back(a);
    d.push_back(b);
    q.push_back(a / b);
  }
  double lo = *std::min_element(q.begin(), q.end()), hi = *std::max_element(q.begin(), q.end());
  printf(
      "token RSA-2048 SHA-256 signatures/s, median of %d rounds: method %.1f, direct C_Sign %.1f\n",
      rounds, median(m), median(d));
  printf("ratio method/direct: %.3f (%.3f-%.3f)\n", median(q), lo, hi);
  printf("ROW\ttoken sign: RSA method vs direct C_Sign\t%.0f/s\t%.0f/s\t%.3f\t%.3f-%.3f\n",
         median(m), median(d), median(q), lo, hi);
  EVP_PKEY_free(pkey);
  OrreryP11FreeKeyHolder(holder);
  OrreryP11FreeObjectRecord(&pub);
  OrreryP11FreeObjectRecord(&priv);
  (void)OrreryP11CloseSession(&session);
  (void)OrreryP11Final(&module);
  sh("rm -rf '" + dir + "'");
  return 0;
}
