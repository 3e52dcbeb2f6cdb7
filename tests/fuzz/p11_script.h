// The scripted PKCS#11 module of the token fuzz target: an in-memory token
// whose objects and whose misbehaviour both come from a script.
//
// Script:
//   slots:u8       slots with a token (modulo 5)
//   state:u8       CK_SESSION_INFO state (modulo 8: 5-7 are not PKCS#11 states)
//   count:u8       objects (modulo 9), each:
//     class:u8     index into kScriptClasses (modulo its size)
//     flags:u8     bit 0 private, bit 1 not a token object, bits 4-7 key type
//                  (index into kScriptKeyTypes, modulo its size)
//     attrs:u8     attributes (modulo 9), each: type:u8 (kScriptAttrs, modulo
//                  its size), length:u16 (big-endian), that many bytes; one
//                  given for CKA_CLASS, CKA_KEY_TYPE or CKA_PRIVATE replaces
//                  the header's
//   then faults, two bytes per module call in call order (none once used up):
//     op:u8 arg:u8 with op modulo 8:
//       0     behave
//       1     return kScriptRv[arg] and write nothing
//       2     behave, then return kScriptRv[arg]
//       3     lie about one length or count: the attribute at (op >> 3) of
//             the template gets the lie arg & 15 (a length from its real
//             one and its buffer's), a count the lie arg (slot list, handles
//             found, login steps), an output length the lie arg & 15
//       4     odd bytes: token information, session state, handles found
//             and session handles from arg
//       5-7   behave
// Writes never go past the buffer the caller gave; only what is reported lies.
#pragma once
#include <cstddef>
#include <cstdint>

// The module's export that takes the script (copied) for the calls that follow.
typedef void (*kvfuzz_p11_script_fn)(const uint8_t *script, size_t length);
#define KVFUZZ_P11_SCRIPT "kvfuzz_p11_script"
// File name of the module, next to the fuzz targets.
#define KVFUZZ_P11_MODULE "libkv_fuzz_p11.so"
