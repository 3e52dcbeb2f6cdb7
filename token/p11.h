// PKCS#11 declarations of this platform (natural alignment, 8-byte CK_ULONG).
#pragma once
#include <p11-kit/pkcs11.h>

static_assert(sizeof(CK_ULONG) == 8, "CK_ULONG is 8 bytes here");
static_assert(sizeof(CK_ATTRIBUTE) == 24, "CK_ATTRIBUTE layout");
static_assert(sizeof(CK_MECHANISM) == 24, "CK_MECHANISM layout");
static_assert(sizeof(CK_C_INITIALIZE_ARGS) == 48, "CK_C_INITIALIZE_ARGS layout");
static_assert(sizeof(CK_SESSION_INFO) == 32, "CK_SESSION_INFO layout");
static_assert(sizeof(CK_TOKEN_INFO) == 208, "CK_TOKEN_INFO layout");
