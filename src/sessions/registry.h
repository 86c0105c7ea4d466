// SPDX-License-Identifier: Apache-2.0
// Look-up into the session registry for the sends, without a trip through the
// exported symbol (which a host could interpose and which costs a PLT call).
#ifndef ZELRTP_SESSIONS_REGISTRY_H
#define ZELRTP_SESSIONS_REGISTRY_H

#include <stdint.h>

#include "zelrtp.h"

namespace zelrtp {

// The oldest entry's sockfd for sessionId, as stored, or -1. Load, compare and
// follow per node; nothing else.
inline int32_t findSessionSockfd(uint16_t sessionId) noexcept {
  for (const SessionNode *node = sessionListHead; node != nullptr; node = node->next) {
    if (node->sessionId == sessionId) return node->sockfd;
  }
  return -1;
}

}  // namespace zelrtp

#endif
