/* SPDX-License-Identifier: Apache-2.0 */
/* The stand-in's writer: one thread of its own that takes lines off the queue
 * and writes them to stderr, so that a log call does no I/O.
 *
 * - Start: the first entry's caller wins a CAS on the state word and creates
 *   the thread, with every signal blocked around pthread_create so that the
 *   thread is born with them all blocked; other callers only enqueue.
 * - Waking: a caller never makes a system call while the writer is awake.
 *   With the queue empty the writer naps (NAP_NS at a time, NAPS times), then
 *   says it is asleep, looks at the queue once more and waits on a futex; a
 *   caller that sees it asleep wakes it. A line waits at most a nap while the
 *   writer naps, a thread wake-up when it sleeps. The say-then-look of the
 *   writer and the publish-then-look of a caller must not pass each other:
 *   the writer, the rare side, makes the full barrier for both with
 *   membarrier(2), so that a caller's path has none (on x86 a fence there
 *   costs as much as formatting the line); where membarrier is not to be had,
 *   each caller makes a fence instead.
 * - Batches: whole lines up to PIPE_BUF bytes, which a pipe takes in one piece
 *   among other writers; a dropped count goes ahead as its notice.
 * - fork: the child starts afresh, queue, writer and counts emptied; its own
 *   writer starts on its first entry.
 * - exit: a destructor gives the writer EXIT_GRACE_NS to write what is
 *   queued. The library is linked -z nodelete: never unloaded under its writer. */
/* A feature-test macro is the one sanctioned use of the name:
 * NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
#define _GNU_SOURCE /* syscall, prctl under strict C */

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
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

/* membarrier(2)'s commands: not every C library ships <linux/membarrier.h>. */
#define NOXLOG_MEMBARRIER_PRIVATE_EXPEDITED 8
#define NOXLOG_MEMBARRIER_REGISTER_PRIVATE_EXPEDITED 16

#define NAP_NS 1000000L          /* 1 ms */
#define NAPS 50                  /* 50 ms awake after the last line */
#define EXIT_GRACE_NS 200000000L /* 200 ms */
#define BATCH_MAX PIPE_BUF

_Static_assert(1 + NOXLOG_NOTICE_MAX + NOXLOG_LINE_MAX <= BATCH_MAX,
               "a notice and the longest line go out in one batch");

enum { NO_WRITER, STARTING, RUNNING };
static int state;         /* NO_WRITER until the first entry's caller starts the thread */
static int asleep;        /* the futex word: 1 while the writer waits untimed */
static int busy;          /* 1 while the writer holds lines it has taken off the queue */
static int line_cut;      /* the last batch left the start of a line: end it first */
static int heavy_barrier; /* 1 once the writer makes the barrier for the callers */
static int never_sleep;   /* 1 when it cannot: the writer naps and never sleeps */

static long futex(int *word, int op, int value, const struct timespec *timeout) {
  return syscall(SYS_futex, word, op, value, timeout, NULL, 0);
}

/* Writes a batch and counts what did not go out: `lines` entries, `ends` their
 * ends in text, `notice` bytes announcing `announced` drops ahead of them. */
static void write_batch(char *text, size_t length, const size_t *ends, size_t lines, size_t notice,
                        unsigned long announced) {
  const size_t done = noxlog_stderr_write(text, length);
  if (done < notice) noxlog_drops_add(announced);
  size_t out = 0;
  while (out < lines && ends[out] <= done) ++out;
  if (out < lines) noxlog_drops_add(lines - out);
  /* Nothing out: a line cut before is still to be ended. */
  if (done > 0) __atomic_store_n(&line_cut, text[done - 1] != '\n', __ATOMIC_RELAXED);
}

/* Takes whole lines off the queue into one batch and writes it; 0 when the
 * queue was empty. */
static int write_queued(void) {
  static char batch[1 + BATCH_MAX];
  static size_t ends[BATCH_MAX / 2];
  size_t used = 0;
  size_t lines = 0;
  size_t notice = 0;
  if (noxlog_queue_front() == NULL) return 0;
  __atomic_store_n(&busy, 1, __ATOMIC_SEQ_CST);
  if (__atomic_load_n(&line_cut, __ATOMIC_RELAXED)) batch[used++] = '\n';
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
  write_batch(batch, used, ends, lines, notice, notice ? announced : 0);
  __atomic_store_n(&busy, 0, __ATOMIC_SEQ_CST);
  return 1;
}

static void nap(void) {
  struct timespec t = {0, NAP_NS};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

/* A full barrier in every thread of the process (membarrier), or in this one
 * where the callers make their own; 0 when neither can be had. */
static int full_barrier_for_all(void) {
  if (__atomic_load_n(&heavy_barrier, __ATOMIC_RELAXED)) {
#ifdef SYS_membarrier
    return syscall(SYS_membarrier, NOXLOG_MEMBARRIER_PRIVATE_EXPEDITED, 0) == 0;
#endif
  }
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  return 1;
}

static void *writer_main(void *unused) {
  (void)unused;
  prctl(PR_SET_NAME, "noxlog", 0, 0, 0);
#ifdef SYS_membarrier
  if (syscall(SYS_membarrier, NOXLOG_MEMBARRIER_REGISTER_PRIVATE_EXPEDITED, 0) == 0)
    __atomic_store_n(&heavy_barrier, 1, __ATOMIC_RELAXED);
#endif
  for (;;) {
    if (write_queued()) continue;
    int naps = 0;
    while (naps < NAPS && noxlog_queue_front() == NULL) {
      nap();
      ++naps;
    }
    if (naps < NAPS || __atomic_load_n(&never_sleep, __ATOMIC_RELAXED)) continue;
    __atomic_store_n(&asleep, 1, __ATOMIC_SEQ_CST);
    if (!full_barrier_for_all()) {
      __atomic_store_n(&asleep, 0, __ATOMIC_SEQ_CST);
      __atomic_store_n(&never_sleep, 1, __ATOMIC_RELAXED);
      continue;
    }
    /* A line published before the flag was seen is found here; one after it
     * finds the flag set and wakes us. */
    if (noxlog_queue_front() == NULL) futex(&asleep, NOXLOG_FUTEX_WAIT_PRIVATE, 1, NULL);
    __atomic_store_n(&asleep, 0, __ATOMIC_SEQ_CST);
  }
  return NULL;
}

/* Wakes the writer if it sleeps; whoever takes the flag makes the one call. */
static void wake_writer(void) {
  if (__atomic_exchange_n(&asleep, 0, __ATOMIC_SEQ_CST))
    futex(&asleep, NOXLOG_FUTEX_WAKE_PRIVATE, 1, NULL);
}

static void start_writer(void) {
  int expected = NO_WRITER;
  if (!__atomic_compare_exchange_n(&state, &expected, STARTING, 0, __ATOMIC_ACQ_REL,
                                   __ATOMIC_RELAXED))
    return;
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_attr_t attributes;
  pthread_t thread;
  int started = pthread_attr_init(&attributes) == 0;
  started = started && pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
            pthread_create(&thread, &attributes, writer_main, NULL) == 0;
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &previous, NULL);
  /* Not started (no threads to spare): a later entry tries again. */
  __atomic_store_n(&state, started ? RUNNING : NO_WRITER, __ATOMIC_RELEASE);
}

int noxlog_sink_write(int32_t module, char *text, size_t length) {
  if (noxlog_queue_push(module, text, length) != 0) {
    noxlog_drops_add(1);
    return -1;
  }
  if (__builtin_expect(__atomic_load_n(&state, __ATOMIC_ACQUIRE) != RUNNING, 0)) start_writer();
  /* Publish, then look: the writer's barrier or this fence keeps the two in
   * order (once a caller skips the fence, the writer's barrier serves it). */
  if (__atomic_load_n(&heavy_barrier, __ATOMIC_RELAXED))
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
  else
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
  if (__atomic_load_n(&asleep, __ATOMIC_RELAXED)) wake_writer();
  return 0;
}

static void start_afresh_in_child(void) {
  noxlog_queue_reset();
  noxlog_drops_reset();
  __atomic_store_n(&state, NO_WRITER, __ATOMIC_RELAXED);
  __atomic_store_n(&asleep, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&busy, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&line_cut, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&heavy_barrier, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&never_sleep, 0, __ATOMIC_RELAXED);
}

__attribute__((constructor)) static void at_load(void) {
  const int savedErrno = errno;
  pthread_atfork(NULL, NULL, start_afresh_in_child);
  errno = savedErrno;
}

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* At exit, what is queued gets its chance: bounded, since stderr may be a
 * terminal nobody reads. */
__attribute__((destructor)) static void at_exit(void) {
  if (__atomic_load_n(&state, __ATOMIC_ACQUIRE) != RUNNING) return;
  const int savedErrno = errno;
  const long long deadline = now_ns() + EXIT_GRACE_NS;
  wake_writer();
  while ((noxlog_queue_front() != NULL || __atomic_load_n(&busy, __ATOMIC_SEQ_CST)) &&
         now_ns() < deadline) {
    struct timespec t = {0, NAP_NS / 4};
    nanosleep(&t, NULL);
  }
  errno = savedErrno;
}
