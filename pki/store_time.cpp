// Times of the chain check: the verification time written out once, and
// certificate and CRL time fields held against it with X509_cmp_time's
// answers, without a time_t conversion (or the time-zone lock) per field.
#include <cstring>

#include "pki/store.h"

namespace {

constexpr int kDigits = 14;  // YYYYMMDDHHMMSS

void put(char *p, int64_t v, int width) {
  for (int i = width - 1; i >= 0; i--, v /= 10) p[i] = static_cast<char>('0' + v % 10);
}

int two(const char *p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The ranges ASN1_TIME_to_tm accepts: month, day of that month, hour,
// minute, second (no leap second).
bool in_range(const char *f) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = two(f) * 100 + two(f + 2), month = two(f + 4), day = two(f + 6);
  if (month < 1 || month > 12 || day < 1) return false;
  if (day > kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0)) return false;
  return two(f + 8) <= 23 && two(f + 10) <= 59 && two(f + 12) <= 59;
}

}  // namespace

zm_when zmCryptWhen(time_t t) {
  zm_when w{};
  int64_t s = static_cast<int64_t>(t), days = s / 86400, sec = s % 86400;
  if (sec < 0) {
    sec += 86400;
    days--;
  }
  // Days since 1970-01-01 to a civil date (proleptic Gregorian, eras of 400 years).
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t doe = days - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  w.ok = year >= 0 && year <= 9999;
  if (!w.ok) return w;
  put(w.text, year, 4);
  put(w.text + 4, month, 2);
  put(w.text + 6, day, 2);
  put(w.text + 8, sec / 3600, 2);
  put(w.text + 10, sec / 60 % 60, 2);
  put(w.text + 12, sec % 60, 2);
  return w;
}

int zmCryptCmpTime(const ASN1_TIME *field, const zm_when &at) {
  if (!field || !at.ok) return 0;
  // RFC 5280's fixed forms only, as X509_cmp_time: YYMMDDHHMMSSZ, YYYYMMDDHHMMSSZ.
  int type = ASN1_STRING_type(field), n = ASN1_STRING_length(field);
  if (!(type == V_ASN1_UTCTIME && n == 13) && !(type == V_ASN1_GENERALIZEDTIME && n == 15))
    return 0;
  const unsigned char *d = ASN1_STRING_get0_data(field);
  for (int i = 0; i < n - 1; i++)
    if (d[i] < '0' || d[i] > '9') return 0;
  if (d[n - 1] != 'Z') return 0;
  char f[kDigits];
  if (n == 13) {  // two-digit years: 50 to 99 are 19xx, the rest 20xx
    std::memcpy(f, d[0] < '5' ? "20" : "19", 2);
    std::memcpy(f + 2, d, kDigits - 2);
  } else {
    std::memcpy(f, d, kDigits);
  }
  if (!in_range(f)) return 0;
  // Digits of one width in one order: text order is time order.
  return std::memcmp(f, at.text, kDigits) <= 0 ? -1 : 1;
}

zm_when zmCryptWhenOf(X509_STORE_CTX *ctx, bool *checked) {
  X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
  unsigned long flags = X509_VERIFY_PARAM_get_flags(param);
  bool own = flags & X509_V_FLAG_USE_CHECK_TIME;
  if (checked) *checked = own || !(flags & X509_V_FLAG_NO_CHECK_TIME);
  return zmCryptWhen(own ? X509_VERIFY_PARAM_get_time(param) : std::time(nullptr));
}
