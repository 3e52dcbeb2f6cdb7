// Bank-login test library. Its entry point is exported under the quoted name
// (the quotes are part of the symbol); built a second time with
// BANKLOGIN_PLAIN_NAME for a library whose export lacks the quotes.
//
// Behaviour: text1 "rv" returns the number in text2 (C notation); otherwise
// 0 when text2 is "bank-secret", else CKR_PIN_INCORRECT. Every call appends
// "text1|text2|session" to $BANKLOGIN_OUT (default $KV_TEST_WORK/banklogin.out).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "token/p11.h"

#ifdef BANKLOGIN_PLAIN_NAME
#define BANKLOGIN_SYMBOL "ZM_Orrery_BankLogin"
#else
#define BANKLOGIN_SYMBOL "\"\\\"ZM_Orrery_BankLogin\\\"\""
#endif

extern "C" __attribute__((visibility("default"))) CK_RV banklogin_entry(
    const char *text1, const char *text2, CK_SESSION_HANDLE session) __asm__(BANKLOGIN_SYMBOL);

static void record(const char *t1, const char *t2, CK_SESSION_HANDLE s) {
  const char *out = getenv("BANKLOGIN_OUT");
  char path[512];
  const char *work = getenv("KV_TEST_WORK");
  if (!out && work) {
    snprintf(path, sizeof(path), "%s/banklogin.out", work);
    out = path;
  }
  if (!out) return;
  FILE *f = fopen(out, "a");
  if (!f) return;
  fprintf(f, "%s|%s|%lu\n", t1 ? t1 : "(null)", t2 ? t2 : "(null)", s);
  fclose(f);
}

CK_RV banklogin_entry(const char *text1, const char *text2, CK_SESSION_HANDLE session) {
  record(text1, text2, session);
  if (!text1 || !text2) return CKR_ARGUMENTS_BAD;
  if (strcmp(text1, "rv") == 0) return strtoul(text2, nullptr, 0);
  return strcmp(text2, "bank-secret") == 0 ? CKR_OK : CKR_PIN_INCORRECT;
}
