// SPDX-License-Identifier: Apache-2.0
// The slow paths of writing to a client: descriptors that are not sockets, and
// the rest of a frame the first write did not take.
#include "socket_write.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "platform/write_signals_held.h"

namespace zelrtp {
namespace {

// How long, in all, the library waits for a stalled reader to take the rest of
// a frame it started (zelrtp.h says what it costs the other senders): short,
// because every framed send of the daemon queues behind it.
constexpr int kFrameFinishWaitMs = 1000;

// The pause before writing again after the kernel was short of buffers: long
// enough that the loop never spins, short against the bound.
constexpr int kShortOfMemoryPauseMs = 10;

int64_t monotonicMs() noexcept {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits until fd can take more bytes or `deadline` passes, across EINTR. False
// when the wait is over without room (errno EAGAIN) or poll itself failed.
bool waitWritable(int fd, int64_t deadline) noexcept {
  struct pollfd want = {fd, POLLOUT, 0};
  for (;;) {
    const int64_t left = deadline - monotonicMs();
    const int ready = left > 0 ? poll(&want, 1, static_cast<int>(left)) : 0;
    if (ready > 0) return true;
    if (ready == 0) {
      errno = EAGAIN;  // the socket never took the rest in time
      return false;
    }
    if (errno != EINTR) return false;
  }
}

// Sleeps a little, never past `deadline`, before a write the kernel refused for
// want of memory is tried again. False, with errno `error`, once the deadline
// has passed.
bool pauseBeforeRetry(int64_t deadline, int error) noexcept {
  const int64_t left = deadline - monotonicMs();
  if (left <= 0) {
    errno = error;
    return false;
  }
  // No descriptors: poll is a sleep here; an interruption ends it early.
  const int pause = left < kShortOfMemoryPauseMs ? static_cast<int>(left) : kShortOfMemoryPauseMs;
  return poll(nullptr, 0, pause) >= 0 || errno == EINTR;
}

}  // namespace

__attribute__((cold)) ssize_t writeIfNotSocket(int fd, const void *bytes, size_t length) noexcept {
  if (errno == ENOTSOCK) return zelrtp_write_signals_held(fd, bytes, length);
  return -1;
}

__attribute__((cold)) ssize_t finishFrame(int fd, const uint8_t *frame, size_t length,
                                          ssize_t first) noexcept {
  // Nothing is on the stream yet: leave it intact and report failure.
  if (first <= 0) return -1;
  size_t done = static_cast<size_t>(first);
  int64_t deadline = 0;  // set when the first wait starts
  while (done < length) {
    const ssize_t n = writeNoSignal(fd, frame + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Only a full socket or a kernel short of memory for a moment passes with time.
    const int error = errno;
    const bool full = error == EAGAIN || error == EWOULDBLOCK;
    if (n == 0 || !(full || error == ENOBUFS || error == ENOMEM)) break;
    if (deadline == 0) deadline = monotonicMs() + kFrameFinishWaitMs;
    if (!(full ? waitWritable(fd, deadline) : pauseBeforeRetry(deadline, error))) break;
  }
  return static_cast<ssize_t>(done);
}

}  // namespace zelrtp
