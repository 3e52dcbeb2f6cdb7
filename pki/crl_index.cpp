// Search index of sorted CRL entries.
#include "pki/crl_index.h"

#include <cstring>

namespace {

// One entry: the serial's length, type and first eight content bytes as a
// big-endian number (zero-padded), then the serial itself for the rest.
struct Item {
  uint64_t head;
  int32_t n;
  int32_t type;
  const uint8_t *p;
};

// The items follow the header in the same allocation.
struct Index {
  const STACK_OF(X509_REVOKED) * list;
  int count;
  Item *items() { return reinterpret_cast<Item *>(this + 1); }
  const Item *items() const { return reinterpret_cast<const Item *>(this + 1); }
};
static_assert(sizeof(Index) % alignof(Item) == 0, "items follow the header aligned");

uint64_t head_of(const uint8_t *p, int n) {
  uint64_t h = 0;
  for (int i = 0; i < 8; i++) h = (h << 8) | (i < n ? p[i] : 0);
  return h;
}

// The library's entry order (ASN1_STRING_cmp of the serials): length, then
// bytes, then type. Equal-length bytes compare as their heads first.
int compare(const Item &a, const XSerialKey &k, uint64_t khead) {
  if (a.n != k.n) return a.n < k.n ? -1 : 1;
  if (a.head != khead) return a.head < khead ? -1 : 1;
  if (a.n > 8) {
    int d = std::memcmp(a.p + 8, k.p + 8, static_cast<size_t>(a.n - 8));
    if (d) return d;
  }
  return a.type - k.type;
}

}  // namespace

void zmCryptCRLIndexFree(XHandle *h) {
  if (!h || !h->ext) return;
  zmxCryptFree(h->ext);
  h->ext = nullptr;
}

void zmCryptCRLIndexBuild(XHandle *h, const STACK_OF(X509_REVOKED) * list) {
  zmCryptCRLIndexFree(h);
  int n = sk_X509_REVOKED_num(list);
  if (n <= 0 || !sk_X509_REVOKED_is_sorted(list)) return;
  size_t bytes = sizeof(Index) + sizeof(Item) * static_cast<size_t>(n);
  if (bytes > UINT32_MAX) return;
  auto *x = static_cast<Index *>(zmxCryptMalloc(static_cast<uint32_t>(bytes)));
  if (!x) return;
  x->list = list;
  x->count = n;
  for (int i = 0; i < n; i++) {
    const ASN1_INTEGER *s = X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(list, i));
    const uint8_t *p = ASN1_STRING_get0_data(s);
    int len = ASN1_STRING_length(s);
    x->items()[i] = {head_of(p, len), len, ASN1_STRING_type(s), p};
  }
  h->ext = x;
}

int zmCryptCRLIndexFind(const XHandle *h, const STACK_OF(X509_REVOKED) * list,
                        const XSerialKey &k) {
  const auto *x = static_cast<const Index *>(h->ext);
  if (!x || x->list != list || !sk_X509_REVOKED_is_sorted(list) ||
      x->count != sk_X509_REVOKED_num(list))
    return -2;
  uint64_t khead = head_of(k.p, k.n);
  int lo = 0, hi = x->count;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    int c = compare(x->items()[mid], k, khead);
    if (c == 0) return mid;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return -1;
}
