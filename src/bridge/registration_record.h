// SPDX-License-Identifier: Apache-2.0
// Allocation of the record a register call hands back to its registrant.
#ifndef ZELRTP_BRIDGE_REGISTRATION_RECORD_H
#define ZELRTP_BRIDGE_REGISTRATION_RECORD_H

#include <stdint.h>
#include <stdlib.h>

#include "zelrtp.h"

namespace zelrtp {

// A filled record, or null when allocation fails. Nothing is validated: a null
// handler is stored like any other.
inline CallbackRegistration *newRegistration(int32_t tag, AppMessageHandlerFn handler,
                                             void *userData) noexcept {
  auto *record = static_cast<CallbackRegistration *>(malloc(sizeof(CallbackRegistration)));
  if (record == nullptr) return nullptr;
  record->tag = tag;
  record->handler = handler;
  record->userData = userData;
  return record;
}

}  // namespace zelrtp

#endif
