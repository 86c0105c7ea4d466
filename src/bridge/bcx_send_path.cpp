// The slot for the function that carries outgoing BCX messages.
#include "platform/noxlog.h"
#include "zelrtp.h"

BcxSendFn BcxSendFunc = nullptr;

extern "C" void zelRegisterBCXSendFunction(BcxSendFn fn) noexcept {
  BcxSendFunc = fn;
}

extern "C" int32_t zelRTPSendBCXMessage(void * /*ignored*/, int32_t message, void *data) noexcept {
  const BcxSendFn send = __atomic_load_n(&BcxSendFunc, __ATOMIC_RELAXED);
  if (send == nullptr) {
    ZELRTP_LOG("Send function not registered yet hence dropping bcx message");
    return -1;
  }
  send(message, data);  // its failures are not the caller's to see
  return 0;
}
