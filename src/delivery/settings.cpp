// The two settings the host writes: the routing selector and the default socket.
#include "zelrtp.h"

char sessionidEnable[92] = {};
int32_t defaultClientHandle = 0;

extern "C" void noxRegisterSendingSocket(int32_t sockfd) noexcept {
  defaultClientHandle = sockfd;
}
