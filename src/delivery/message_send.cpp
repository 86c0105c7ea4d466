// The framed send: one control message, under rtp_socket_write_mutex, built on
// the stack and written in one system call.
#include <pthread.h>
#include <stdint.h>
#include <string.h>

#include "delivery/frame.h"
#include "delivery/routing.h"
#include "delivery/socket_write.h"
#include "platform/nox_log.h"
#include "shared/shared_mutexes.h"
#include "zelrtp.h"

// Skip the zero-fill that -ftrivial-auto-var-init builds would give the frame:
// every byte sent is written first.
#define ZELRTP_UNINITIALIZED __attribute__((uninitialized))

extern "C" int32_t zelRTPIPCMessageToApp(uint16_t sessionId, uint16_t messageId,
                                         const void *payload, uint16_t payloadLength) noexcept {
  // A destroyed mutex must not be locked: between a proxy deregistration and the
  // next registration the message is refused instead.
  if (__builtin_expect(!zelrtp::sharedMutexesInService(), 0)) {
    ZELRTP_LOG("zelRTPIPCMessageToApp rtp_socket_write_mutex out of service, messageID %d dropped",
               static_cast<int32_t>(messageId));
    return -1;
  }

  pthread_mutex_lock(&rtp_socket_write_mutex);
  int32_t result = -1;
  const bool perSession = zelrtp::perSessionRouting();
  if (__builtin_expect(payloadLength > zelrtp::kMaxPayload, 0)) {
    ZELRTP_LOG("zelRTPIPCMessageToApp payload of %d bytes exceeds 1995, messageID %d dropped",
               static_cast<int32_t>(payloadLength), static_cast<int32_t>(messageId));
  } else if (__builtin_expect(payload == nullptr && payloadLength != 0, 0)) {
    ZELRTP_LOG("zelRTPIPCMessageToApp null payload of %d bytes, messageID %d dropped",
               static_cast<int32_t>(payloadLength), static_cast<int32_t>(messageId));
  } else {
    const int32_t fd = zelrtp::selectClientSocket(perSession, sessionId);
    if (fd <= 0) {
      if (perSession) {
        ZELRTP_LOG("zelRTPIPCMessageToApp sessionidEnable no socket for session %d",
                   static_cast<int32_t>(sessionId));
      } else {
        ZELRTP_LOG("zelRTPIPCMessageToApp defaultClientHandle is null");
      }
    } else {
      uint8_t frame[zelrtp::kFrameCapacity] ZELRTP_UNINITIALIZED;
      zelrtp::encodeFrameHeader(frame, messageId, payloadLength);
      if (payloadLength != 0) memcpy(frame + zelrtp::kPayloadOffset, payload, payloadLength);
      result = static_cast<int32_t>(
          zelrtp::writeWholeFrame(fd, frame, zelrtp::kPayloadOffset + payloadLength));
      if (perSession) {
        ZELRTP_LOG(
            "zelRTPIPCMessageToApp sessionidEnable with messageID %d Written %d data to client",
            static_cast<int32_t>(messageId), result);
      } else {
        ZELRTP_LOG("zelRTPIPCMessageToApp messageID : %d Written %d data to client",
                   static_cast<int32_t>(messageId), result);
      }
    }
  }
  pthread_mutex_unlock(&rtp_socket_write_mutex);
  return result;
}
