/* SPDX-License-Identifier: Apache-2.0 */
/* write(2) to a descriptor that is not a socket, with the signals a write can
 * raise held off for the calling thread only: SIGPIPE (a pipe whose reader has
 * gone: EPIPE) and SIGXFSZ (a file at the process's size limit: EFBIG). A
 * signal this write raised is consumed before the thread's mask is put back as
 * it was; one already pending is left pending. Shared by the library (C++) and
 * the stand-in logger (C). */
#ifndef ZELRTP_PLATFORM_WRITE_SIGNALS_HELD_H
#define ZELRTP_PLATFORM_WRITE_SIGNALS_HELD_H

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <time.h>
#include <unistd.h>

/* Takes the one pending `signo` off this thread, across EINTR. */
static inline void zelrtp_consume_signal(int signo) {
  sigset_t only;
  const struct timespec noWait = {0, 0};
  sigemptyset(&only);
  sigaddset(&only, signo);
  while (sigtimedwait(&only, NULL, &noWait) < 0 && errno == EINTR) {
  }
}

static inline ssize_t zelrtp_write_signals_held(int fd, const void *bytes, size_t length) {
  sigset_t held;
  sigset_t previous;
  sigset_t pending;
  sigemptyset(&held);
  sigaddset(&held, SIGPIPE);
  sigaddset(&held, SIGXFSZ);
  sigemptyset(&pending);
  pthread_sigmask(SIG_BLOCK, &held, &previous);
  sigpending(&pending);

  const ssize_t written = write(fd, bytes, length);
  const int savedErrno = errno;
  if (written < 0 && (savedErrno == EPIPE || savedErrno == EFBIG)) {
    const int raised = savedErrno == EPIPE ? SIGPIPE : SIGXFSZ;
    if (sigismember(&pending, raised) != 1) zelrtp_consume_signal(raised);
  }
  pthread_sigmask(SIG_SETMASK, &previous, NULL);
  errno = savedErrno;
  return written;
}

#endif /* ZELRTP_PLATFORM_WRITE_SIGNALS_HELD_H */
