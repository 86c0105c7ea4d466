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
 *   standin_probe attributes         a caller thread pinned to one CPU, niced,
 *                                    SCHED_FIFO where allowed, starts the
 *                                    writer: the writer has none of that; then
 *                                    busy, it still sees its line arrive.
 *                                    Prints "attributes ok", then "busy ok"
 *                                    or "busy skipped: why"
 *   standin_probe late-start         threads refused (RLIMIT_NPROC) for 300
 *                                    entries, then allowed: what was queued
 *                                    goes out before exit. "late ok"
 *   standin_probe never-start        threads refused to the end: the exit
 *                                    handler writes the queue. "never ok"
 *   standin_probe drops-at-exit      10 entries with stderr closed, then
 *                                    stderr back and exit: the notice says 10
 *   standin_probe tostop TERMINAL    a session of its own on TERMINAL with
 *                                    TOSTOP set; a child in a background group
 *                                    logs to it and exits: prints "exited" or
 *                                    "stopped" */
#define _GNU_SOURCE /* TOSTOP, TIOCSCTTY, TIOCOUTQ, CPU_SET and gettid under strict C */

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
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

/* The writer seam (tests/interposers/writer_seam.h), which the suite's build
 * links in; the musl check builds the probe alone, for odd-entries. */
int writer_seam_wait_idle(int ms) __attribute__((weak));
extern void (*writer_seam_before_fstat)(int fd) __attribute__((weak));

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
  /* The writer done with it while the client's socket is number 2 and open. */
  if (!writer_seam_wait_idle || !writer_seam_wait_idle(5000))
    FAIL("the writer did not finish within five seconds, or the seam is missing");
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
 * start (1: one at least). 0 when the pipe got exactly its line. */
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
    /* More than one under TSan, whose runtime may start a thread of its own. */
    const int after = threads_now();
    if (before >= 0 && (started ? after <= before : after != before)) _exit(4);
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

/* The writer's thread id, by its name; -1 when there is none. */
static pid_t writer_tid(void) {
  DIR *tasks = opendir("/proc/self/task");
  if (tasks == NULL) return -1;
  pid_t found = -1;
  const struct dirent *task;
  while (found < 0 && (task = readdir(tasks)) != NULL) {
    char path[300];
    char name[32] = {0};
    snprintf(path, sizeof path, "/proc/self/task/%s/comm", task->d_name);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = read(fd, name, sizeof name - 1);
    close(fd);
    if (n > 0 && strcmp(name, "noxlog\n") == 0) found = (pid_t)atoi(task->d_name);
  }
  closedir(tasks);
  return found;
}

struct caller_report {
  char text[200]; /* "" when the caller's checks held */
  char busy[200]; /* "busy ok" or "busy skipped: why" */
};

/* Whether stderr (a pipe) holds bytes nobody has read, looked at without
 * giving up the CPU. */
static int stderr_has_bytes_now(void) {
  int queued = 0;
  return ioctl(STDERR_FILENO, FIONREAD, &queued) == 0 && queued > 0;
}

/* The first caller, made as unlike an ordinary thread as a host can: pinned
 * to the first CPU of the process, niced, SCHED_FIFO 10 where allowed, some
 * signals blocked. */
static void *unusual_caller(void *arg) {
  struct caller_report *report = arg;
  cpu_set_t process, one;
  sched_getaffinity(0, sizeof process, &process);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &process)) {
      CPU_SET(cpu, &one);
      break;
    }
  sched_setaffinity(0, sizeof one, &one);
  setpriority(PRIO_PROCESS, (id_t)gettid(), getpriority(PRIO_PROCESS, (id_t)getpid()) + 5);
  /* Not on one CPU: a sanitizer's pthread_create waits, yielding, for the
   * new thread, which a real-time caller on the only CPU never lets run. */
  struct sched_param fifo;
  memset(&fifo, 0, sizeof fifo);
  fifo.sched_priority = 10;
  const int realTime =
      CPU_COUNT(&process) < 2 ? EXDEV : pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
  sigset_t usr1, before, after;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_SETMASK, &usr1, NULL); /* not what the probe's parent had */
  pthread_sigmask(SIG_SETMASK, NULL, &before);

  const long long start = now_ms();
  noxLogModuleEventSimple(4, 6052, "f.c", 7, "from an unusual caller");
  /* Busy on its one CPU, as a real-time media thread that polls: the line
   * must arrive meanwhile, from a writer on another CPU. */
  int arrived = 0;
  while (!(arrived = stderr_has_bytes_now()) && now_ms() - start < 3000) {
  }
  pthread_sigmask(SIG_SETMASK, NULL, &after);
  struct sched_param ordinary;
  memset(&ordinary, 0, sizeof ordinary);
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary);

  report->text[0] = '\0';
  for (int s = 1; s < NSIG; ++s)
    if (sigismember(&before, s) != sigismember(&after, s))
      snprintf(report->text, sizeof report->text, "the caller's signal mask changed (%d)", s);
  if (CPU_COUNT(&process) < 2)
    snprintf(report->busy, sizeof report->busy,
             "busy skipped: one CPU, which a busy real-time caller keeps to itself");
  else if (realTime != 0)
    snprintf(report->busy, sizeof report->busy, "busy skipped: SCHED_FIFO refused here (%s)",
             strerror(realTime));
  else if (!arrived)
    snprintf(report->busy, sizeof report->busy, "no line in 3 s of a busy real-time caller");
  else
    snprintf(report->busy, sizeof report->busy, "busy ok");
  return NULL;
}

static int writer_attributes(void) {
  cpu_set_t process;
  if (sched_getaffinity(0, sizeof process, &process) != 0) FAIL("sched_getaffinity");
  const int nice = getpriority(PRIO_PROCESS, 0);
  struct caller_report report;
  pthread_t caller;
  if (pthread_create(&caller, NULL, unusual_caller, &report) != 0) FAIL("pthread_create");
  pthread_join(caller, NULL);
  if (report.text[0] != '\0') FAIL("%s", report.text);
  const pid_t writer = writer_tid();
  if (writer < 0) FAIL("no writer thread");
  struct sched_param param;
  const int policy = sched_getscheduler(writer);
  cpu_set_t cpus;
  if (policy != SCHED_OTHER || sched_getparam(writer, &param) != 0 || param.sched_priority != 0)
    FAIL("the writer's policy is %d, priority %d", policy, param.sched_priority);
  errno = 0;
  const int writerNice = getpriority(PRIO_PROCESS, (id_t)writer);
  if (errno != 0 || writerNice != nice)
    FAIL("the writer's niceness is %d, not %d", writerNice, nice);
  if (sched_getaffinity(writer, sizeof cpus, &cpus) != 0 || !CPU_EQUAL(&cpus, &process))
    FAIL("the writer has %d CPUs, not the process's %d", CPU_COUNT(&cpus), CPU_COUNT(&process));
  printf("attributes ok\n%s\n", report.busy);
  return 0;
}

/* No thread can be made from here on (RLIMIT_NPROC, not enforced on root,
 * who becomes nobody): 0, or 1 with why not on stdout. */
static int refuse_threads(void) {
#ifdef ZELRTP_PROBE_COUNTS_COVERAGE
  /* gcov would say on the stderr under test that the user below cannot write
   * root's counters. */
  if (geteuid() == 0) FAIL("skipped: a coverage build run as root (its counters are root's)");
#endif
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
    FAIL("skipped: cannot become an unprivileged user (%s)", strerror(errno));
  struct rlimit limit;
  getrlimit(RLIMIT_NPROC, &limit);
  limit.rlim_cur = 0;
  if (setrlimit(RLIMIT_NPROC, &limit) != 0) FAIL("skipped: setrlimit: %s", strerror(errno));
  return 0;
}

static void *nothing(void *unused) {
  return unused;
}

static int allow_threads(void) {
  struct rlimit limit;
  getrlimit(RLIMIT_NPROC, &limit);
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_NPROC, &limit);
}

static void allow_threads_at_exit(void) {
  allow_threads();
}

/* 300 entries while no thread can be made: the queue fills, the rest are
 * counted. With `late`, threads are allowed again and 40 more entries made
 * (the queue full, each refused): the writer starts and writes the queue
 * before exit. Without, the exit handler writes it. */
static int start_refused(int late) {
  if (refuse_threads() != 0) return 0;
  pthread_t probe;
  if (pthread_create(&probe, NULL, nothing, NULL) == 0) {
    pthread_join(probe, NULL);
    printf("skipped: RLIMIT_NPROC does not refuse threads here\n");
    return 0;
  }
  for (int i = 0; i < 300; ++i) noxLogModuleEventSimple(4, 6052, "f.c", 7, "entry %d", i);
  if (stderr_has_bytes_now()) FAIL("a line went out with no thread to write it");
  if (!late) {
    /* Until main returns: LeakSanitizer's check at exit makes a thread. The
     * stand-in's exit handler, which runs after it, finds no writer started. */
    atexit(allow_threads_at_exit);
    printf("never ok\n");
    return 0; /* exit: the handler writes the queue */
  }
  if (allow_threads() != 0) FAIL("setrlimit: %s", strerror(errno));
  for (int i = 300; i < 340; ++i) noxLogModuleEventSimple(4, 6052, "f.c", 7, "entry %d", i);
  if (!stderr_holds_bytes()) FAIL("threads allowed again, and no line within five seconds");
  printf("late ok\n");
  return 0;
}

static void slow_look(int fd) {
  (void)fd;
  poll(NULL, 0, 50);
}

/* 10 entries that cannot go out, and none after them: the notice at exit. */
static int drops_at_exit(void) {
  const int saved = dup(STDERR_FILENO);
  close(STDERR_FILENO);
  for (int i = 0; i < 10; ++i) noxLogModuleEventSimple(4, 6052, "f.c", 7, "lost %d", i);
  if (!writer_seam_wait_idle || !writer_seam_wait_idle(5000))
    FAIL("the writer did not finish within five seconds, or the seam is missing");
  dup2(saved, STDERR_FILENO);
  close(saved);
  /* The notice's write slowed: exit must wait for it, not merely ask. */
  if (&writer_seam_before_fstat != NULL)
    __atomic_store_n(&writer_seam_before_fstat, slow_look, __ATOMIC_RELEASE);
  printf("exiting\n");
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
  if (argc == 2 && strcmp(argv[1], "attributes") == 0) return writer_attributes();
  if (argc == 2 && strcmp(argv[1], "late-start") == 0) return start_refused(1);
  if (argc == 2 && strcmp(argv[1], "never-start") == 0) return start_refused(0);
  if (argc == 2 && strcmp(argv[1], "drops-at-exit") == 0) return drops_at_exit();
  FAIL(
      "usage: standin_probe log COUNT LENGTH | sends COUNT | client-on-2 | odd-entries | "
      "errno | fork | tostop TERMINAL | attributes | late-start | never-start | drops-at-exit");
}
