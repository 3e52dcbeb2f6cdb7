// Conditions on one certificate: subject attribute values and serial lists.
#pragma once
#include <openssl/x509.h>

// 0 met, 1 not met, -1 malformed criteria. Lines "key=value" separated by
// LF; keys "E"/"Email", "SN", "SN!" or a subject attribute name.
int mod_cert_match_criteria(const X509 *cert, const char *criteria, int flags);
// 0 when the serial number is one of the hexadecimal items separated by
// ";", else 1.
int mod_serial_in_list(const X509 *cert, const char *list);
