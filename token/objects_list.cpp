// Listing token objects into an array of records, and releasing lists.
//
// A list is one allocation: a small header with its record count, then the
// records. The address handed out is that of the first record, so getters
// that receive only the address can still check an index against the list.
#include <cstring>

#include "platform/xmem.h"
#include "token/objects.h"

namespace {

const uint64_t kListMagic = 0x4b565031314c5354ull;
// Longest label accepted from a module before it is cut to kXP11MaxLabel.
const CK_ULONG kMaxModuleLabel = 1u << 20;

struct list_head {
  uint64_t magic;
  uint64_t count;
};
static_assert(sizeof(list_head) % alignof(XP11ObjectRecord) == 0, "records stay aligned");

list_head *head_of(const XP11ObjectRecord *array) {
  auto *h = reinterpret_cast<list_head *>(const_cast<XP11ObjectRecord *>(array)) - 1;
  return h->magic == kListMagic ? h : nullptr;
}

XP11ObjectRecord *new_list(CK_ULONG count) {
  size_t size = sizeof(list_head) + count * sizeof(XP11ObjectRecord);
  auto *h = static_cast<list_head *>(zmxCryptMalloc(static_cast<uint32_t>(size)));
  if (!h) return nullptr;
  std::memset(h, 0, size);
  h->magic = kListMagic;
  h->count = count;
  return reinterpret_cast<XP11ObjectRecord *>(h + 1);
}

// Search template of a listing: CKA_TOKEN, then the filter's attributes.
struct list_template {
  CK_ATTRIBUTE a[5];
  CK_ULONG n = 0;
  CK_BBOOL yes = CK_TRUE, priv = CK_FALSE;
  CK_OBJECT_CLASS cls = 0;
  CK_KEY_TYPE keyType = 0;
};

CK_RV build_template(const XP11SessionContext *s, XP11ObjectRecord *filter, list_template *t) {
  t->a[t->n++] = {CKA_TOKEN, &t->yes, sizeof(t->yes)};
  if (!filter) return CKR_OK;
  XP11KindInfo k;
  if (!xp11_kind_info(filter->kind, &k)) return CKR_FUNCTION_NOT_SUPPORTED;
  if (filter->kind == XP11_KIND_RSA_PRIVATE) filter->isPrivate = 1;
  t->cls = k.cls;
  t->a[t->n++] = {CKA_CLASS, &t->cls, sizeof(t->cls)};
  uint32_t len = xp11_label_length(filter);
  if (len) t->a[t->n++] = {CKA_LABEL, filter->label, len};
  if (filter->isPrivate == 1 && s->info.state != CKS_RW_USER_FUNCTIONS)
    return CKR_USER_NOT_LOGGED_IN;
  t->priv = filter->isPrivate == 1 ? CK_TRUE : CK_FALSE;
  t->a[t->n++] = {CKA_PRIVATE, &t->priv, sizeof(t->priv)};
  if (k.keyType != CK_UNAVAILABLE_INFORMATION) {
    t->keyType = k.keyType;
    t->a[t->n++] = {CKA_KEY_TYPE, &t->keyType, sizeof(t->keyType)};
  }
  return CKR_OK;
}

// A label longer than the record holds: read it whole, keep its first bytes.
CK_RV read_long_label(XP11SessionContext *s, XP11ObjectRecord *r, CK_ATTRIBUTE t[3]) {
  CK_ATTRIBUTE l = {CKA_LABEL, nullptr, 0};
  CK_RV rv = xp11_get_attrs(s, r->handle, &l, 1);
  if (rv != CKR_OK) return rv;
  if (l.ulValueLen == CK_UNAVAILABLE_INFORMATION || l.ulValueLen > kMaxModuleLabel)
    return CKR_GENERAL_ERROR;
  auto *buf = static_cast<char *>(zmxCryptMalloc(static_cast<uint32_t>(l.ulValueLen)));
  if (!buf) return XRC_NO_MEMORY;
  // The first pass wrote its lengths over the class's and flag's: their
  // buffers are what they were.
  t[0].ulValueLen = sizeof(CK_OBJECT_CLASS);
  t[1] = {CKA_LABEL, buf, l.ulValueLen};
  t[2].ulValueLen = sizeof(CK_BBOOL);
  rv = xp11_get_attrs(s, r->handle, t, 3);
  if (rv == CKR_OK) {
    CK_ULONG got = t[1].ulValueLen <= l.ulValueLen ? t[1].ulValueLen : l.ulValueLen;
    r->labelLength = static_cast<uint32_t>(got < kXP11MaxLabel ? got : kXP11MaxLabel);
    std::memcpy(r->label, buf, r->labelLength);
    r->label[r->labelLength] = 0;
  }
  zmxCryptFree(buf);
  return rv;
}

// Class, label and private flag of one object (one pass, one hold).
CK_RV read_header(XP11SessionContext *s, XP11ObjectRecord *r, CK_OBJECT_CLASS *cls) {
  CK_BBOOL priv = CK_FALSE;
  CK_ATTRIBUTE t[3] = {{CKA_CLASS, cls, sizeof(*cls)},
                       {CKA_LABEL, r->label, kXP11MaxLabel},
                       {CKA_PRIVATE, &priv, sizeof(priv)}};
  CK_RV rv = xp11_get_attrs(s, r->handle, t, 3);
  if (rv == CKR_BUFFER_TOO_SMALL) {
    rv = read_long_label(s, r, t);
  } else if (rv == CKR_OK) {
    CK_ULONG got = t[1].ulValueLen;
    r->labelLength = static_cast<uint32_t>(got < kXP11MaxLabel ? got : kXP11MaxLabel);
    r->label[r->labelLength] = 0;
  }
  if (rv != CKR_OK) return rv;
  r->isPrivate = priv;
  return CKR_OK;
}

CK_RV read_key_type(XP11SessionContext *s, CK_OBJECT_HANDLE h, CK_KEY_TYPE *type) {
  CK_ATTRIBUTE t = {CKA_KEY_TYPE, type, sizeof(*type)};
  return xp11_get_attrs(s, h, &t, 1);
}

// Kind of a key object by its class and key type; 0 when the layer has none.
uint32_t key_kind(CK_OBJECT_CLASS cls, CK_KEY_TYPE type) {
  if (cls == CKO_PUBLIC_KEY) return type == CKK_RSA ? XP11_KIND_RSA_PUBLIC : 0;
  if (cls == CKO_PRIVATE_KEY) return type == CKK_RSA ? XP11_KIND_RSA_PRIVATE : 0;
  switch (type) {
    case CKK_RC4:
      return XP11_KIND_RC4;
    case CKK_DES:
      return XP11_KIND_DES;
    case CKK_DES2:
      return XP11_KIND_DES2;
    case CKK_DES3:
      return XP11_KIND_DES3;
    case CKK_AES:
      return XP11_KIND_AES;
    default:
      return 0;
  }
}

// Kind and values of one object. A failing value read leaves the record
// with what it has; only a class outside the table (84) and exhausted
// memory (5002) fail the listing.
CK_RV read_kind(XP11SessionContext *s, XP11ObjectRecord *r, CK_OBJECT_CLASS cls) {
  const CK_ATTRIBUTE_TYPE *types = nullptr;
  uint32_t n = 0;
  if (cls == CKO_DATA) {
    r->kind = XP11_KIND_DATA, types = kXP11DataAttrs, n = 1;
  } else if (cls == CKO_CERTIFICATE) {
    r->kind = XP11_KIND_CERT, types = kXP11CertAttrs, n = 5;
  } else if (cls == CKO_PUBLIC_KEY || cls == CKO_PRIVATE_KEY || cls == CKO_SECRET_KEY) {
    CK_KEY_TYPE type = CK_UNAVAILABLE_INFORMATION;
    if (read_key_type(s, r->handle, &type) != CKR_OK) return CKR_OK;
    r->kind = key_kind(cls, type);
    if (r->kind == 0) return CKR_OK;
    bool rsa = cls != CKO_SECRET_KEY;
    types = rsa ? kXP11RsaAttrs : kXP11SecretAttrs, n = rsa ? 3 : 2;
  } else {
    return CKR_FUNCTION_NOT_SUPPORTED;
  }
  CK_RV rv = xp11_attach_value(r, r->kind);
  if (rv == CKR_OK)
    rv = xp11_read_pairs(s, r->handle, types, n, static_cast<XP11Value *>(r->value));
  return rv == XRC_NO_MEMORY ? rv : CKR_OK;
}

CK_RV list_objects(XP11SessionContext *s, XP11ObjectRecord *filter, XP11ObjectRecord **array,
                   uint32_t *count) {
  if (!s->functions) return XRC_P11_NO_TABLE;
  list_template t;
  CK_RV rv = build_template(s, filter, &t);
  if (rv != CKR_OK) return rv;
  CK_OBJECT_HANDLE found[kXP11MaxFound] = {};
  CK_ULONG n = 0;
  if ((rv = xp11_search(s, t.a, t.n, found, &n)) != CKR_OK || n == 0) return rv;
  XP11ObjectRecord *list = new_list(n);
  if (!list) return XRC_NO_MEMORY;
  for (CK_ULONG i = 0; i < n && rv == CKR_OK; i++) {
    XP11ObjectRecord *r = &list[i];
    r->handle = found[i];
    CK_OBJECT_CLASS cls = 0;
    rv = read_header(s, r, &cls);
    if (rv == CKR_OK) rv = read_kind(s, r, cls);
  }
  if (rv != CKR_OK) {
    (void)OrreryP11FreeObjectList(list, static_cast<uint32_t>(n));
    return rv;
  }
  *array = list;
  *count = static_cast<uint32_t>(n);
  return CKR_OK;
}

}  // namespace

xrc OrreryP11GetObjectList(XP11SessionContext *session, XP11ObjectRecord *filter,
                           XP11ObjectRecord **array, uint32_t *count) {
  if (!session || !array || !count) return OrreryP11MapResult(CKR_ARGUMENTS_BAD);
  *array = nullptr;
  *count = 0;
  return OrreryP11MapResult(list_objects(session, filter, array, count));
}

uint32_t OrreryP11ObjectListCount(const XP11ObjectRecord *array) {
  list_head *h = array ? head_of(array) : nullptr;
  return h ? static_cast<uint32_t>(h->count) : 0;
}

xrc OrreryP11FreeObjectList(XP11ObjectRecord *array, uint32_t count) {
  if (!array || count == 0) return XRC_OK;
  list_head *h = head_of(array);
  if (!h) return XRC_OK;  // not a list of ours: nothing is touched
  // The list's own count bounds the release; a short count still frees every
  // record's kind record, so nothing leaks.
  for (uint64_t i = 0; i < h->count; i++) OrreryP11FreeObjectRecord(&array[i]);
  h->magic = 0;
  zmxCryptFree(h);
  return XRC_OK;
}
