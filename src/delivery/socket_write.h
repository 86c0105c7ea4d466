// SPDX-License-Identifier: Apache-2.0
// Writes to client descriptors that never raise SIGPIPE, and that finish a
// frame once it is started unless the peer fails or stalls past a bound. The
// fast paths are inline: on a socket that takes the whole write they are one
// send(2) and a compare.
#ifndef ZELRTP_DELIVERY_SOCKET_WRITE_H
#define ZELRTP_DELIVERY_SOCKET_WRITE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/types.h>

#include "platform/compiler.h"

namespace zelrtp {

// Called once send(2) failed: a descriptor that is not a socket (a pipe, a
// file) gets write(2) with SIGPIPE and SIGXFSZ held off; any other failure
// stays -1 with errno as send left it.
ssize_t writeIfNotSocket(int fd, const void *bytes, size_t length) noexcept;

// The rest of a frame whose first write moved `first` bytes of `length`:
// -1 when that was nothing, else the bytes out when it stopped (all of them,
// or fewer after a real error or a second of waiting for a stalled reader or
// for memory the kernel was short of).
ssize_t finishFrame(int fd, const uint8_t *frame, size_t length, ssize_t first) noexcept;

// One write, as write(2) would do it, except that a peer that has gone yields
// -1/EPIPE instead of killing the process.
inline ssize_t writeNoSignal(int fd, const void *bytes, size_t length) noexcept {
  const ssize_t n = send(fd, bytes, length, MSG_NOSIGNAL);
  if (ZELRTP_LIKELY(n >= 0)) return n;
  return writeIfNotSocket(fd, bytes, length);
}

// Writes a whole frame. Once any byte is out, the rest follows across EINTR,
// short writes, EAGAIN (waiting for POLLOUT) and ENOBUFS or ENOMEM (pausing),
// a second at most in all, stopping early only on another error. Returns the
// bytes written, or -1 when none could be; errno is the failing call's.
inline ssize_t writeWholeFrame(int fd, const uint8_t *frame, size_t length) noexcept {
  const ssize_t n = send(fd, frame, length, MSG_NOSIGNAL);
  // A frame is never empty, so the normal path's one compare also rules out a
  // failure, sparing it writeNoSignal's test.
  if (ZELRTP_LIKELY(n == static_cast<ssize_t>(length))) return n;
  return finishFrame(fd, frame, length, n >= 0 ? n : writeIfNotSocket(fd, frame, length));
}

}  // namespace zelrtp

#endif
