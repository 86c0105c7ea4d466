// SPDX-License-Identifier: Apache-2.0
// Allocation of the record a register call hands back to its registrant.
#ifndef ZELRTP_BRIDGE_REGISTRATION_RECORD_H
#define ZELRTP_BRIDGE_REGISTRATION_RECORD_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "zelrtp.h"

// Registrants read the record back field by field: tag, handler, userData.
static_assert(offsetof(CallbackRegistration, tag) == 0, "CallbackRegistration.tag");
static_assert(offsetof(CallbackRegistration, handler) == sizeof(void *),
              "CallbackRegistration.handler");
static_assert(offsetof(CallbackRegistration, userData) == 2 * sizeof(void *),
              "CallbackRegistration.userData");
static_assert(sizeof(CallbackRegistration) == 3 * sizeof(void *), "CallbackRegistration size");
static_assert(sizeof(AppMessageHandlerFn) == sizeof(void *), "handler slots are pointer-sized");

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
