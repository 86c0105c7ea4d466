/* SPDX-License-Identifier: Apache-2.0 */
/* The writer seam of writer_seam.h: nanosleep, syscall and fstat of this
 * executable, passed on to the kernel, with the writer's calls (its thread is
 * named "noxlog") counted, hooked or refused, and every futex wake counted. */
/* A feature-test macro is the one sanctioned use of the name:
 * NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
#define _GNU_SOURCE /* syscall, prctl, fstat64 */

#include "writer_seam.h"

#include <dlfcn.h>
#include <errno.h>
#include <linux/futex.h>
#include <stdarg.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

void (*writer_seam_before_fstat)(int fd);
void (*writer_seam_after_nap)(void);
int writer_seam_refuse_futex_wait;

static unsigned long writer_naps;
static unsigned long futex_wakes;  /* by any thread */
static int writer_sleeping;        /* in its untimed wait, */
static unsigned long wakes_before; /* entered when futex_wakes was this */

static int in_writer(void) {
  char name[17] = {0};
  return prctl(PR_GET_NAME, name, 0, 0, 0) == 0 && strcmp(name, "noxlog") == 0;
}

static long real_syscall(long number, long a0, long a1, long a2, long a3, long a4) {
  static long (*real)(long, ...);
  if (real == NULL) {
    void *const found = dlsym(RTLD_NEXT, "syscall");
    memcpy(&real, &found, sizeof real);
  }
  return real(number, a0, a1, a2, a3, a4, 0L);
}

int nanosleep(const struct timespec *wanted, struct timespec *left) {
  const int writer = in_writer();
  if (writer) __atomic_fetch_add(&writer_naps, 1, __ATOMIC_SEQ_CST);
  const int result = (int)real_syscall(SYS_nanosleep, (long)wanted, (long)left, 0, 0, 0);
  void (*const hook)(void) = __atomic_load_n(&writer_seam_after_nap, __ATOMIC_ACQUIRE);
  if (writer && hook != NULL) hook();
  return result;
}

unsigned long writer_seam_naps(void) {
  return __atomic_load_n(&writer_naps, __ATOMIC_SEQ_CST);
}

/* Five arguments are read, the most a caller passes in registers (x86-64), so
 * that a call with fewer reads nothing past what it passed; the sixth goes as
 * 0, which no call of this executable (futex waits and wakes) needs. */
long syscall(long number, ...) {
  va_list args;
  va_start(args, number);
  long a[5];
  for (int i = 0; i < 5; ++i) a[i] = va_arg(args, long);
  va_end(args);
  const int op = (int)a[1] & FUTEX_CMD_MASK;
  if (number == SYS_futex && op == FUTEX_WAKE)
    __atomic_fetch_add(&futex_wakes, 1, __ATOMIC_SEQ_CST);
  int sleeping = 0;
  if (number == SYS_futex && op == FUTEX_WAIT && in_writer() &&
      __atomic_load_n(&writer_seam_refuse_futex_wait, __ATOMIC_SEQ_CST)) {
    errno = EPERM;
    return -1;
  }
  if (number == SYS_futex && op == FUTEX_WAIT && a[3] == 0 && in_writer()) {
    /* A wake counted before this look found the word already changed. */
    const unsigned long wakes = __atomic_load_n(&futex_wakes, __ATOMIC_SEQ_CST);
    if (__atomic_load_n((int *)a[0], __ATOMIC_SEQ_CST) == (int)a[2]) {
      __atomic_store_n(&wakes_before, wakes, __ATOMIC_SEQ_CST);
      __atomic_store_n(&writer_sleeping, 1, __ATOMIC_SEQ_CST);
      sleeping = 1;
    }
  }
  const long result = real_syscall(number, a[0], a[1], a[2], a[3], a[4]);
  if (sleeping) __atomic_store_n(&writer_sleeping, 0, __ATOMIC_SEQ_CST);
  return result;
}

int writer_seam_real_fstat(int fd, struct stat *st) {
  return (int)real_syscall(SYS_fstat, fd, (long)st, 0, 0, 0);
}

int fstat(int fd, struct stat *st) {
  void (*const hook)(int) = __atomic_load_n(&writer_seam_before_fstat, __ATOMIC_ACQUIRE);
  if (hook != NULL && in_writer()) hook(fd);
  return writer_seam_real_fstat(fd, st);
}

/* The same call under its large-file name, which a build may bind instead. */
int fstat64(int fd, struct stat64 *st) {
  return fstat(fd, (struct stat *)st);
}

/* The writer in its untimed wait, no wake made since it went in. */
static int asleep_unwoken(void) {
  return __atomic_load_n(&writer_sleeping, __ATOMIC_SEQ_CST) &&
         __atomic_load_n(&futex_wakes, __ATOMIC_SEQ_CST) ==
             __atomic_load_n(&wakes_before, __ATOMIC_SEQ_CST);
}

static void tick(void) {
  const struct timespec t = {0, 1000000};
  real_syscall(SYS_nanosleep, (long)&t, 0, 0, 0, 0);
}

int writer_seam_wait_asleep(int ms) {
  for (int waited = 0; waited < ms; ++waited, tick())
    if (asleep_unwoken()) return 1;
  return 0;
}

int writer_seam_wait_idle(int ms) {
  const unsigned long from = __atomic_load_n(&writer_naps, __ATOMIC_SEQ_CST);
  for (int waited = 0; waited < ms; ++waited) {
    if (__atomic_load_n(&writer_naps, __ATOMIC_SEQ_CST) >= from + 2) return 1;
    if (asleep_unwoken()) return 1;
    tick();
  }
  return 0;
}
