// SPDX-License-Identifier: Apache-2.0
// The slot for the function that carries outgoing BCX messages.
#include "platform/noxlog.h"
#include "zelrtp.h"

BcxSendFn BcxSendFunc = nullptr;

extern "C" void zelRegisterBCXSendFunction(BcxSendFn fn) noexcept {
  __atomic_store_n(&BcxSendFunc, fn, __ATOMIC_RELAXED);
}

extern "C" int32_t zelRTPSendBCXMessage(void * /*ignored*/, int32_t message, void *data) noexcept {
  // One read: a change racing this call can never make it call null.
  const BcxSendFn sendFunction = __atomic_load_n(&BcxSendFunc, __ATOMIC_RELAXED);
  if (sendFunction == nullptr) {
    ZELRTP_LOG("Send function not registered yet hence dropping bcx message");
    return -1;
  }
  sendFunction(message, data);  // its failures are not the caller's to see
  return 0;
}
