// SPDX-License-Identifier: Apache-2.0
// The BCX proxy handler slot. Its registration also brings the shared mutexes
// into service and its deregistration takes them out.
#include <stdlib.h>

#include "bridge/registration_record.h"
#include "platform/noxlog.h"
#include "mutexes/shared_mutexes.h"
#include "zelrtp.h"

BcxMessageHandlerFn BcxMessageHandler = nullptr;

extern "C" CallbackRegistration *zelRTPBcxProxyRegisterCallBack(
    int32_t tag, void *userData, BcxMessageHandlerFn handler) noexcept {
  CallbackRegistration *record = zelrtp::newRegistration(tag, handler, userData);
  if (record == nullptr) return nullptr;  // slot and mutexes untouched
  __atomic_store_n(&BcxMessageHandler, handler, __ATOMIC_RELAXED);
  zelrtp::bringSharedMutexesIntoService();
  return record;
}

extern "C" int32_t zelRTPBcxProxyDeRegisterCallBack(CallbackRegistration *reg) noexcept {
  free(reg);
  __atomic_store_n(&BcxMessageHandler, nullptr, __ATOMIC_RELAXED);
  zelrtp::takeSharedMutexesOutOfService();
  return 0;
}

extern "C" void zelRTPBCXMsgHandler(void *arg1, void *arg2) noexcept {
  // One read: a deregistration racing this call can never make it call null.
  const BcxMessageHandlerFn handler = __atomic_load_n(&BcxMessageHandler, __ATOMIC_RELAXED);
  if (handler == nullptr) {
    ZELRTP_LOG("ERROR in zelRTPBCXMsgHandler no callback registered yet by App");
    return;
  }
  handler(arg1, arg2, nullptr);
}
