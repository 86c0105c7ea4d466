/* SPDX-License-Identifier: Apache-2.0 */
/* The stand-in's lines on stderr, as its writer thread puts them there.
 *
 * The object looked at is the object written: each batch takes a private
 * duplicate of fd 2 (close-on-exec), checks that and writes that, so a host
 * that closes fd 2 or puts something else on it meanwhile can only have the
 * batch go to what stderr was a moment before. What it gets:
 * - a pipe, FIFO, terminal or /dev/null: ordinary blocking writes, going on
 *   from where a short write stopped, and polling when the host made the
 *   description non-blocking (EAGAIN): a line is never cut. The writer may wait
 *   on a reader that never reads; the callers do not (noxlog_writer.c).
 * - a regular file: the same; a write that the size limit or a full file
 *   system cuts short is taken back to the end of the last whole line, but only
 *   while the file still ends where that write ended. For an O_APPEND file the
 *   writer writes through a description of its own, opened through
 *   /proc/self/fd, whose offset after the append is where its write ended,
 *   whatever the host does with the shared offset. Without /proc a write cut by
 *   the size limit ended at the limit; a file system's cut is then left, ended
 *   by the next line's '\n'.
 * - a socket: only the socket that was stderr when the stand-in was loaded. A
 *   host that closed stderr may see a client's socket take number 2 after
 *   load: that socket gets nothing. (A client socket already on 2 at load
 *   cannot be told from a log collector's: docs/logging.md.)
 * - nothing: a read-only stderr, a pty master (reopening it would make a new
 *   pty; writing it is typing into the terminal), and every character device
 *   that is neither a terminal nor /dev/null (a watchdog, a serial line, a
 *   sound device on fd 2 is a host's mistake a logger must not act on).
 * A new pipe, FIFO, terminal or file put on number 2 after load is followed.
 * The writer's signals are all blocked, so SIGPIPE, SIGXFSZ and a background
 * job's SIGTTOU (TOSTOP) neither reach the host nor stop it.
 *
 * The descriptors a batch holds are in held[], under held_lock, from the
 * moment they exist until they are closed: a child forked meanwhile closes its
 * copies at once (its fork handler), so a slow write in the parent never keeps
 * a pipe's reader from its end of file while children live. The lock is held
 * only around making and closing them, never across a write. */
/* A feature-test macro is the one sanctioned use of the name:
 * NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
#define _GNU_SOURCE /* F_DUPFD_CLOEXEC, O_CLOEXEC, TIOCGPTN and memrchr under strict C */

#include "noxlog_stderr.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

/* The socket that stderr was at load, if it was one. */
static int loaded_socket;
static dev_t loaded_dev;
static ino_t loaded_ino;

/* The batch's duplicate of fd 2 and its own O_APPEND description; -1 none. */
static pthread_mutex_t held_lock = PTHREAD_MUTEX_INITIALIZER;
static int held[2] = {-1, -1};
enum { DUPLICATE, OWN_DESCRIPTION };

static void hold_fork(void) {
  pthread_mutex_lock(&held_lock);
}
static void release_in_parent(void) {
  pthread_mutex_unlock(&held_lock);
}
static void close_held_in_child(void) {
  for (size_t i = 0; i < sizeof held / sizeof held[0]; ++i) {
    if (held[i] >= 0) close(held[i]);
    held[i] = -1;
  }
  pthread_mutex_unlock(&held_lock);
}

/* Records fd, made with held_lock taken, as held[slot]; lets the lock go. */
static int hold(int slot, int fd) {
  held[slot] = fd;
  pthread_mutex_unlock(&held_lock);
  return fd;
}
static void let_go(int slot) {
  pthread_mutex_lock(&held_lock);
  if (held[slot] >= 0) close(held[slot]);
  held[slot] = -1;
  pthread_mutex_unlock(&held_lock);
}

__attribute__((constructor)) static void remember_stderr(void) {
  const int savedErrno = errno;
  struct stat st;
  if (fstat(STDERR_FILENO, &st) == 0 && S_ISSOCK(st.st_mode)) {
    loaded_socket = 1;
    loaded_dev = st.st_dev;
    loaded_ino = st.st_ino;
  }
  pthread_atfork(hold_fork, release_in_parent, close_held_in_child);
  errno = savedErrno;
}

static int same_object(const struct stat *a, dev_t dev, ino_t ino) {
  return a->st_dev == dev && a->st_ino == ino;
}

static int is_pty_master(int fd) {
  unsigned int number;
  return ioctl(fd, TIOCGPTN, &number) == 0;
}

/* A character device a person or nobody reads: a terminal (not a pty's
 * master) or /dev/null, whose number Linux fixes at 1:3. */
static int is_terminal_or_null(int fd, const struct stat *st) {
  if (st->st_rdev == makedev(1, 3)) return 1;
  return isatty(fd) && !is_pty_master(fd);
}

long long noxlog_stderr_now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* Waits for room on fd: until deadline (-1: for good); 0 when it came. A
 * write of at most PIPE_BUF bytes that a pipe says it has room for does not
 * block; the exit handler's batches are no longer. */
static int wait_for_room(int fd, long long deadline) {
  for (;;) {
    int timeout = -1;
    if (deadline >= 0) {
      const long long left = deadline - noxlog_stderr_now_ns();
      if (left <= 0) return -1;
      timeout = (int)((left + 999999) / 1000000);
    }
    struct pollfd room = {fd, POLLOUT, 0};
    const int n = poll(&room, 1, timeout);
    if (n > 0) return 0;
    if (n < 0 && errno != EINTR) return -1;
  }
}

/* Writes all of text unless fd fails or the deadline comes; how much went.
 * errno says why not. */
static size_t write_all(int fd, const char *text, size_t length, long long deadline) {
  size_t done = 0;
  while (done < length) {
    if (deadline >= 0 && wait_for_room(fd, deadline) != 0) break;
    const ssize_t n = write(fd, text + done, length - done);
    if (n > 0) {
      done += (size_t)n;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (wait_for_room(fd, deadline) != 0) break;
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return done;
}

/* The end of the last whole line in text[0, done). */
static size_t whole_lines(const char *text, size_t done) {
  const char *last = done ? memrchr(text, '\n', done) : NULL;
  return last ? (size_t)(last - text) + 1 : 0;
}

/* For an O_APPEND file, a description of the writer's own on the same file:
 * its offset is this writer's alone. -1 when there is none (no /proc). */
static int own_append_description(int fd, const struct stat *st) {
  char path[32];
  if (snprintf(path, sizeof path, "/proc/self/fd/%d", fd) >= (int)sizeof path) return -1;
  pthread_mutex_lock(&held_lock);
  const int own = hold(OWN_DESCRIPTION, open(path, O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC));
  struct stat opened;
  if (own >= 0 && fstat(own, &opened) == 0 && same_object(&opened, st->st_dev, st->st_ino))
    return own;
  let_go(OWN_DESCRIPTION);
  return -1;
}

/* Where a write cut short by `error` ended, by the writer's own reckoning;
 * -1 when it cannot say. */
static off_t end_of_cut(int fd, int ownOffset, int error) {
  if (ownOffset) return lseek(fd, 0, SEEK_CUR);
  struct rlimit limit; /* a shared offset is the host's to move: the limit is not */
  if (error == EFBIG && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    return (off_t)limit.rlim_cur;
  return -1;
}

static size_t to_file(int fd, int flags, const struct stat *st, const char *text, size_t length,
                      long long deadline) {
  const int own = (flags & O_APPEND) ? own_append_description(fd, st) : -1;
  const int target = own >= 0 ? own : fd;
  size_t done = write_all(target, text, length, deadline);
  if (done < length) {
    const int error = errno;
    const size_t kept = whole_lines(text, done);
    /* Without O_APPEND the shared offset is where stderr's writes go, ours too. */
    const off_t end = end_of_cut(target, own >= 0 || !(flags & O_APPEND), error);
    struct stat now;
    if (kept < done && end >= (off_t)(done - kept) && fstat(target, &now) == 0 &&
        now.st_size == end && ftruncate(target, end - (off_t)(done - kept)) == 0) {
      if (!(flags & O_APPEND)) lseek(target, end - (off_t)(done - kept), SEEK_SET);
      done = kept;
    }
  }
  if (own >= 0) let_go(OWN_DESCRIPTION);
  return done;
}

size_t noxlog_stderr_write(const char *text, size_t length, long long deadline) {
  const int savedErrno = errno;
  pthread_mutex_lock(&held_lock);
  const int fd = hold(DUPLICATE, fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
  if (fd < 0) return 0; /* closed, or no number free */
  size_t done = 0;
  struct stat st;
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && fstat(fd, &st) == 0) {
    if (S_ISREG(st.st_mode))
      done = to_file(fd, flags, &st, text, length, deadline);
    else if (S_ISFIFO(st.st_mode) || (S_ISCHR(st.st_mode) && is_terminal_or_null(fd, &st)) ||
             (S_ISSOCK(st.st_mode) && loaded_socket && same_object(&st, loaded_dev, loaded_ino)))
      done = write_all(fd, text, length, deadline);
  }
  let_go(DUPLICATE);
  errno = savedErrno;
  return done;
}
