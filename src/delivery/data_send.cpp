// SPDX-License-Identifier: Apache-2.0
// The raw data send: the caller's bytes as they are, one write, no lock.
#include <stdint.h>

#include "delivery/routing.h"
#include "delivery/socket_write.h"
#include "platform/compiler.h"
#include "platform/noxlog.h"
#include "zelrtp.h"

extern "C" int32_t zelRTPIPCDataToApp(uint16_t sessionId, const void *data,
                                      uint32_t length) noexcept {
  const bool perSession = zelrtp::perSessionRouting();
  const int32_t fd = zelrtp::selectClientSocket(perSession, sessionId);
  if (ZELRTP_UNLIKELY(fd <= 0)) {
    ZELRTP_LOG(perSession ? "zelRTPIPCDataToApp socfd is null"
                          : "zelRTPIPCDataToApp defaultClientHandle is null");
    return -1;
  }

  // Linux moves at most 0x7ffff000 bytes per write, so the count fits in 32 bits.
  const int32_t written = static_cast<int32_t>(zelrtp::writeNoSignal(fd, data, length));
  if (perSession) {
    ZELRTP_LOG("zelRTPIPCDataToApp sessionidEnabled Written %d data to client", written);
  } else {
    ZELRTP_LOG("zelRTPIPCDataToApp Written %d data to client", written);
  }
  return written;
}
