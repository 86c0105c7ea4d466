#include "socket_write.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace zelrtp {
namespace {

// write(2) with SIGPIPE blocked for this thread, so a pipe whose reader has gone
// reports EPIPE rather than ending the host. A SIGPIPE raised by this write is
// consumed before the old mask returns; one already pending is left alone.
__attribute__((noinline, cold)) ssize_t writeNonSocket(int fd, const void *bytes,
                                                       size_t length) noexcept {
  sigset_t pipeOnly, previous, pending;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigemptyset(&pending);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

  const ssize_t written = write(fd, bytes, length);
  const int savedErrno = errno;
  if (written < 0 && savedErrno == EPIPE && !alreadyPending) {
    const struct timespec noWait = {0, 0};
    while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = savedErrno;
  return written;
}

// Waits until fd can take more bytes. False when poll itself fails.
bool waitWritable(int fd) noexcept {
  struct pollfd want = {fd, POLLOUT, 0};
  for (;;) {
    if (poll(&want, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

__attribute__((cold)) ssize_t afterSendFailed(int fd, const void *bytes, size_t length) noexcept {
  if (errno == ENOTSOCK) return writeNonSocket(fd, bytes, length);
  return -1;
}

__attribute__((cold)) ssize_t finishFrame(int fd, const uint8_t *frame, size_t length,
                                          ssize_t first) noexcept {
  // Nothing is on the stream yet: leave it intact and report failure.
  if (first <= 0) return -1;
  size_t done = static_cast<size_t>(first);
  while (done < length) {
    const ssize_t n = writeNoSignal(fd, frame + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitWritable(fd)) break;
    } else {
      break;  // a real error (or a write of nothing): the peer cannot be helped
    }
  }
  return static_cast<ssize_t>(done);
}

}  // namespace zelrtp
