// The scripted PKCS#11 module of the token fuzz target (format in
// p11_script.h): one token of in-memory objects, answers bent by the
// script's faults. It traps on what no caller may do: a search step without
// its C_FindObjectsInit, a second search while one is open, any call before
// C_Initialize or after C_Finalize.
#include <cstring>
#include <vector>

#include "tests/fuzz/p11_script.h"
#include "token/p11.h"

// Plays the token's side of PKCS#11 for callers that reach it through the function list or the
// exported vendor login calls. The script export fills the global g with slots, objects and fault
// bytes, and the module's calls then read and change that one state. A call first traps on misuse,
// then takes exactly one fault, does its work and passes its result through the shared fault
// helpers. C_GetFunctionList is the exception, since it takes no fault and works before
// initialisation. The expected order is script, C_Initialize, session, searches and operations,
// C_Finalize, and only then another script.
#define KVFUZZ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Unlike assert, this stays active when NDEBUG is defined, so misuse by the caller stops the run
// in every build.
void trap_unless(bool ok) {
  if (!ok) __builtin_trap();
}

const CK_OBJECT_CLASS kScriptClasses[] = {CKO_DATA,           CKO_CERTIFICATE, CKO_PUBLIC_KEY,
                                          CKO_PRIVATE_KEY,    CKO_SECRET_KEY,  0x80484341UL,
                                          CKO_VENDOR_DEFINED, 0x1234};
const CK_KEY_TYPE kScriptKeyTypes[] = {CKK_RSA, CKK_DES, CKK_DES2, CKK_DES3,
                                       CKK_AES, CKK_RC4, CKK_EC,   CKK_GENERIC_SECRET};
const CK_ATTRIBUTE_TYPE kScriptAttrs[] = {
    CKA_LABEL,         CKA_ID,      CKA_VALUE,           CKA_SUBJECT,   CKA_ISSUER,
    CKA_SERIAL_NUMBER, CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_VALUE_LEN, CKA_CLASS,
    CKA_KEY_TYPE,      CKA_PRIVATE, CKA_TOKEN,           CKA_SENSITIVE};
// The last entry, at arg 15, is CKR_OK, so an early fault can claim success with nothing written.
// The two entries with bit 32 set become CKR_OK and CKR_BUFFER_TOO_SMALL if a caller narrows them
// to 32 bits.
const CK_RV kScriptRv[] = {CKR_GENERAL_ERROR,
                           CKR_BUFFER_TOO_SMALL,
                           CKR_ATTRIBUTE_SENSITIVE,
                           CKR_ATTRIBUTE_TYPE_INVALID,
                           CKR_OBJECT_HANDLE_INVALID,
                           CKR_DEVICE_ERROR,
                           CKR_USER_NOT_LOGGED_IN,
                           CKR_SESSION_HANDLE_INVALID,
                           CKR_INFORMATION_SENSITIVE,
                           CKR_TOKEN_NOT_PRESENT,
                           CKR_OPERATION_ACTIVE,
                           CKR_ARGUMENTS_BAD,
                           0x100000000ul,
                           0x100000000ul | CKR_BUFFER_TOO_SMALL,
                           CKR_VENDOR_DEFINED | 1,
                           CKR_OK};

// The modulo makes every script byte a valid index. Adding, removing or reordering table entries
// changes what existing scripts mean.
template <class T, size_t N>
const T &pick(const T (&table)[N], size_t i) {
  return table[i % N];
}

// A length reported in place of the real one. Lengths between 2 GiB and
// 4 GiB are not scripted: the readers accept any 32-bit length and would
// allocate that much, which the fuzzer counts as running out of memory.
CK_ULONG lie(uint8_t k, CK_ULONG real, CK_ULONG room) {
  const CK_ULONG kLies[16] = {CK_UNAVAILABLE_INFORMATION,
                              0,
                              real + 1,
                              real ? real - 1 : 0,
                              room + 1,
                              0x100000000ul,
                              0x100000000ul + real,
                              ~0ul - 1,
                              1ul << 20,
                              (1ul << 20) + 1,
                              room * 2 + 1,
                              real * 3,
                              256,
                              1,
                              64 * 1024 + 1,
                              room};
  return kLies[k & 15];
}

// A count reported in place of the real one (slot list, handles, login steps).
CK_ULONG lie_count(uint8_t arg) {
  static const CK_ULONG kBig[] = {128,          129,           1000,      65536,
                                  0x20000000ul, 0x100000000ul, 1ul << 61, ~0ul};
  return arg < 0xF8 ? arg : kBig[arg - 0xF8];
}

struct Attr {
  CK_ATTRIBUTE_TYPE type;
  std::vector<uint8_t> value;
};

struct Object {
  std::vector<Attr> attrs;
  // Set by DestroyObject instead of erasing the entry, because a handle is the object's index plus
  // kFirstHandle and erasing would shift the later handles.
  bool gone = false;
  // Returns the first match as a pointer into attrs, which is valid only until attrs changes.
  const Attr *find(CK_ATTRIBUTE_TYPE t) const {
    for (const Attr &a : attrs)
      if (a.type == t) return &a;
    return nullptr;
  }
  bool sensitive() const {
    const Attr *a = find(CKA_SENSITIVE);
    return a && !a->value.empty() && a->value[0];
  }
};

// Handles start at 0x100, above any one-byte value, so a handle made from a fault's arg never
// resolves to an object.
constexpr CK_OBJECT_HANDLE kFirstHandle = 0x100;
constexpr CK_SESSION_HANDLE kSession = 0x5e55;

struct Fault {
  // The low three bits of op choose the kind of fault. The upper five matter only to
  // GetAttributeValue, which picks the attribute to lie about with them.
  uint8_t op, arg;
};

struct Token {
  std::vector<uint8_t> script;
  size_t next = 0;  // next fault byte
  CK_ULONG slots = 0;
  CK_STATE state = 0;
  std::vector<Object> objects;
  bool initialized = false;
  bool searching = false;
  // Handles matched by FindObjectsInit, fixed at that moment. foundAt is how many of them
  // FindObjects has handed out.
  std::vector<CK_OBJECT_HANDLE> found;
  size_t foundAt = 0;
  // Zero means no session is open, and session_ok relies on that.
  CK_SESSION_HANDLE session = 0;
  bool operation = false;  // a sign, encrypt or decrypt under way
  CK_OBJECT_HANDLE opKey = 0;
  CK_ULONG loginSteps = 0;

  Fault fault() {
    Fault f = {0, 0};
    // Both bytes must be present, so a single leftover byte at the end is ignored and the call
    // behaves as with op 0.
    if (next + 2 <= script.size()) f = {script[next], script[next + 1]};
    next += 2;
    return f;
  }
} g;

// Object header and attributes from the script; returns the fault offset.
size_t parse(const std::vector<uint8_t> &s, Token *t) {
  size_t i = 0;
  // Reads past the end give 0, so a cut-off script still parses. An empty one yields no slots,
  // state 0 and no objects. The offset i never passes s.size(), which keeps the subtraction in the
  // length check below from wrapping.
  auto byte = [&]() -> uint8_t { return i < s.size() ? s[i++] : 0; };
  t->slots = byte() % 5;
  t->state = byte() % 8;
  unsigned count = byte() % 9;
  for (unsigned k = 0; k < count; k++) {
    Object o;
    CK_OBJECT_CLASS cls = pick(kScriptClasses, byte());
    uint8_t flags = byte();
    // As an example, flags 0x41 makes a private token object whose key type is entry 4, CKK_AES.
    CK_BBOOL priv = flags & 1, token = (flags & 2) ? CK_FALSE : CK_TRUE;
    CK_KEY_TYPE type = pick(kScriptKeyTypes, flags >> 4);
    unsigned n = byte() % 9;
    for (unsigned a = 0; a < n; a++) {
      Attr at;
      at.type = pick(kScriptAttrs, byte());
      size_t len = static_cast<size_t>(byte()) << 8;
      len |= byte();
      // A length beyond the script is cut to what is left, which uses up the script and leaves no
      // fault bytes.
      if (len > s.size() - i) len = s.size() - i;
      at.value.assign(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(i + len));
      i += len;
      // The first attribute of a type wins. Later duplicates are dropped, though their bytes have
      // been consumed.
      if (!o.find(at.type)) o.attrs.push_back(at);
    }
    // Fills in a header value only where the script gave no attribute of that type, so it has to
    // run after the loop above. Values are stored at the full width of their C type, which is what
    // a template must match byte for byte.
    auto add = [&o](CK_ATTRIBUTE_TYPE type, const void *v, size_t len) {
      if (o.find(type)) return;
      const auto *b = static_cast<const uint8_t *>(v);
      o.attrs.push_back({type, std::vector<uint8_t>(b, b + len)});
    };
    add(CKA_CLASS, &cls, sizeof(cls));
    add(CKA_PRIVATE, &priv, sizeof(priv));
    add(CKA_TOKEN, &token, sizeof(token));
    if (cls == CKO_PUBLIC_KEY || cls == CKO_PRIVATE_KEY || cls == CKO_SECRET_KEY)
      add(CKA_KEY_TYPE, &type, sizeof(type));
    t->objects.push_back(o);
  }
  return i;
}

Object *object_of(CK_OBJECT_HANDLE h) {
  // The lower bound is tested first because the handle is unsigned and the subtraction would wrap
  // for smaller values.
  if (h < kFirstHandle || h - kFirstHandle >= g.objects.size()) return nullptr;
  Object *o = &g.objects[h - kFirstHandle];
  return o->gone ? nullptr : o;
}

// The caller's template, read whole (a length beyond its value shows here).
bool matches(const Object &o, const CK_ATTRIBUTE *tmpl, CK_ULONG n) {
  // The loop goes on after a mismatch so that every template value is read. An empty template
  // matches any object.
  bool all = true;
  for (CK_ULONG i = 0; i < n; i++) {
    const Attr *a = o.find(tmpl[i].type);
    trap_unless(tmpl[i].pValue || !tmpl[i].ulValueLen);
    std::vector<uint8_t> want(static_cast<const uint8_t *>(tmpl[i].pValue),
                              static_cast<const uint8_t *>(tmpl[i].pValue) + tmpl[i].ulValueLen);
    if (!a || a->value != want) all = false;
  }
  return all;
}

bool session_ok(CK_SESSION_HANDLE h) { return g.session && h == g.session; }

// Faults every call shares: 1 returns at once; 2 is kept for after.
bool early(const Fault &f, CK_RV *rv) {
  if (f.op % 8 != 1) return false;
  *rv = pick(kScriptRv, f.arg);
  return true;
}
// The scripted code replaces whatever the call came to, so it can turn a success into an error and
// also hide an error behind CKR_OK.
CK_RV late(const Fault &f, CK_RV rv) { return f.op % 8 == 2 ? pick(kScriptRv, f.arg) : rv; }

// The start of a call on a session: takes the call's fault; false when the
// call ends there, with *rv (an early fault or an unknown session).
bool opens(CK_SESSION_HANDLE h, Fault *f, CK_RV *rv) {
  *f = g.fault();
  if (early(*f, rv)) return false;
  if (session_ok(h)) return true;
  *rv = CKR_SESSION_HANDLE_INVALID;
  return false;
}

// A login step that moves the session to state next when it succeeds.
CK_RV to_state(CK_SESSION_HANDLE h, CK_STATE next) {
  Fault f{};
  CK_RV rv;
  if (!opens(h, &f, &rv)) return rv;
  rv = late(f, CKR_OK);
  // The state follows the answer the caller sees. An early fault that reports CKR_OK returned
  // above and leaves the state as it was.
  if (rv == CKR_OK) g.state = next;
  return rv;
}

CK_RV Initialize(CK_VOID_PTR) {
  trap_unless(!g.initialized);
  Fault f = g.fault();
  CK_RV rv;
  if (!early(f, &rv)) rv = late(f, CKR_OK);
  // An early CKR_OK counts as initialised too, so the flag agrees with what the caller was told
  // and later calls do not trap.
  g.initialized = rv == CKR_OK;
  return rv;
}

CK_RV Finalize(CK_VOID_PTR) {
  trap_unless(g.initialized && !g.searching);
  Fault f = g.fault();
  // A module finalises whatever it answers.
  g.initialized = false;
  g.session = 0;
  g.operation = false;
  CK_RV rv;
  return early(f, &rv) ? rv : late(f, CKR_OK);
}

CK_RV GetSlotList(CK_BBOOL, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
  trap_unless(g.initialized && count);
  Fault f = g.fault();
  CK_RV rv;
  if (early(f, &rv)) return rv;
  CK_ULONG room = *count;
  rv = CKR_OK;
  if (list) {
    // Slot IDs run from 0x10. With 3 slots and room for 2, the list gets 0x10 and 0x11, the answer
    // is CKR_BUFFER_TOO_SMALL and the count reported is 3.
    for (CK_ULONG i = 0; i < g.slots && i < room; i++) list[i] = 0x10 + i;
    if (room < g.slots) rv = CKR_BUFFER_TOO_SMALL;
  }
  *count = f.op % 8 == 3 ? lie_count(f.arg) : g.slots;
  return late(f, rv);
}

CK_RV GetTokenInfo(CK_SLOT_ID, CK_TOKEN_INFO_PTR info) {
  trap_unless(g.initialized && info);
  Fault f = g.fault();
  CK_RV rv;
  if (early(f, &rv)) return rv;
  // PKCS#11 text fields are padded with blanks and have no terminating NUL, hence the fill before
  // the exact-length copies.
  std::memset(info, ' ', sizeof(*info));
  std::memcpy(info->label, "fuzz token", 10);
  std::memcpy(info->serialNumber, "0123456789ABCDEF", 16);
  info->flags = CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED;
  // Overwrites the whole structure, flags included, so the token may also seem uninitialised or to
  // need no login.
  if (f.op % 8 == 4) std::memset(info, f.arg, sizeof(*info));
  return late(f, CKR_OK);
}

CK_RV OpenSession(CK_SLOT_ID slot, CK_FLAGS, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR h) {
  trap_unless(g.initialized && h);
  Fault f = g.fault();
  CK_RV rv;
  if (early(f, &rv)) return rv;
  if (slot < 0x10 || slot >= 0x10 + g.slots) return CKR_SLOT_ID_INVALID;
  // With arg 0 the caller is given handle 0, which session_ok refuses, so later calls on it answer
  // CKR_SESSION_HANDLE_INVALID.
  g.session = f.op % 8 == 4 ? f.arg : kSession;
  *h = g.session;
  rv = late(f, CKR_OK);
  // The handle has already been written to *h, but after a late error it names no open session.
  if (rv != CKR_OK) g.session = 0;
  return rv;
}

CK_RV CloseSession(CK_SESSION_HANDLE h) {
  trap_unless(g.initialized && !g.searching);
  Fault f{};
  CK_RV rv;
  if (!opens(h, &f, &rv)) return rv;
  rv = late(f, CKR_OK);
  if (rv == CKR_OK) g.session = 0, g.operation = false;
  return rv;
}

CK_RV GetSessionInfo(CK_SESSION_HANDLE h, CK_SESSION_INFO_PTR info) {
  trap_unless(g.initialized && info);
  Fault f{};
  CK_RV rv;
  if (!opens(h, &f, &rv)) return rv;
  info->slotID = 0x10;
  // The arg goes into both 32-bit halves: 3 gives 0x300000003, which looks like
  // CKS_RW_USER_FUNCTIONS only to a caller that narrows it.
  info->state = f.op % 8 == 4 ? (static_cast<CK_ULONG>(f.arg) << 32) | f.arg : g.state;
  info->flags = CKF_SERIAL_SESSION | CKF_RW_SESSION;
  info->ulDeviceError = 0;
  return late(f, CKR_OK);
}

CK_RV Login(CK_SESSION_HANDLE h, CK_USER_TYPE, CK_UTF8CHAR_PTR pin, CK_ULONG len) {
  trap_unless(g.initialized && (pin || !len));
  // Copying the PIN touches every byte the caller claims to pass. Its value is not compared, so
  // any PIN logs in.
  std::vector<uint8_t> read(pin, pin + len);
  return to_state(h, CKS_RW_USER_FUNCTIONS);
}

CK_RV Logout(CK_SESSION_HANDLE h) {
  trap_unless(g.initialized);
  return to_state(h, CKS_RW_PUBLIC_SESSION);
}

CK_RV FindObjectsInit(CK_SESSION_HANDLE h, CK_ATTRIBUTE_PTR tmpl, CK_ULONG n) {
  trap_unless(g.initialized && !g.searching && (tmpl || !n));
  // Does not use opens(), because an early fault that answers CKR_OK must still mark the search as
  // open or the caller's next FindObjects would trap.
  Fault f = g.fault();
  CK_RV rv;
  g.found.clear();
  g.foundAt = 0;
  if (early(f, &rv)) {
    g.searching = rv == CKR_OK;  // a search that finds nothing
    return rv;
  }
  if (!session_ok(h)) return CKR_SESSION_HANDLE_INVALID;
  for (size_t i = 0; i < g.objects.size(); i++)
    if (!g.objects[i].gone && matches(g.objects[i], tmpl, n)) g.found.push_back(kFirstHandle + i);
  rv = late(f, CKR_OK);
  g.searching = rv == CKR_OK;
  return rv;
}

CK_RV FindObjects(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE_PTR out, CK_ULONG max, CK_ULONG_PTR count) {
  trap_unless(g.initialized && g.searching && out && count);
  Fault f{};
  CK_RV rv;
  if (!opens(h, &f, &rv)) return rv;
  CK_ULONG k = 0;
  while (k < max && g.foundAt < g.found.size()) out[k++] = g.found[g.foundAt++];
  if (f.op % 8 == 4)
    for (CK_ULONG i = 0; i < k; i++) out[i] = f.arg;
  *count = f.op % 8 == 3 ? lie_count(f.arg) : k;
  return late(f, CKR_OK);
}

// Ends the search whatever it answers: callers ignore the answer.
CK_RV FindObjectsFinal(CK_SESSION_HANDLE h) {
  trap_unless(g.initialized && g.searching);
  g.searching = false;
  Fault f = g.fault();
  CK_RV rv;
  if (early(f, &rv)) return rv;
  return session_ok(h) ? late(f, CKR_OK) : CKR_SESSION_HANDLE_INVALID;
}

CK_RV GetAttributeValue(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE obj, CK_ATTRIBUTE_PTR t, CK_ULONG n) {
  trap_unless(g.initialized && (t || !n));
  Fault f{};
  CK_RV rv;
  if (!opens(h, &f, &rv)) return rv;
  const Object *o = object_of(obj);
  if (!o) return CKR_OBJECT_HANDLE_INVALID;
  rv = CKR_OK;
  // With op 0x13 the kind is 3 and op >> 3 is 2, so a template of four has its third attribute
  // lied about.
  CK_ULONG liar = n ? (f.op >> 3) % n : 0;
  for (CK_ULONG i = 0; i < n; i++) {
    const Attr *a = o->find(t[i].type);
    bool hidden = t[i].type == CKA_VALUE && o->sensitive();
    CK_ULONG real = a ? a->value.size() : 0, room = t[i].ulValueLen;
    if (!a || hidden) {
      t[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
      // A sensitive value overrides any earlier code, while a missing attribute or a short buffer
      // is reported only if nothing went wrong before it. The loop still answers the remaining
      // attributes.
      rv = hidden ? CKR_ATTRIBUTE_SENSITIVE : rv == CKR_OK ? CKR_ATTRIBUTE_TYPE_INVALID : rv;
    } else if (!t[i].pValue) {
      t[i].ulValueLen = real;
    } else if (room >= real) {
      if (real) std::memcpy(t[i].pValue, a->value.data(), real);
      t[i].ulValueLen = real;
    } else {
      t[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
      if (rv == CKR_OK) rv = CKR_BUFFER_TOO_SMALL;
    }
    if (f.op % 8 == 3 && i == liar) {
      // The bytes that fit are there; the length is the lie.
      if (a && !hidden && t[i].pValue && real)
        std::memcpy(t[i].pValue, a->value.data(), real < room ? real : room);
      // Only the length changes here, and rv keeps the honest result. For 10 real bytes in a
      // 4-byte buffer, arg 2 reports 11 after 4 bytes were copied.
      t[i].ulValueLen = lie(f.arg, real, room);
    }
  }
  return late(f, rv);
}

CK_RV SetAttributeValue(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE obj, CK_ATTRIBUTE_PTR t, CK_ULONG n) {
  trap_unless(g.initialized && (t || !n));
  Fault f{};
  CK_RV rv;
  if (!opens(h, &f, &rv)) return rv;
  if (!object_of(obj)) return CKR_OBJECT_HANDLE_INVALID;
  // An empty object is enough, since only the reading matters. Nothing is stored, and the token's
  // object keeps its attributes.
  Object probe;
  (void)matches(probe, t, n);  // reads every value the caller passes
  return late(f, CKR_OK);
}

CK_RV DestroyObject(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE obj) {
  trap_unless(g.initialized);
  Fault f{};
  CK_RV rv;
  if (!opens(h, &f, &rv)) return rv;
  Object *o = object_of(obj);
  if (!o) return CKR_OBJECT_HANDLE_INVALID;
  rv = late(f, CKR_OK);
  // The object goes only when the caller is told so. After a late error it can still be found and
  // used.
  if (rv == CKR_OK) o->gone = true;
  return rv;
}

// Sign, encrypt, decrypt and verify-recover share one operation slot.
CK_RV OpInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key) {
  trap_unless(g.initialized && m);
  Fault f{};
  CK_RV rv;
  if (!opens(h, &f, &rv)) return rv;
  if (g.operation) return CKR_OPERATION_ACTIVE;
  if (!object_of(key)) return CKR_KEY_HANDLE_INVALID;
  rv = late(f, CKR_OK);
  // A late error leaves no operation open, and the opKey stored below is then not used, since
  // OpRun checks operation first.
  g.operation = rv == CKR_OK;
  g.opKey = key;
  return rv;
}

CK_RV OpRun(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG inLen, CK_BYTE_PTR out,
            CK_ULONG_PTR outLen) {
  trap_unless(g.initialized && (in || !inLen) && outLen);
  std::vector<uint8_t> read(in, in + inLen);
  Fault f{};
  CK_RV rv;
  if (!opens(h, &f, &rv)) return rv;
  if (!g.operation) return CKR_OPERATION_NOT_INITIALIZED;
  const Object *o = object_of(g.opKey);
  const Attr *mod = o ? o->find(CKA_MODULUS) : nullptr;
  // The output is as long as the key's modulus, or 128 bytes when there is none, it is empty, or
  // the key was destroyed after OpInit.
  CK_ULONG need = mod && !mod->value.empty() ? mod->value.size() : 128;
  CK_ULONG room = *outLen;
  rv = CKR_OK;
  // A size query and a short buffer both leave the operation open, so the caller can retry with
  // the length reported. Only a full output ends it, even if a late fault then reports an error.
  if (!out) {
    *outLen = need;
  } else if (room < need) {
    *outLen = need;
    rv = CKR_BUFFER_TOO_SMALL;
  } else {
    // The bytes depend only on position and input length, so a script replays identically. An
    // input of 4 bytes gives 4, 11, 18 and so on.
    for (CK_ULONG i = 0; i < need; i++) out[i] = static_cast<uint8_t>(i * 7 + inLen);
    *outLen = need;
    g.operation = false;
  }
  if (f.op % 8 == 3) *outLen = lie(f.arg, need, room);
  return late(f, rv);
}

CK_RV GenerateRandom(CK_SESSION_HANDLE h, CK_BYTE_PTR out, CK_ULONG n) {
  trap_unless(g.initialized && (out || !n));
  Fault f{};
  CK_RV rv;
  if (!opens(h, &f, &rv)) return rv;
  // A fixed count from 0 that wraps after 255, which keeps runs repeatable.
  for (CK_ULONG i = 0; i < n; i++) out[i] = static_cast<uint8_t>(i);
  return late(f, CKR_OK);
}

CK_FUNCTION_LIST g_list = [] {
  CK_FUNCTION_LIST l;
  // Entries not assigned below stay null, so a caller that starts using another function needs an
  // entry here first.
  std::memset(&l, 0, sizeof(l));
  l.version = {2, 40};
  l.C_Initialize = Initialize;
  l.C_Finalize = Finalize;
  l.C_GetSlotList = GetSlotList;
  l.C_GetTokenInfo = GetTokenInfo;
  l.C_OpenSession = OpenSession;
  l.C_CloseSession = CloseSession;
  l.C_GetSessionInfo = GetSessionInfo;
  l.C_Login = Login;
  l.C_Logout = Logout;
  l.C_FindObjectsInit = FindObjectsInit;
  l.C_FindObjects = FindObjects;
  l.C_FindObjectsFinal = FindObjectsFinal;
  l.C_GetAttributeValue = GetAttributeValue;
  l.C_SetAttributeValue = SetAttributeValue;
  l.C_DestroyObject = DestroyObject;
  l.C_SignInit = OpInit;
  l.C_Sign = OpRun;
  l.C_EncryptInit = OpInit;
  l.C_Encrypt = OpRun;
  l.C_DecryptInit = OpInit;
  l.C_Decrypt = OpRun;
  l.C_VerifyRecoverInit = OpInit;
  l.C_VerifyRecover = OpRun;
  l.C_GenerateRandom = GenerateRandom;
  return l;
}();

}  // namespace

KVFUZZ_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR out) {
  if (!out) return CKR_ARGUMENTS_BAD;
  *out = &g_list;
  return CKR_OK;
}

// Vendor multi-step login: the first call gives the steps, each next one
// counts down.
KVFUZZ_EXPORT CK_RV C_LoginBegin(CK_SESSION_HANDLE h, CK_USER_TYPE, CK_ULONG_PTR count,
                                 CK_ULONG_PTR other) {
  trap_unless(g.initialized && count && other);
  Fault f{};
  CK_RV rv;
  if (!opens(h, &f, &rv)) return rv;
  // Restarts the countdown at 2 even if an earlier login was left half done.
  g.loginSteps = 2;
  *count = f.op % 8 == 3 ? lie_count(f.arg) : g.loginSteps;
  *other = f.arg;
  return late(f, CKR_OK);
}

KVFUZZ_EXPORT CK_RV C_LoginNext(CK_SESSION_HANDLE h, CK_USER_TYPE, CK_BYTE_PTR part, CK_ULONG len,
                                CK_ULONG_PTR count) {
  trap_unless(g.initialized && (part || !len) && count);
  std::vector<uint8_t> read(part, part + len);
  Fault f{};
  CK_RV rv;
  if (!opens(h, &f, &rv)) return rv;
  // Stops at 0 instead of wrapping, so extra steps keep reporting 0. The step is spent even if a
  // late fault answers with an error.
  if (g.loginSteps) g.loginSteps--;
  *count = f.op % 8 == 3 ? lie_count(f.arg) : g.loginSteps;
  return late(f, CKR_OK);
}

KVFUZZ_EXPORT CK_RV C_LoginEnd(CK_SESSION_HANDLE h, CK_USER_TYPE) {
  trap_unless(g.initialized);
  // The steps left are not consulted; the outcome depends only on the session and the fault.
  return to_state(h, CKS_RW_USER_FUNCTIONS);
}

KVFUZZ_EXPORT void kvfuzz_p11_script(const uint8_t *script, size_t length) {
  // A new script is a new token; a module left initialised is a finding of
  // the run before (every load ends in C_Finalize).
  trap_unless(!g.initialized);
  // Replaces all state at once, including any session, search position and operation. The script
  // is stored before parsing because parse reads g.script while filling the other members, so
  // parse must leave that vector alone.
  g = Token();
  g.script.assign(script, script + length);
  g.next = parse(g.script, &g);
}
