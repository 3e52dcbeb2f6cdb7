// Token symmetric operations: the mode codes, the mechanism a secret key's
// kind and a mode choose, and multi-part encryption and decryption with a key
// that stays on the token (Init, any number of Updates, Final). The module
// keeps the operation between the calls; one session runs one encryption and
// one decryption at a time.
//
// outputLength: capacity of output on entry, bytes written on success; the
// module's rules for a short buffer apply (9075, the operation stays active).
#pragma once
#include <cstdint>

#include "token/objects.h"

// Mode codes: 0x2K0 ECB, 0x2K1 CBC, 0x2K2 CBC with padding; K is 1 for DES,
// 2 for double- and triple-length DES, 4 for AES. RC4 takes any mode.
enum : uint32_t {
  XP11_MODE_DES_ECB = 0x210,
  XP11_MODE_DES_CBC = 0x211,
  XP11_MODE_DES_CBC_PAD = 0x212,
  XP11_MODE_DES3_ECB = 0x220,
  XP11_MODE_DES3_CBC = 0x221,
  XP11_MODE_DES3_CBC_PAD = 0x222,
  XP11_MODE_AES_ECB = 0x240,
  XP11_MODE_AES_CBC = 0x241,
  XP11_MODE_AES_CBC_PAD = 0x242,
};

// True for the padding modes (low digit 2).
inline bool xp11_mode_pads(uint32_t mode) { return (mode & 0xF) == 2; }

// The mechanism of a secret key of kind 20, 21, 36, 38 or 52 in mode; CBC
// modes take the IV pair of the key's XP11SecretValue as their parameter, as
// it stands (none without a kind record). False when the mode does not
// belong to the kind, or for any other kind.
bool xp11_sym_mechanism(const XP11ObjectRecord *key, uint32_t mode, CK_MECHANISM *out);

// Init finds the key by label when its handle is 0 (the handle is kept in the
// record). 9111 without a function table (before the kind is looked at),
// 9023 for a kind or mode the table does not hold. No session-state check:
// the search decides what a session may see.
xrc OrreryP11EncryptInit(XP11SessionContext *session, uint32_t mode, XP11ObjectRecord *key);
xrc OrreryP11DecryptInit(XP11SessionContext *session, uint32_t mode, XP11ObjectRecord *key);
xrc OrreryP11EncryptUpdate(XP11SessionContext *session, const uint8_t *input, uint32_t inputLength,
                           uint8_t *output, uint32_t *outputLength);
xrc OrreryP11DecryptUpdate(XP11SessionContext *session, const uint8_t *input, uint32_t inputLength,
                           uint8_t *output, uint32_t *outputLength);
xrc OrreryP11EncryptFinal(XP11SessionContext *session, uint8_t *output, uint32_t *outputLength);
xrc OrreryP11DecryptFinal(XP11SessionContext *session, uint8_t *output, uint32_t *outputLength);

// Ends an encryption (decryption) that a failed step may have left active,
// so that the session can start another: its final step into a scratch
// buffer that is wiped and dropped. Harmless when none is active.
void OrreryP11EncryptEnd(XP11SessionContext *session);
void OrreryP11DecryptEnd(XP11SessionContext *session);
