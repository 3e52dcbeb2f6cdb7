// Times as text: the fixed 19-character rendering and the UTCTime and
// GeneralizedTime setters, which store the instant in UTC.
#include <openssl/asn1.h>
#include <openssl/err.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "pki/names.h"

namespace {

// Reads the time string s of length n from position at.
struct TimeReader {
  const unsigned char *s;
  int n;
  int at;

  // A two-digit field within [lo, hi].
  bool field(int lo, int hi, int *v) {
    if (at + 2 > n) return false;
    unsigned char a = s[at], b = s[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    *v = (a - '0') * 10 + (b - '0');
    at += 2;
    return *v >= lo && *v <= hi;
  }
  bool zone_mark() const { return at < n && (s[at] == 'Z' || s[at] == '+' || s[at] == '-'); }
};

struct TimeFields {
  int century, year, month, day, hour, minute, second = 0;
  char sign = '+';
  int zh = 0, zm = 0;
};

bool read_fields(TimeReader *r, TimeFields *t) {
  if (!r->field(0, 99, &t->year) || !r->field(1, 12, &t->month) || !r->field(1, 31, &t->day) ||
      !r->field(0, 23, &t->hour) || !r->field(0, 59, &t->minute))
    return false;
  if (!r->zone_mark() && !r->field(0, 59, &t->second)) return false;
  if (r->at < r->n && r->s[r->at] == 'Z') {
    r->at++;
  } else if (r->at < r->n && (r->s[r->at] == '+' || r->s[r->at] == '-')) {
    t->sign = static_cast<char>(r->s[r->at++]);
    if (r->n - r->at < 4 || !r->field(0, 12, &t->zh) || !r->field(0, 59, &t->zm)) return false;
  }
  return r->at == r->n;
}

}  // namespace

xrc zmCryptTimeToText(const ASN1_TIME *time, int32_t, char *out) {
  ENSURE(time && out, XRC_BAD_ARG);
  TimeReader r{ASN1_STRING_get0_data(time), ASN1_STRING_length(time), 0};
  TimeFields t{};
  int type = ASN1_STRING_type(time);
  if (type == V_ASN1_UTCTIME) {
    ENSURE(r.n >= 11 && r.field(0, 99, &t.century), XRC_BAD_ENCODING);
    t.century = t.century < 50 ? 2000 : 1900;
    r.at = 0;
  } else if (type == V_ASN1_GENERALIZEDTIME) {
    ENSURE(r.n >= 13 && r.field(0, 99, &t.century), XRC_BAD_ENCODING);
    t.century *= 100;
  } else {
    return XRC_BAD_ENCODING;
  }
  ENSURE(read_fields(&r, &t), XRC_BAD_ENCODING);
  // "%04d%02d%02d%02d%02d%02d%c%02d%02d", written by hand: lookups of CRL
  // entries render one per call.
  int year = t.century + t.year;
  const int fields[] = {year / 100, year % 100, t.month, t.day, t.hour,
                        t.minute,   t.second,   -1,      t.zh,  t.zm};
  char *p = out;
  for (int v : fields) {
    if (v < 0) {
      *p++ = t.sign;
      continue;
    }
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
  }
  *p = 0;
  return XRC_OK;
}

// Checks text in the given form and stores it in time as the same instant in
// UTC, keeping the form (UTCTime only covers 1950 to 2049).
static xrc set_in_utc(ASN1_TIME *time, const char *text, bool utc_form) {
  ASN1_TIME *check = ASN1_TIME_new();
  ENSURE(check, XRC_NO_MEMORY);
  int ok = utc_form ? ASN1_UTCTIME_set_string(check, text)
                    : ASN1_GENERALIZEDTIME_set_string(check, text);
  struct tm tm {};
  if (ok == 1) ok = ASN1_TIME_to_tm(check, &tm);
  ASN1_TIME_free(check);
  ERR_clear_error();
  ENSURE(ok == 1, XRC_BAD_ENCODING);
  int year = tm.tm_year + 1900;
  char z[64];
  if (utc_form) {
    ENSURE(year >= 1950 && year <= 2049, XRC_BAD_ENCODING);
    std::snprintf(z, sizeof(z), "%02d%02d%02d%02d%02d%02dZ", year % 100, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    ok = ASN1_UTCTIME_set_string(time, z);
  } else {
    ENSURE(year >= 0 && year <= 9999, XRC_BAD_ENCODING);
    std::snprintf(z, sizeof(z), "%04d%02d%02d%02d%02d%02dZ", year, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    ok = ASN1_GENERALIZEDTIME_set_string(time, z);
  }
  ERR_clear_error();
  return ok == 1 ? XRC_OK : XRC_NO_MEMORY;
}

// Digits, a sign at len - 5, four digits: the only accepted input form.
static bool input_form(const char *text, size_t len) {
  for (size_t i = 0; i < len; i++) {
    bool sign_at = i == len - 5;
    char c = text[i];
    if (sign_at ? (c != '+' && c != '-') : (c < '0' || c > '9')) return false;
  }
  return true;
}

// The text with a zone "0000" written as "Z"; len is 17 or 19.
static void normalise_zone(const char *text, size_t len, char *buf) {
  std::memcpy(buf, text, len);
  buf[len] = 0;
  if (std::memcmp(buf + len - 4, "0000", 4) == 0) {
    buf[len - 5] = 'Z';
    buf[len - 4] = 0;
  }
}

xrc zmxCryptSetUTCTimeText(ASN1_TIME *time, const char *text) {
  ENSURE(time && text, XRC_BAD_ARG);
  ENSURE(std::strlen(text) == 17 && input_form(text, 17), XRC_BAD_ENCODING);
  char buf[20];
  normalise_zone(text, 17, buf);
  return set_in_utc(time, buf, true);
}

xrc zmxCryptSetTimeText(ASN1_TIME *time, const char *text) {
  ENSURE(time && text, XRC_BAD_ARG);
  size_t len = std::strlen(text);
  if (len == 17) return zmxCryptSetUTCTimeText(time, text);
  ENSURE(len == 19 && input_form(text, 19), XRC_BAD_ENCODING);
  char buf[20];
  normalise_zone(text, 19, buf);
  return set_in_utc(time, buf, false);
}
