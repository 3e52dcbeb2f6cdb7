// Mutex callbacks handed to a module through the initialise-arguments
// records: critical sections (recursive mutexes) or mutex handles.
#include "platform/lock.h"
#include "platform/xmem.h"
#include "token/p11_module.h"

CK_RV OrreryP11CsCreateMutex(void **out) {
  if (!out) return CKR_ARGUMENTS_BAD;
  *out = nullptr;
  auto *cs = static_cast<kv_critsec *>(zmxCryptMalloc(sizeof(kv_critsec)));
  if (!cs) return CKR_HOST_MEMORY;
  if (kv_critsec_init(cs) != 0) {
    zmxCryptFree(cs);
    return CKR_GENERAL_ERROR;
  }
  *out = cs;
  return CKR_OK;
}

CK_RV OrreryP11CsDestroyMutex(void *m) {
  if (!m) return CKR_MUTEX_BAD;
  kv_critsec_destroy(static_cast<kv_critsec *>(m));
  zmxCryptFree(m);
  return CKR_OK;
}

CK_RV OrreryP11CsLockMutex(void *m) {
  if (!m) return CKR_MUTEX_BAD;
  kv_critsec_enter(static_cast<kv_critsec *>(m));
  return CKR_OK;
}

CK_RV OrreryP11CsUnlockMutex(void *m) {
  if (!m) return CKR_MUTEX_BAD;
  kv_critsec_leave(static_cast<kv_critsec *>(m));
  return CKR_OK;
}

static CK_RV of_mutex_rc(kv_mutex_rc rc) {
  switch (rc) {
    case KV_MUTEX_OK:
      return CKR_OK;
    case KV_MUTEX_BAD:
      return CKR_MUTEX_BAD;
    default:
      return CKR_GENERAL_ERROR;
  }
}

CK_RV OrreryP11MxCreateMutex(void **out) {
  if (!out) return CKR_ARGUMENTS_BAD;
  kv_mutex *m = kv_mutex_create();
  if (!m) return CKR_GENERAL_ERROR;
  *out = m;
  return CKR_OK;
}

CK_RV OrreryP11MxDestroyMutex(void *m) {
  if (!m) return CKR_MUTEX_BAD;
  return of_mutex_rc(kv_mutex_close(static_cast<kv_mutex *>(m)));
}

CK_RV OrreryP11MxLockMutex(void *m) {
  if (!m) return CKR_MUTEX_BAD;
  return of_mutex_rc(kv_mutex_wait(static_cast<kv_mutex *>(m)));
}

CK_RV OrreryP11MxUnlockMutex(void *m) {
  if (!m) return CKR_MUTEX_BAD;
  return of_mutex_rc(kv_mutex_release(static_cast<kv_mutex *>(m)));
}

// flags 0: CKF_OS_LOCKING_OK is not set, the module locks through these.
CK_C_INITIALIZE_ARGS OrreryP11CriticalSectionArgs = {OrreryP11CsCreateMutex,
                                                     OrreryP11CsDestroyMutex,
                                                     OrreryP11CsLockMutex,
                                                     OrreryP11CsUnlockMutex,
                                                     0,
                                                     nullptr};

CK_C_INITIALIZE_ARGS OrreryP11MutexArgs = {OrreryP11MxCreateMutex,
                                           OrreryP11MxDestroyMutex,
                                           OrreryP11MxLockMutex,
                                           OrreryP11MxUnlockMutex,
                                           0,
                                           nullptr};
