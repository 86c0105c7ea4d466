// SPDX-License-Identifier: Apache-2.0
// Which client socket a send goes to.
#ifndef ZELRTP_DELIVERY_ROUTING_H
#define ZELRTP_DELIVERY_ROUTING_H

#include <stdint.h>

#include "sessions/registry.h"
#include "zelrtp.h"

namespace zelrtp {

// Only the first byte of the selector is ever read; it is never taken as a
// string, so a buffer with no NUL in it is as good as any. The settings are
// relaxed atomics, as zelrtp.h says, like every slot the host writes.
inline bool perSessionRouting() noexcept {
  return __atomic_load_n(&sessionidEnable[0], __ATOMIC_RELAXED) == '1';
}

// A descriptor, or a value <= 0 meaning there is no socket.
inline int32_t selectClientSocket(bool perSession, uint16_t sessionId) noexcept {
  return perSession ? findSessionSockfd(sessionId)
                    : __atomic_load_n(&defaultClientHandle, __ATOMIC_RELAXED);
}

}  // namespace zelrtp

#endif
