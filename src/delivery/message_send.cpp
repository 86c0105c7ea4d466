// SPDX-License-Identifier: Apache-2.0
// The framed send: one control message, under rtp_socket_write_mutex, built on
// the stack and written in one write.
#include <stdint.h>
#include <string.h>

#include "delivery/frame.h"
#include "delivery/routing.h"
#include "delivery/socket_write.h"
#include "mutexes/shared_mutexes.h"
#include "platform/compiler.h"
#include "platform/noxlog.h"
#include "zelrtp.h"

namespace {

// The send itself; rtp_socket_write_mutex is held, so every entry it logs is
// written under it. Each refusal is an unlikely `if` that logs and returns -1.
// Forced inline: a call of its own costs the normal path a frame setup and a
// spill.
__attribute__((always_inline)) inline int32_t sendMessageLocked(uint16_t sessionId,
                                                                uint16_t messageId,
                                                                const void *payload,
                                                                uint16_t payloadLength) noexcept {
  const int32_t id = messageId;
  const int32_t length = payloadLength;
  if (ZELRTP_UNLIKELY(payloadLength > zelrtp::kMaxPayload)) {
    ZELRTP_LOG("zelRTPIPCMessageToApp payload of %d bytes exceeds 1995, messageID %d dropped",
               length, id);
    return -1;
  }
  if (ZELRTP_UNLIKELY(payload == nullptr && payloadLength != 0)) {
    ZELRTP_LOG("zelRTPIPCMessageToApp null payload of %d bytes, messageID %d dropped", length, id);
    return -1;
  }
  const bool perSession = zelrtp::perSessionRouting();
  const int32_t fd = zelrtp::selectClientSocket(perSession, sessionId);
  // One guard for both routings: the normal path pays one branch, the
  // refusal picks its text.
  if (ZELRTP_UNLIKELY(fd <= 0)) {
    if (perSession) {
      ZELRTP_LOG("zelRTPIPCMessageToApp sessionidEnable no socket for session %d",
                 static_cast<int32_t>(sessionId));
    } else {
      ZELRTP_LOG("zelRTPIPCMessageToApp defaultClientHandle is null");
    }
    return -1;
  }

  // Every byte sent is written first, so the frame skips the zero-fill of
  // -ftrivial-auto-var-init=zero: 2000 bytes stored per send for nothing.
  uint8_t frame[zelrtp::kFrameCapacity] ZELRTP_UNINITIALIZED;
  zelrtp::encodeFrameHeader(frame, messageId, payloadLength);
  // Keeps the normal path straight: the copy out of line costs a jump and a code
  // line.
  if (ZELRTP_LIKELY(payloadLength != 0))
    memcpy(frame + zelrtp::kPayloadOffset, payload, payloadLength);
  const int32_t written = static_cast<int32_t>(
      zelrtp::writeWholeFrame(fd, frame, zelrtp::kPayloadOffset + payloadLength));
  // One call for both routings, its text picked without a branch.
  ZELRTP_LOG(
      perSession
          ? "zelRTPIPCMessageToApp sessionidEnable with messageID %d Written %d data to client"
          : "zelRTPIPCMessageToApp messageID : %d Written %d data to client",
      id, written);
  return written;
}

}  // namespace

extern "C" int32_t zelRTPIPCMessageToApp(uint16_t sessionId, uint16_t messageId,
                                         const void *payload, uint16_t payloadLength) noexcept {
  // Between a proxy deregistration and the next registration the mutex is
  // destroyed: the message is refused rather than the mutex locked.
  if (ZELRTP_UNLIKELY(!zelrtp::lockSocketMutexIfInService())) {
    ZELRTP_LOG("zelRTPIPCMessageToApp rtp_socket_write_mutex out of service, messageID %d dropped",
               static_cast<int32_t>(messageId));
    return -1;
  }
  const int32_t result = sendMessageLocked(sessionId, messageId, payload, payloadLength);
  zelrtp::unlockSocketMutex();
  return result;
}
