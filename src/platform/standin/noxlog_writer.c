/* SPDX-License-Identifier: Apache-2.0 */
/* The stand-in's writer: one thread of its own that takes lines off the queue
 * and writes them to stderr, so that a log call does no I/O.
 *
 * - Start: an entry's caller that finds no writer wins a CAS on `state` and
 *   creates it, with every signal blocked around pthread_create so that the
 *   thread is born with them all blocked. What it takes is set in its
 *   attributes, not inherited from that caller: SCHED_OTHER, the CPUs and the
 *   niceness the process had at load, a small stack. A start that fails (no
 *   threads to spare) is tried again START_RETRY_ENTRIES entries later, queue
 *   full or not, so that a try's system calls come to less than one an entry.
 * - Waking: a caller never makes a system call while the writer is awake.
 *   With the queue empty the writer naps NAPS times, then says it is asleep,
 *   looks at the queue once more and waits on a futex; a caller that sees it
 *   asleep wakes it. The table below says why neither side can miss the other.
 * - Batches: whole lines up to PIPE_BUF bytes, which a pipe takes in one piece
 *   among other writers; a dropped count goes ahead as its notice.
 * - fork: the child's queue and counts start empty. A child of a process whose
 *   writer was started is a child of a threaded process, where only
 *   async-signal-safe calls are sound: it starts no thread, queues its entries
 *   and its exit handler writes them. Any other child starts its own writer.
 * - exit: a destructor asks the writer to write what is queued and the drops
 *   still unsaid, and waits EXIT_GRACE_NS at most; where no writer runs, it
 *   writes them itself within the same bound. The library is linked
 *   -z nodelete: never unloaded under its writer.
 */
/* clang-format off */
/* The words the callers, the writer and the exit handler share:
 *
 * word          written by                     read by                   order
 * queue tail    callers: the claim's CAS       writer: queue_empty()     seq_cst (1)
 * asleep        writer: 1, then 0; callers     callers after a claim;    seq_cst (1)
 *               and exit: exchange to 0        exit after its ask
 * cell turn     the caller that filled it      writer                    release/acquire (2)
 * exit_request  exit: ASKED; writer: ANSWERED  writer; exit              (1) for ASKED, (3)
 * state         the starter's CAS              callers; exit             release/acquire (4)
 * retry_in      callers                        callers                   relaxed (5)
 * drops count   anyone: fetch-add, exchange    the consumer              relaxed (5)
 *
 * (1) The sleep and the wake; see below. (2) The line's bytes are there before
 * the writer takes the cell (noxlog_queue.c). (3) ANSWERED is a release store
 * made after the writes it answers for; the exit handler's acquire load of it
 * returns only once they are done. (4) The start is decided once; no data
 * rides on it. (5) Counts with no data behind them; read-modify-writes, so
 * none is lost (noxlog_drops.c).
 *
 * A caller's claim, its publish and its look are: CAS(tail, seq_cst),
 * store(turn, release), load(asleep, seq_cst); the writer's are store(asleep,
 * 1, seq_cst), load(tail, seq_cst), then futex wait on asleep == 1. All four
 * seq_cst operations fall in one total order S. If the writer's load misses a
 * claim, it precedes that CAS in S, so the writer's store of 1 precedes the
 * caller's load, which sees 1 (or a later 0 from whoever woke it) and wakes
 * it; the futex wait returns at once when the word is no longer 1. Neither
 * side needs a fence or membarrier: on aarch64 these are ldar/stlr and
 * acquire-release exclusives, on x86 a locked CAS and a plain load. A claimed
 * cell not yet published keeps the writer from sleeping: it naps until the
 * caller's release store. The exit handler's store of ASKED and its look at
 * asleep pair with the writer's store of 1 and its look at exit_request the
 * same way; the writer looks at the queue only once it has seen ASKED, so
 * every line claimed before the ask is written before the answer. Only the
 * consumer (the writer, or the exit handler where none ever ran) reads the
 * queue's consumer side. */
/* clang-format on */
/* A feature-test macro is the one sanctioned use of the name:
 * NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
#define _GNU_SOURCE /* syscall, prctl, pthread_attr_setaffinity_np under strict C */

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "noxlog_drops.h"
#include "noxlog_queue.h"
#include "noxlog_sink.h"
#include "noxlog_stderr.h"

/* The futex calls of the kernel's ABI, named here: not every C library ships
 * <linux/futex.h> (musl does not). */
#define NOXLOG_FUTEX_WAIT_PRIVATE 128 /* FUTEX_WAIT | FUTEX_PRIVATE_FLAG */
#define NOXLOG_FUTEX_WAKE_PRIVATE 129 /* FUTEX_WAKE | FUTEX_PRIVATE_FLAG */

#define NAP_NS 2000000L                  /* 2 ms: the longest a line waits while the writer naps */
#define NAPS 1                           /* naps after the last line before the futex sleep */
#define REFUSED_NAP_NS 20000000L         /* 20 ms: a nap for each futex wait refused */
#define EXIT_GRACE_NS 200000000L         /* 200 ms */
#define EXIT_POLL_NS 250000L             /* the exit handler's look at the writer's answer */
#define START_RETRY_ENTRIES 16           /* entries between tries of a start that failed */
#define WRITER_STACK ((size_t)64 * 1024) /* at least: its deepest call is a short snprintf */
#define BATCH_MAX PIPE_BUF

_Static_assert(1 + NOXLOG_NOTICE_MAX + NOXLOG_LINE_MAX <= BATCH_MAX,
               "a notice and the longest line go out in one batch");

/* NO_THREAD: a child of a threaded process; EXITING: the exit handler has the queue. */
enum { NO_WRITER, STARTING, RUNNING, NO_THREAD, EXITING };
enum { NOT_ASKED, ASKED, ANSWERED };
static int state;
static int retry_in;     /* entries until a failed start is tried again */
static int asleep;       /* the futex word: 1 while the writer waits untimed */
static int exit_request; /* the exit handler's ask and the writer's answer */
static int line_cut;     /* the consumer's only: the last batch left the start of a line */

/* What the writer takes from the process rather than from its first caller. */
static cpu_set_t process_cpus;
static int have_process_cpus;
static int process_nice;
static int have_process_nice;

static long futex(int *word, int op, int value, const struct timespec *timeout) {
  return syscall(SYS_futex, word, op, value, timeout, NULL, 0);
}

/* Writes a batch and counts what did not go out: `lines` entries, `ends` their
 * ends in text, `notice` bytes announcing `announced` drops ahead of them. */
static void write_batch(char *text, size_t length, const size_t *ends, size_t lines, size_t notice,
                        unsigned long announced, long long deadline) {
  const size_t done = noxlog_stderr_write(text, length, deadline);
  if (done < notice) noxlog_drops_add(announced);
  size_t out = 0;
  while (out < lines && ends[out] <= done) ++out;
  if (out < lines) noxlog_drops_add(lines - out);
  /* Nothing out: a line cut before is still to be ended. */
  if (done > 0) line_cut = text[done - 1] != '\n';
}

/* Takes whole lines off the queue into one batch, the drops not yet announced
 * ahead of them, and writes it; with `notice_alone`, the notice goes even
 * without a line. 0 when there was nothing to write. The consumer only. */
static int write_queued(long long deadline, int notice_alone) {
  static char batch[1 + BATCH_MAX];
  static size_t ends[BATCH_MAX / 2];
  size_t used = 0;
  size_t lines = 0;
  size_t notice = 0;
  if (noxlog_queue_front() == NULL && !notice_alone) return 0;
  if (line_cut) batch[used++] = '\n';
  const unsigned long announced = noxlog_drops_take();
  if (announced) {
    notice = noxlog_drops_notice(batch + used, announced);
    if (notice == 0) noxlog_drops_add(announced);
    used += notice;
    notice = used;
  }
  const struct noxlog_line *line;
  while ((line = noxlog_queue_front()) != NULL && used + line->length <= BATCH_MAX) {
    memcpy(batch + used, line->text, line->length);
    used += line->length;
    ends[lines++] = used;
    noxlog_queue_pop();
  }
  if (lines == 0 && notice == 0) return 0;
  write_batch(batch, used, ends, lines, notice, notice ? announced : 0, deadline);
  return 1;
}

static void nap(long ns) {
  struct timespec t = {0, ns};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

/* Nothing for the writer to do: no line claimed, no exit handler asking. */
static int idle(void) {
  return __atomic_load_n(&exit_request, __ATOMIC_SEQ_CST) != ASKED && noxlog_queue_empty();
}

/* Something to do at once: a line to take, or an exit to answer. A line
 * claimed and not yet copied in is not: the writer naps rather than spin on
 * a caller that may not be running. */
static int work_ready(void) {
  return noxlog_queue_front() != NULL ||
         (__atomic_load_n(&exit_request, __ATOMIC_SEQ_CST) == ASKED && noxlog_queue_empty());
}

/* Waits until there may be something to do: a few naps, then the futex. A
 * wait the kernel refuses (a host's seccomp policy installed after the start)
 * becomes a long nap, each time, rather than a spin on the refusal. */
static void rest(void) {
  for (int naps = 0; naps < NAPS; ++naps) {
    if (work_ready()) return;
    nap(NAP_NS);
  }
  __atomic_store_n(&asleep, 1, __ATOMIC_SEQ_CST);
  /* A claim this look misses sees asleep == 1 and wakes us (the table). */
  const int refused = idle() && futex(&asleep, NOXLOG_FUTEX_WAIT_PRIVATE, 1, NULL) != 0 &&
                      errno != EAGAIN && errno != EINTR;
  __atomic_store_n(&asleep, 0, __ATOMIC_SEQ_CST);
  if (refused && idle()) nap(REFUSED_NAP_NS);
}

/* The exit handler asked: once what was claimed before the ask is written, the
 * drops still unsaid go out as their notice, and the answer. */
static void answer_exit(void) {
  if (__atomic_load_n(&exit_request, __ATOMIC_SEQ_CST) != ASKED || !noxlog_queue_empty()) return;
  write_queued(-1, 1);
  __atomic_store_n(&exit_request, ANSWERED, __ATOMIC_RELEASE);
}

static void *writer_main(void *unused) {
  (void)unused;
  prctl(PR_SET_NAME, "noxlog", 0, 0, 0);
  if (have_process_nice) setpriority(PRIO_PROCESS, 0, process_nice); /* 0: this thread */
#ifndef __GLIBC__
  if (have_process_cpus) sched_setaffinity(0, sizeof process_cpus, &process_cpus);
#endif
  for (;;) {
    if (write_queued(-1, 0)) continue;
    answer_exit();
    rest();
  }
  return NULL;
}

/* Wakes the writer if it sleeps; whoever takes the flag makes the one call. */
static void wake_writer(void) {
  if (__atomic_exchange_n(&asleep, 0, __ATOMIC_SEQ_CST))
    futex(&asleep, NOXLOG_FUTEX_WAKE_PRIVATE, 1, NULL);
}

static int create_writer(void) {
  pthread_attr_t attributes;
  pthread_t thread;
  struct sched_param ordinary = {0};
  if (pthread_attr_init(&attributes) != 0) return 0;
  /* No smaller than the C library allows (128 KiB on aarch64's glibc); a size
   * it refuses still leaves its default. */
  const long least = PTHREAD_STACK_MIN; /* a call of sysconf in newer glibc */
  const size_t stack = least > 0 && (size_t)least > WRITER_STACK ? (size_t)least : WRITER_STACK;
  (void)pthread_attr_setstacksize(&attributes, stack);
  int made = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
             pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED) == 0 &&
             pthread_attr_setschedpolicy(&attributes, SCHED_OTHER) == 0 &&
             pthread_attr_setschedparam(&attributes, &ordinary) == 0;
#ifdef __GLIBC__
  /* Set before it first runs: a real-time caller spinning on its one CPU
   * would otherwise keep the writer from ever moving itself. */
  const int cpus =
      made && __atomic_load_n(&have_process_cpus, __ATOMIC_RELAXED) &&
      pthread_attr_setaffinity_np(&attributes, sizeof process_cpus, &process_cpus) == 0;
#endif
  made = made && pthread_create(&thread, &attributes, writer_main, NULL) == 0;
#ifdef __GLIBC__
  /* The CPUs of load time may be gone (hotplug, a new cpuset): without them. */
  if (!made && cpus) __atomic_store_n(&have_process_cpus, 0, __ATOMIC_RELAXED);
#endif
  pthread_attr_destroy(&attributes);
  return made;
}

static void start_writer(void) {
  if (__atomic_load_n(&retry_in, __ATOMIC_RELAXED) > 0 &&
      __atomic_sub_fetch(&retry_in, 1, __ATOMIC_RELAXED) > 0)
    return;
  int expected = NO_WRITER;
  if (!__atomic_compare_exchange_n(&state, &expected, STARTING, 0, __ATOMIC_ACQ_REL,
                                   __ATOMIC_RELAXED))
    return;
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const int started = create_writer();
  pthread_sigmask(SIG_SETMASK, &previous, NULL);
  if (!started) __atomic_store_n(&retry_in, START_RETRY_ENTRIES, __ATOMIC_RELAXED);
  __atomic_store_n(&state, started ? RUNNING : NO_WRITER, __ATOMIC_RELEASE);
}

int noxlog_sink_write(int32_t module, char *text, size_t length) {
  const int queued = noxlog_queue_push(module, text, length) == 0;
  /* Tried whether the line was taken or not: a full queue waits for a writer. */
  if (__builtin_expect(__atomic_load_n(&state, __ATOMIC_ACQUIRE) == NO_WRITER, 0)) start_writer();
  if (!queued) {
    noxlog_drops_add(1);
    return -1;
  }
  /* After the claim (seq_cst in the push): see the table. */
  if (__atomic_load_n(&asleep, __ATOMIC_SEQ_CST)) wake_writer();
  return 0;
}

static void start_afresh_in_child(void) {
  const int parent = __atomic_load_n(&state, __ATOMIC_RELAXED);
  noxlog_queue_reset();
  noxlog_drops_reset();
  __atomic_store_n(&state, parent == STARTING || parent == RUNNING ? NO_THREAD : NO_WRITER,
                   __ATOMIC_RELAXED);
  __atomic_store_n(&retry_in, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&asleep, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&exit_request, NOT_ASKED, __ATOMIC_RELAXED);
  line_cut = 0;
}

__attribute__((constructor)) static void at_load(void) {
  const int savedErrno = errno;
  const pid_t process = getpid(); /* its main thread's settings, not this thread's */
  have_process_cpus = sched_getaffinity(process, sizeof process_cpus, &process_cpus) == 0;
  errno = 0;
  process_nice = getpriority(PRIO_PROCESS, (id_t)process);
  have_process_nice = errno == 0;
  pthread_atfork(NULL, NULL, start_afresh_in_child);
  errno = savedErrno;
}

/* The exit handler as the queue's consumer, no writer having run: what is
 * queued and the drops unsaid, by the deadline; its signals blocked as the
 * writer's are, and a SIGPIPE or SIGXFSZ its writes raised taken back. */
static void write_at_exit(long long deadline) {
  static const int raised[] = {SIGPIPE, SIGXFSZ};
  sigset_t all;
  sigset_t previous;
  sigset_t pendingBefore;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  sigpending(&pendingBefore);
  while (noxlog_stderr_now_ns() < deadline && write_queued(deadline, 0)) {
  }
  if (noxlog_stderr_now_ns() < deadline) write_queued(deadline, 1);
  for (size_t i = 0; i < sizeof raised / sizeof raised[0]; ++i) {
    sigset_t one;
    sigset_t pending;
    sigemptyset(&one);
    sigaddset(&one, raised[i]);
    const struct timespec now = {0, 0};
    if (!sigismember(&pendingBefore, raised[i]) && sigpending(&pending) == 0 &&
        sigismember(&pending, raised[i]))
      sigtimedwait(&one, NULL, &now);
  }
  pthread_sigmask(SIG_SETMASK, &previous, NULL);
}

/* At exit, what is queued gets its chance: bounded, since stderr may be a
 * terminal nobody reads. */
__attribute__((destructor)) static void at_exit(void) {
  const int savedErrno = errno;
  const long long deadline = noxlog_stderr_now_ns() + EXIT_GRACE_NS;
  int now;
  while ((now = __atomic_load_n(&state, __ATOMIC_ACQUIRE)) == STARTING &&
         noxlog_stderr_now_ns() < deadline)
    nap(EXIT_POLL_NS);
  if (now == RUNNING) {
    __atomic_store_n(&exit_request, ASKED, __ATOMIC_SEQ_CST);
    wake_writer();
    while (__atomic_load_n(&exit_request, __ATOMIC_ACQUIRE) != ANSWERED &&
           noxlog_stderr_now_ns() < deadline)
      nap(EXIT_POLL_NS);
  } else if ((now == NO_WRITER || now == NO_THREAD) &&
             __atomic_compare_exchange_n(&state, &now, EXITING, 0, __ATOMIC_ACQ_REL,
                                         __ATOMIC_RELAXED)) {
    write_at_exit(deadline); /* no writer ran, and none will start now */
  }
  errno = savedErrno;
}
