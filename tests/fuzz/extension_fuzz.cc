// Certificate extension setters over the input: text values, byte values,
// the authority key identifier record, extensions by dotted identifier and
// the hexadecimal serial number.
//
// First byte: low three bits the setter (see fuzz_one), 0x80
// the critical flag; fields are separated by 0x01.
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <string>

#include "pki/certs.h"
#include "tests/fuzz/fuzz_util.h"

using kvfuzz::check;

namespace {

const char *const kTextNames[] = {"subjectAltName",        "issuerAltName", "basicConstraints",
                                  "crlDistributionPoints", "2.5.29.17",     "keyUsage"};
const char *const kBlobNames[] = {"nsCertType", "keyUsage", "subjectKeyIdentifier", "crlNumber",
                                  "extendedKeyUsage"};

template <size_t N>
const char *pick(const char *const (&names)[N], uint8_t b) {
  return names[b % N];
}

X509 *x509_of(XHandle *h) { return static_cast<X509 *>(h->object); }

// The extension list encodes (the rest of a new certificate may not yet).
bool list_encodes(XHandle *h) {
  const STACK_OF(X509_EXTENSION) *list = X509_get0_extensions(x509_of(h));
  return !list || i2d_X509_EXTENSIONS(const_cast<X509_EXTENSIONS *>(list), nullptr) > 0;
}

// After a set that succeeded: the extension is there once, decodes (where
// its value makes valid DER), and the list still encodes.
void holds(XHandle *h, const char *name, bool decodes = true) {
  X509 *x = x509_of(h);
  ASN1_OBJECT *obj = OBJ_txt2obj(name, 0);
  check(obj != nullptr);
  int at = X509_get_ext_by_OBJ(x, obj, -1);
  check(at >= 0);
  check(X509_get_ext_by_OBJ(x, obj, at) < 0);
  if (decodes) {
    void *value = X509V3_get_d2i(X509_get0_extensions(x), OBJ_obj2nid(obj), nullptr, nullptr);
    check(value != nullptr);
    const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(OBJ_obj2nid(obj));
    ASN1_item_free(static_cast<ASN1_VALUE *>(value), ASN1_ITEM_ptr(m->it));
  }
  ASN1_OBJECT_free(obj);
  check(list_encodes(h));
}

// Sets twice: a second set replaces the first.
void text_value(XHandle *h, const char *name, const std::string &value, uint32_t critical) {
  xrc rc = zmxCryptCertSetExtensionText(h, name, value.c_str(), critical);
  if (rc != XRC_OK) return;
  check(zmxCryptCertSetExtensionText(h, name, value.c_str(), critical) == XRC_OK);
  holds(h, name);
}

void blob_value(XHandle *h, const char *name, std::vector<uint8_t> bytes, uint32_t critical) {
  XBlob b = {static_cast<uint32_t>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
  if (zmxCryptCertSetExtension(h, name, &b, critical) != XRC_OK) return;
  check(zmxCryptCertSetExtension(h, name, &b, critical) == XRC_OK);
  // The CRL number's bytes are the INTEGER's content unchanged: empty or
  // with a redundant leading zero byte they are not DER, and OpenSSL will
  // not read them back.
  bool minimal = !bytes.empty() && (bytes.size() == 1 || bytes[0] != 0 || bytes[1] >= 0x80);
  holds(h, name, minimal || std::string(name) != "crlNumber");
}

void authority_key_id(XHandle *h, kvfuzz::Input in, uint32_t critical) {
  uint8_t present = in.byte();
  std::vector<uint8_t> id = in.take(in.byte());
  std::string issuer = in.field(1);
  std::string serial = in.field(1);
  XBlob idBlob = {static_cast<uint32_t>(id.size()), id.empty() ? nullptr : id.data()};
  XAuthorityKeyIdValue v = {present & 1 ? &idBlob : nullptr, present & 2 ? issuer.c_str() : nullptr,
                            present & 4 ? serial.c_str() : nullptr};
  if (zmxCryptCertSetExtension(h, "authorityKeyIdentifier", &v, critical) != XRC_OK) return;
  holds(h, "authorityKeyIdentifier");
}

void by_oid(XHandle *h, kvfuzz::Input in, uint32_t critical) {
  std::string oid = in.field(1);
  std::string hex = in.rest();
  if (zmxCryptCertSetExtensionByOID(h, oid.c_str(), hex.c_str(), critical) != XRC_OK) return;
  // By identifier, a second set appends.
  check(zmxCryptCertSetExtensionByOID(h, oid.c_str(), hex.c_str(), critical) == XRC_OK);
  check(X509_get_ext_count(x509_of(h)) == 2);
  check(list_encodes(h));
}

void serial_number(XHandle *h, const std::string &hex) {
  if (zmxCryptCertSetSerialNumber(h, hex.c_str()) != XRC_OK) return;
  XBlob b = {0, nullptr};
  check(zmxCryptCertGetSerialNumber(h, &b) == XRC_OK);
  // Leading zero bytes are dropped while more than one remains.
  check(b.length <= 1 || b.data[0] != 0);
  zmxCryptFreeBlob(&b);
}

// Any name with a text value: names whose value is not text are refused
// before the value is read.
void any_name(XHandle *h, kvfuzz::Input in, uint32_t critical) {
  std::string name = in.field(1);
  std::string value = in.rest();
  (void)zmxCryptCertSetExtensionText(h, name.c_str(), value.c_str(), critical);
  check(list_encodes(h));
}

}  // namespace

void fuzz_one(kvfuzz::Input in) {
  uint8_t sel = in.byte();
  uint32_t critical = sel >> 7;
  XHandle *h = nullptr;
  check(zmxCryptCertificateCreate(&h) == XRC_OK);
  switch (sel & 7) {
    case 0: {
      const char *name = pick(kTextNames, in.byte());
      text_value(h, name, in.rest(), critical);
      break;
    }
    case 1: {
      const char *name = pick(kBlobNames, in.byte());
      blob_value(h, name, in.take(in.n), critical);
      break;
    }
    case 2:
      authority_key_id(h, in, critical);
      break;
    case 3:
      by_oid(h, in, critical);
      break;
    case 4:
      serial_number(h, in.rest());
      break;
    default:
      any_name(h, in, critical);
      break;
  }
  zmxCryptFreeHandle(h);
}
