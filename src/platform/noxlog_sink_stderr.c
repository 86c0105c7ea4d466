/* SPDX-License-Identifier: Apache-2.0 */
/* The stand-in's lines on stderr, without disturbing the host that owns it.
 *
 * stderr's open file description is the host's: its status flags are never
 * changed. What each kind of stderr gets:
 * - a socket: one send(MSG_NOSIGNAL | MSG_DONTWAIT), so a full socket drops the
 *   line and a gone peer gives EPIPE, never SIGPIPE. A datagram socket, and an
 *   AF_UNIX stream socket (which queues a line this short as one buffer), take
 *   the line whole or not at all; a TCP socket with less room than the line
 *   may take its start only.
 * - anything else (pipe, file, terminal): poll with no timeout first, and no
 *   write unless it reports room; then one write with SIGPIPE and SIGXFSZ held
 *   off for this thread. On Linux a pipe reports room when it has a free
 *   buffer of PIPE_BUF bytes or more, and a write of at most PIPE_BUF bytes is
 *   atomic, so the line goes in whole at once. Only another writer to the same
 *   pipe filling it between the poll and the write could still make that write
 *   wait for the reader.
 * A line that cannot go out whole at once (full, reader or peer gone, stderr
 * closed) is dropped: the call returns -1 and the host is not told otherwise. */
/* A feature-test macro is the one sanctioned use of the name:
 * NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
#define _POSIX_C_SOURCE 200809L /* poll, send and the signal calls under strict C */

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "noxlog_sink.h"
#include "write_signals_held.h"

_Static_assert(NOXLOG_LINE_MAX <= PIPE_BUF, "a line must be one atomic pipe write");

static int has_room(int fd) {
  struct pollfd want = {fd, POLLOUT, 0};
  return poll(&want, 1, 0) == 1 && (want.revents & POLLOUT);
}

int noxlog_sink_write(int32_t module, char *line, size_t length) {
  (void)module;
  ssize_t n = send(STDERR_FILENO, line, length, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0 && errno == ENOTSOCK)
    n = has_room(STDERR_FILENO) ? zelrtp_write_signals_held(STDERR_FILENO, line, length) : -1;
  return n == (ssize_t)length ? 0 : -1;
}
