/* SPDX-License-Identifier: Apache-2.0 */
/* The stand-in's lines on stderr: never a wait, never a signal, never a byte
 * into a descriptor that is not stderr, never half a line left behind.
 *
 * stderr's open file description is the host's and its status flags are never
 * changed, so each kind of stderr gets a path on which the stand-in cannot wait:
 * - a pipe, FIFO or terminal: a description of its own, opened anew through
 *   /proc/self/fd/2 with O_NONBLOCK for each line and closed after it. A pipe
 *   takes a line of at most PIPE_BUF bytes whole or not at all; a terminal may
 *   take its start only, and the next line then begins with '\n', so that none
 *   starts inside a cut one. Kept open, such a description would hold a pipe's
 *   reader off its end of file, and its number could pass to another object.
 *   Where /proc/self/fd/2 cannot be opened (no /proc, or a pipe of another
 *   user's), a pipe or FIFO is written only when poll reports room for a whole
 *   line, as Linux does from PIPE_BUF free bytes (only another writer filling it
 *   between the two calls can then make the write wait), and a terminal gets
 *   nothing.
 * - a regular file: the host's descriptor, which never waits for a reader. A
 *   write that the size limit or a full file system cuts short is taken back
 *   (truncated), so the file holds whole lines only.
 * - a socket: one send(MSG_NOSIGNAL | MSG_DONTWAIT), and only to the socket
 *   that was stderr when the stand-in was loaded. A host that closed stderr may
 *   see a client's socket take number 2, before load or after: that socket gets
 *   nothing. A new pipe, FIFO, terminal or file put on number 2 after load is
 *   followed. AF_UNIX sockets take a line whole or not at all; a TCP socket may
 *   take its start only, as a terminal may.
 * SIGPIPE and SIGXFSZ are held off for the writing thread. What cannot go out at
 * once is dropped (-1), and the stand-in counts it. */
/* A feature-test macro is the one sanctioned use of the name:
 * NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
#define _POSIX_C_SOURCE 200809L /* poll, send, O_CLOEXEC and the signal calls under strict C */

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "noxlog_sink.h"
#include "write_signals_held.h"

_Static_assert(1 + NOXLOG_NOTICE_MAX + NOXLOG_LINE_MAX <= PIPE_BUF,
               "what one call writes must be one atomic pipe write");

/* The socket that stderr was at load, if it was one. */
static int loaded_socket;
static dev_t loaded_dev;
static ino_t loaded_ino;

/* Set when a terminal or TCP socket took only the start of a line. */
static int line_cut;

__attribute__((constructor)) static void remember_stderr(void) {
  const int savedErrno = errno;
  struct stat st;
  if (fstat(STDERR_FILENO, &st) == 0 && S_ISSOCK(st.st_mode)) {
    loaded_socket = 1;
    loaded_dev = st.st_dev;
    loaded_ino = st.st_ino;
  }
  errno = savedErrno;
}

static int same_object(const struct stat *a, dev_t dev, ino_t ino) {
  return a->st_dev == dev && a->st_ino == ino;
}

/* 0 when the text went out, else -1; a cut line is remembered. All but the
 * last '\n' is a whole entry, whose line the next one ends. */
static int outcome(ssize_t written, size_t length) {
  if (written == (ssize_t)length) {
    __atomic_store_n(&line_cut, 0, __ATOMIC_RELAXED);
    return 0;
  }
  if (written > 0) __atomic_store_n(&line_cut, 1, __ATOMIC_RELAXED);
  return written == (ssize_t)length - 1 ? 0 : -1;
}

static int has_room(int fd) {
  struct pollfd want = {fd, POLLOUT, 0};
  return poll(&want, 1, 0) == 1 && (want.revents & POLLOUT);
}

static ssize_t to_stream(const struct stat *st, const char *text, size_t length) {
  const int mode = fcntl(STDERR_FILENO, F_GETFL);
  if (mode < 0 || (mode & O_ACCMODE) == O_RDONLY) return -1; /* not ours to make writable */
  const int fd = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int unavailable = errno == ENOENT || errno == EACCES || errno == EPERM;
    return unavailable && S_ISFIFO(st->st_mode) && has_room(STDERR_FILENO)
               ? zelrtp_write_signals_held(STDERR_FILENO, text, length)
               : -1;
  }
  struct stat opened;
  ssize_t written = -1; /* stderr may have moved on between the two looks */
  if (fstat(fd, &opened) == 0 && same_object(&opened, st->st_dev, st->st_ino))
    written = zelrtp_write_signals_held(fd, text, length);
  close(fd);
  return written;
}

static ssize_t to_file(const char *text, size_t length) {
  const ssize_t written = zelrtp_write_signals_held(STDERR_FILENO, text, length);
  if (written > 0 && (size_t)written < length) {
    /* Cut short: take the fragment back if nothing has been written after it. */
    const off_t end = lseek(STDERR_FILENO, 0, SEEK_CUR);
    struct stat st;
    if (end >= written && fstat(STDERR_FILENO, &st) == 0 && st.st_size == end &&
        ftruncate(STDERR_FILENO, end - written) == 0)
      lseek(STDERR_FILENO, end - written, SEEK_SET);
    return -1;
  }
  return written;
}

int noxlog_sink_write(int32_t module, char *text, size_t length) {
  (void)module;
  struct stat st;
  if (fstat(STDERR_FILENO, &st) != 0) return -1; /* closed */
  if (__atomic_load_n(&line_cut, __ATOMIC_RELAXED)) {
    *--text = '\n'; /* ends the cut line first */
    ++length;
  }
  if (S_ISREG(st.st_mode)) return outcome(to_file(text, length), length);
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))
    return outcome(to_stream(&st, text, length), length);
  if (S_ISSOCK(st.st_mode) && loaded_socket && same_object(&st, loaded_dev, loaded_ino))
    return outcome(send(STDERR_FILENO, text, length, MSG_NOSIGNAL | MSG_DONTWAIT), length);
  return -1;
}
