// SPDX-License-Identifier: Apache-2.0
// The routing settings the host writes (the selector and the default socket)
// and the setter for the latter; routing.h reads them.
#include "zelrtp.h"

char sessionidEnable[92] = {};
int32_t defaultClientHandle = 0;

static_assert(sizeof sessionidEnable == 92, "hosts write a 92-byte selector");
static_assert(sizeof defaultClientHandle == 4, "a 32-bit descriptor");

extern "C" void noxRegisterSendingSocket(int32_t sockfd) noexcept {
  __atomic_store_n(&defaultClientHandle, sockfd, __ATOMIC_RELAXED);
}
