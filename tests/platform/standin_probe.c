/* SPDX-License-Identifier: Apache-2.0 */
/* A host process of its own for the stand-in's tests, so that stderr can be
 * what it was when the stand-in was loaded: standin_test.cpp starts it with
 * stderr a socket, or closed, and reads what arrives. It reports on stdout,
 * since stderr is what is under test, and exits 0 when its own checks held.
 *
 *   standin_probe log COUNT LENGTH   COUNT entries of LENGTH letters; prints
 *                                    "written N", how many the stand-in wrote
 *   standin_probe sends COUNT        COUNT framed sends to a client that reads
 *                                    them all; each must return 8 at once
 *   standin_probe client-on-2        fd 2 closed (before load, or now after one
 *                                    entry) and a client's socket taking its
 *                                    number: the client must get only frames
 *   standin_probe odd-entries        no file name, no format, a file name longer
 *                                    than a line: each still one whole line
 *                                    (run on glibc and on musl, which crashes
 *                                    where glibc forgives a null format)
 *   standin_probe errno              prints "errno N", errno as main found it
 *   standin_probe fork               a child before any entry, with a writer
 *                                    of its own; then stderr a pipe nobody
 *                                    reads, the queue full, and a child that
 *                                    starts no thread: each child's pipe
 *                                    gets its own line alone
 *   standin_probe tostop TERMINAL    a session of its own on TERMINAL with
 *                                    TOSTOP set; a child in a background group
 *                                    logs to it and exits: prints "exited" or
 *                                    "stopped" */
#define _DEFAULT_SOURCE /* TOSTOP, TIOCSCTTY and TIOCOUTQ under strict C */

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "noxlog.h"
#include "zelrtp.h"

#define FAIL(...)        \
  do {                   \
    printf(__VA_ARGS__); \
    putchar('\n');       \
    return 1;            \
  } while (0)

/* errno as main found it: the constructors of what the probe loads ran before. */
static int errno_at_start;

static long long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* Reads fd until it holds `count` bytes or ends, five seconds at most: the
 * stand-in's writer puts lines there in its own time. */
static size_t read_for(int fd, char *got, size_t count) {
  const long long deadline = now_ms() + 5000;
  size_t used = 0;
  while (used < count) {
    struct pollfd readable = {fd, POLLIN, 0};
    const long long left = deadline - now_ms();
    if (left <= 0 || poll(&readable, 1, (int)left) <= 0) break;
    const ssize_t n = read(fd, got + used, count - used);
    if (n <= 0) break;
    used += (size_t)n;
  }
  return used;
}

/* Waits, five seconds at most, until stderr (a pipe or a socket) holds bytes
 * that its reader has not taken: the writer has written. */
static int stderr_holds_bytes(void) {
  const long long deadline = now_ms() + 5000;
  while (now_ms() < deadline) {
    int queued = 0;
    if ((ioctl(STDERR_FILENO, FIONREAD, &queued) == 0 && queued > 0) ||
        (ioctl(STDERR_FILENO, TIOCOUTQ, &queued) == 0 && queued > 0)) /* a socket's SIOCOUTQ */
      return 1;
    poll(NULL, 0, 1);
  }
  return 0;
}

static int log_entries(long count, long length) {
  char *text = malloc((size_t)length + 1);
  if (text == NULL) FAIL("no memory");
  memset(text, 'y', (size_t)length);
  text[length] = '\0';
  long written = 0;
  for (long i = 0; i < count; ++i)
    written += noxLogModuleEventSimple(4, 6052, "f.c", 7, "%s", text) == 0;
  free(text);
  printf("written %ld\n", written);
  return 0;
}

static int framed_sends(long count) {
  int client[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, client) != 0) FAIL("socketpair: %s", strerror(errno));
  noxRegisterSendingSocket(client[0]);
  char got[8];
  for (long i = 0; i < count; ++i) {
    const int32_t sent = zelRTPIPCMessageToApp(1, 2, "abc", 3);
    if (sent != 8) FAIL("send %ld returned %d", i, (int)sent);
    if (pthread_mutex_trylock(&rtp_socket_write_mutex) != 0) FAIL("send %ld kept the mutex", i);
    pthread_mutex_unlock(&rtp_socket_write_mutex);
    if (recv(client[1], got, sizeof got, MSG_WAITALL) != (ssize_t)sizeof got)
      FAIL("frame %ld did not arrive", i);
  }
  printf("sends ok\n");
  return 0;
}

/* The client's stream must be these frames and nothing else: a log line in it
 * would make it malformed from that byte on. */
static int client_on_2(void) {
  struct stat st;
  if (fstat(STDERR_FILENO, &st) == 0) { /* open at load: log through it, then close it */
    noxLogModuleEventSimple(4, 6052, "f.c", 7, "stderr still open");
    if (!stderr_holds_bytes()) FAIL("the first line never went out");
    close(STDERR_FILENO);
  }
  int client[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, client) != 0) FAIL("socketpair: %s", strerror(errno));
  if (client[0] != STDERR_FILENO) FAIL("the client's socket took number %d, not 2", client[0]);
  zelRTPAddSession(9, client[0]); /* logs "zelRTPAddSession success" */
  noxRegisterSendingSocket(client[0]);
  enum { frames = 100 };
  for (int i = 0; i < frames; ++i)
    if (zelRTPIPCMessageToApp(9, (uint16_t)i, "abc", 3) != 8) FAIL("send %d failed", i);
  if (zelRTPIPCDataToApp(9, "raw", 3) != 3) FAIL("the raw send failed");
  shutdown(client[0], SHUT_WR);

  unsigned char want[frames * 8 + 3], got[sizeof want + 4096];
  for (int i = 0; i < frames; ++i) {
    const unsigned char frame[8] = {ZELRTP_FRAME_TYPE, (unsigned char)i, 0, 3, 0, 'a', 'b', 'c'};
    memcpy(want + i * 8, frame, sizeof frame);
  }
  memcpy(want + frames * 8, "raw", 3);
  size_t used = 0;
  ssize_t n;
  while ((n = read(client[1], got + used, sizeof got - used)) > 0) used += (size_t)n;
  if (used != sizeof want || memcmp(got, want, sizeof want) != 0)
    FAIL("the client got %zu bytes, not the %zu of its frames", used, sizeof want);
  printf("client ok\n");
  return 0;
}

static int odd_entries(void) {
  enum { line_max = 1024 };
  static char long_name[3000];
  memset(long_name, 'n', sizeof long_name - 1);
  static const char *const want[] = {"[4/6052] ?:7 text\n", "[4/6052] f.c:7 \n", NULL};
  int out[2];
  if (pipe(out) != 0) FAIL("pipe: %s", strerror(errno));
  dup2(out[1], STDERR_FILENO); /* a new pipe on stderr after load is followed */
  close(out[1]);
  /* Through a pointer, which carries no format check: a null format is the point. */
  int32_t (*const log)(int32_t, int32_t, const char *, int32_t, const char *, ...) =
      noxLogModuleEventSimple;
  if (log(4, 6052, NULL, 7, "text") != 0 || log(4, 6052, "f.c", 7, NULL) != 0 ||
      log(4, 6052, long_name, 7, "text") != 0)
    FAIL("an entry was not taken");
  char got[4 * line_max];
  const size_t used = read_for(out[0], got, strlen(want[0]) + strlen(want[1]) + line_max);
  size_t at = 0;
  for (int i = 0; want[i] != NULL; at += strlen(want[i++]))
    if (used < at + strlen(want[i]) || memcmp(got + at, want[i], strlen(want[i])) != 0)
      FAIL("entry %d arrived as %.*s", i, (int)(used - at), got + at);
  /* The long name fills the line, cut to leave room for its '\n'. */
  if (used - at != line_max || memcmp(got + at, "[4/6052] nnn", 12) != 0 || got[used - 1] != '\n' ||
      memchr(got + at, '\n', line_max - 1) != NULL)
    FAIL("the long-named entry arrived as %zu bytes", used - at);
  printf("odd entries ok\n");
  return 0;
}

/* The threads of this process now, from /proc/self/status: -1 without /proc.
 * Only async-signal-safe calls, for a forked child. */
static int threads_now(void) {
  char status[4096];
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t n = read(fd, status, sizeof status - 1);
  close(fd);
  if (n <= 0) return -1;
  status[n] = '\0';
  const char *line = strstr(status, "\nThreads:");
  return line ? atoi(line + strlen("\nThreads:")) : -1;
}

/* Forks a child that logs `text` to a pipe of its own and, when `at_once`,
 * reads its own line back while it lives; otherwise it exits and the parent
 * reads what its exit wrote. `started` is how many threads its entry must
 * start. 0 when the pipe got exactly its line. */
static int child_logs(const char *text, int at_once, int started) {
  int out[2];
  if (pipe(out) != 0) FAIL("pipe: %s", strerror(errno));
  char want[256];
  const int wanted = snprintf(want, sizeof want, "[4/6052] f.c:7 %s\n", text);
  const pid_t child = fork();
  if (child < 0) FAIL("fork: %s", strerror(errno));
  if (child == 0) {
    dup2(out[1], STDERR_FILENO);
    close(out[1]);
    const int before = threads_now();
    if (noxLogModuleEventSimple(4, 6052, "f.c", 7, "%s", text) != 0) _exit(3);
    if (before >= 0 && threads_now() != before + started) _exit(4);
    if (at_once) {
      char got[256];
      const size_t used = read_for(out[0], got, (size_t)wanted);
      if (used != (size_t)wanted || memcmp(got, want, used) != 0) _exit(5);
    }
    exit(0); /* the stand-in's exit handler has its chance */
  }
  close(out[1]);
  int status = 0;
  waitpid(child, &status, 0); /* first: one reader at a time on the pipe */
  char got[4096];
  const size_t used = read_for(out[0], got, sizeof got); /* to its end */
  close(out[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    FAIL("the child logging \"%s\" failed: %#x", text, status);
  const size_t left = at_once ? 0 : (size_t)wanted; /* what the child did not read back */
  if (used != left || memcmp(got, want, used) != 0)
    FAIL("the child's stderr got \"%.*s\" after its own reads", (int)used, got);
  return 0;
}

/* A child after fork starts afresh, none of its parent's queued lines in its
 * queue. A child of this process before its writer started (one thread)
 * starts its own and its line goes out at once. A child forked while the
 * parent's writer waits on stderr nobody reads (two threads) starts none:
 * its line goes out at its exit. */
static int fork_afresh(void) {
  if (child_logs("first child", 1, 1) != 0) return 1;
  for (int i = 0; i < 400; ++i) /* stderr full: the writer waits, the queue fills */
    noxLogModuleEventSimple(4, 6052, "f.c", 7, "parent %d", i);
  if (child_logs("second child", 0, 0) != 0) return 1;
  printf("fork ok\n");
  return 0;
}

/* A background job whose terminal has TOSTOP set is stopped by SIGTTOU when
 * it writes there, unless the writing thread blocks that signal. */
static int background_with_tostop(const char *terminal) {
  if (setsid() < 0) FAIL("setsid: %s", strerror(errno));
  const int tty = open(terminal, O_RDWR); /* the session's controlling terminal */
  if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0)
    FAIL("no controlling terminal: %s", strerror(errno));
  struct termios mode;
  if (tcgetattr(tty, &mode) != 0) FAIL("tcgetattr: %s", strerror(errno));
  mode.c_lflag |= TOSTOP;
  if (tcsetattr(tty, TCSANOW, &mode) != 0) FAIL("tcsetattr: %s", strerror(errno));
  const pid_t job = fork();
  if (job < 0) FAIL("fork: %s", strerror(errno));
  if (job == 0) {
    setpgid(0, 0); /* a group of its own, not the terminal's foreground */
    dup2(tty, STDERR_FILENO);
    noxLogModuleEventSimple(4, 6052, "f.c", 7, "from the background");
    exit(0); /* the stand-in's writer gets its time to write */
  }
  setpgid(job, job);
  const long long deadline = now_ms() + 5000;
  int status = 0;
  pid_t ended;
  while ((ended = waitpid(job, &status, WUNTRACED | WNOHANG)) == 0 && now_ms() < deadline)
    poll(NULL, 0, 5);
  if (ended == job && WIFSTOPPED(status)) {
    kill(job, SIGKILL);
    waitpid(job, &status, 0);
    printf("stopped\n");
    return 0;
  }
  if (ended != job) {
    kill(job, SIGKILL);
    FAIL("the job neither ended nor stopped within five seconds");
  }
  printf(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "exited\n" : "failed\n");
  return 0;
}

int main(int argc, char **argv) {
  errno_at_start = errno;
  /* Only stdin, stdout and stderr are the parent's to give. */
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  if (argc == 4 && strcmp(argv[1], "log") == 0)
    return log_entries(strtol(argv[2], NULL, 10), strtol(argv[3], NULL, 10));
  if (argc == 3 && strcmp(argv[1], "sends") == 0) return framed_sends(strtol(argv[2], NULL, 10));
  if (argc == 2 && strcmp(argv[1], "client-on-2") == 0) return client_on_2();
  if (argc == 2 && strcmp(argv[1], "odd-entries") == 0) return odd_entries();
  if (argc == 2 && strcmp(argv[1], "errno") == 0) {
    printf("errno %d\n", errno_at_start);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "fork") == 0) return fork_afresh();
  if (argc == 3 && strcmp(argv[1], "tostop") == 0) return background_with_tostop(argv[2]);
  FAIL(
      "usage: standin_probe log COUNT LENGTH | sends COUNT | client-on-2 | odd-entries | "
      "errno | fork | tostop TERMINAL");
}
