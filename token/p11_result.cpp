// The mapping of PKCS#11 values to the token layer's result codes.
#include "token/p11_result.h"

namespace {

// Ascending; the k-th value (0-based) gives 9001 + k.
const CK_RV kMapped[] = {
    CKR_CANCEL,                            // 9001
    CKR_HOST_MEMORY,                       // 9002
    CKR_SLOT_ID_INVALID,                   // 9003
    CKR_GENERAL_ERROR,                     // 9004
    CKR_FUNCTION_FAILED,                   // 9005
    CKR_ARGUMENTS_BAD,                     // 9006
    CKR_NO_EVENT,                          // 9007
    CKR_NEED_TO_CREATE_THREADS,            // 9008
    CKR_CANT_LOCK,                         // 9009
    CKR_ATTRIBUTE_READ_ONLY,               // 9010
    CKR_ATTRIBUTE_SENSITIVE,               // 9011
    CKR_ATTRIBUTE_TYPE_INVALID,            // 9012
    CKR_ATTRIBUTE_VALUE_INVALID,           // 9013
    CKR_DATA_INVALID,                      // 9014
    CKR_DATA_LEN_RANGE,                    // 9015
    CKR_DEVICE_ERROR,                      // 9016
    CKR_DEVICE_MEMORY,                     // 9017
    CKR_DEVICE_REMOVED,                    // 9018
    CKR_ENCRYPTED_DATA_INVALID,            // 9019
    CKR_ENCRYPTED_DATA_LEN_RANGE,          // 9020
    CKR_FUNCTION_CANCELED,                 // 9021
    CKR_FUNCTION_NOT_PARALLEL,             // 9022
    CKR_FUNCTION_NOT_SUPPORTED,            // 9023
    CKR_KEY_HANDLE_INVALID,                // 9024
    CKR_KEY_SIZE_RANGE,                    // 9025
    CKR_KEY_TYPE_INCONSISTENT,             // 9026
    CKR_KEY_NOT_NEEDED,                    // 9027
    CKR_KEY_CHANGED,                       // 9028
    CKR_KEY_NEEDED,                        // 9029
    CKR_KEY_INDIGESTIBLE,                  // 9030
    CKR_KEY_FUNCTION_NOT_PERMITTED,        // 9031
    CKR_KEY_NOT_WRAPPABLE,                 // 9032
    CKR_KEY_UNEXTRACTABLE,                 // 9033
    CKR_MECHANISM_INVALID,                 // 9034
    CKR_MECHANISM_PARAM_INVALID,           // 9035
    CKR_OBJECT_HANDLE_INVALID,             // 9036
    CKR_OPERATION_ACTIVE,                  // 9037
    CKR_OPERATION_NOT_INITIALIZED,         // 9038
    CKR_PIN_INCORRECT,                     // 9039
    CKR_PIN_INVALID,                       // 9040
    CKR_PIN_LEN_RANGE,                     // 9041
    CKR_PIN_EXPIRED,                       // 9042
    CKR_PIN_LOCKED,                        // 9043
    CKR_SESSION_CLOSED,                    // 9044
    CKR_SESSION_COUNT,                     // 9045
    CKR_SESSION_HANDLE_INVALID,            // 9046
    CKR_SESSION_PARALLEL_NOT_SUPPORTED,    // 9047
    CKR_SESSION_READ_ONLY,                 // 9048
    CKR_SESSION_EXISTS,                    // 9049
    CKR_SESSION_READ_ONLY_EXISTS,          // 9050
    CKR_SESSION_READ_WRITE_SO_EXISTS,      // 9051
    CKR_SIGNATURE_INVALID,                 // 9052
    CKR_SIGNATURE_LEN_RANGE,               // 9053
    CKR_TEMPLATE_INCOMPLETE,               // 9054
    CKR_TEMPLATE_INCONSISTENT,             // 9055
    CKR_TOKEN_NOT_PRESENT,                 // 9056
    CKR_TOKEN_NOT_RECOGNIZED,              // 9057
    CKR_TOKEN_WRITE_PROTECTED,             // 9058
    CKR_UNWRAPPING_KEY_HANDLE_INVALID,     // 9059
    CKR_UNWRAPPING_KEY_SIZE_RANGE,         // 9060
    CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT,  // 9061
    CKR_USER_ALREADY_LOGGED_IN,            // 9062
    CKR_USER_NOT_LOGGED_IN,                // 9063
    CKR_USER_PIN_NOT_INITIALIZED,          // 9064
    CKR_USER_TYPE_INVALID,                 // 9065
    CKR_USER_ANOTHER_ALREADY_LOGGED_IN,    // 9066
    CKR_USER_TOO_MANY_TYPES,               // 9067
    CKR_WRAPPED_KEY_INVALID,               // 9068
    CKR_WRAPPED_KEY_LEN_RANGE,             // 9069
    CKR_WRAPPING_KEY_HANDLE_INVALID,       // 9070
    CKR_WRAPPING_KEY_SIZE_RANGE,           // 9071
    CKR_WRAPPING_KEY_TYPE_INCONSISTENT,    // 9072
    CKR_RANDOM_SEED_NOT_SUPPORTED,         // 9073
    CKR_RANDOM_NO_RNG,                     // 9074
    CKR_BUFFER_TOO_SMALL,                  // 9075
    CKR_SAVED_STATE_INVALID,               // 9076
    CKR_INFORMATION_SENSITIVE,             // 9077
    CKR_STATE_UNSAVEABLE,                  // 9078
    CKR_CRYPTOKI_NOT_INITIALIZED,          // 9079
    CKR_CRYPTOKI_ALREADY_INITIALIZED,      // 9080
    CKR_MUTEX_BAD,                         // 9081
    CKR_MUTEX_NOT_LOCKED,                  // 9082
    CKR_VENDOR_DEFINED,                    // 9083
};
const unsigned kMappedCount = sizeof(kMapped) / sizeof(kMapped[0]);
static_assert(sizeof(kMapped) / sizeof(kMapped[0]) == 83, "83 mapped PKCS#11 values");

// Own codes that pass through unchanged.
const int32_t kOwn[] = {XRC_NO_MEMORY,      XRC_P11_NOT_FOUND, XRC_P11_EXISTS,  XRC_P11_AMBIGUOUS,
                        XRC_P11_NOT_LOADED, XRC_P11_NO_TABLE,  XRC_P11_BAD_SLOT};

}  // namespace

xrc OrreryP11MapResult(CK_RV value) {
  if (value == CKR_OK) return XRC_OK;
  // Binary search over the ascending table.
  unsigned lo = 0, hi = kMappedCount;
  while (lo < hi) {
    unsigned mid = (lo + hi) / 2;
    if (kMapped[mid] == value) return xrc_of(9001 + static_cast<int32_t>(mid));
    if (kMapped[mid] < value)
      lo = mid + 1;
    else
      hi = mid;
  }
  for (int32_t own : kOwn)
    if (value == static_cast<CK_RV>(own)) return xrc_of(own);
  return XRC_P11_OTHER;
}

unsigned OrreryP11MappedCount() { return kMappedCount; }

CK_RV OrreryP11MappedValue(unsigned k) { return k < kMappedCount ? kMapped[k] : CKR_OK; }
