// SPDX-License-Identifier: Apache-2.0
// The routing settings the host writes (the selector and the default socket)
// and the setter for the latter; routing.h reads them.
#include "zelrtp.h"

char sessionidEnable[92] = {};
int32_t defaultClientHandle = 0;

extern "C" void noxRegisterSendingSocket(int32_t sockfd) noexcept {
  __atomic_store_n(&defaultClientHandle, sockfd, __ATOMIC_RELAXED);
}
