// SPDX-License-Identifier: Apache-2.0
// The application message handler slot: register, deregister, dispatch.
#include <stdlib.h>

#include "bridge/registration_record.h"
#include "platform/noxlog.h"
#include "zelrtp.h"

AppMessageHandlerFn AppMessageHandler = nullptr;

extern "C" CallbackRegistration *zelRTPIPCRegisterCallBack(int32_t tag, void *userData,
                                                           AppMessageHandlerFn handler) noexcept {
  CallbackRegistration *record = zelrtp::newRegistration(tag, handler, userData);
  if (record == nullptr) return nullptr;
  // An earlier record stays its owner's to free.
  __atomic_store_n(&AppMessageHandler, handler, __ATOMIC_RELAXED);
  return record;
}

extern "C" int32_t zelRTPIPCUnRegisterCallBack(CallbackRegistration *reg) noexcept {
  free(reg);
  __atomic_store_n(&AppMessageHandler, nullptr, __ATOMIC_RELAXED);
  return 0;
}

extern "C" void zelRTPIPCHandler(void *arg1, void *arg2, void *arg3) noexcept {
  // One read: a deregistration racing this call can never make it call null.
  const AppMessageHandlerFn handler = __atomic_load_n(&AppMessageHandler, __ATOMIC_RELAXED);
  if (handler == nullptr) {
    ZELRTP_LOG("ERROR in zelRTPIPCHandler");
    return;
  }
  handler(arg1, arg2, arg3);
}
