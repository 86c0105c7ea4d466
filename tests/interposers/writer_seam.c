/* SPDX-License-Identifier: Apache-2.0 */
/* The writer seam of writer_seam.h: nanosleep, syscall and fstat of this
 * executable, passed on to the kernel, with the writer's calls (its thread is
 * named "noxlog") counted or hooked, and every futex wake counted. */
/* A feature-test macro is the one sanctioned use of the name:
 * NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
#define _GNU_SOURCE /* syscall, prctl, fstat64 */

#include "writer_seam.h"

#include <dlfcn.h>
#include <linux/futex.h>
#include <stdarg.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

void (*writer_seam_before_fstat)(int fd);

static unsigned long writer_naps;
static unsigned long futex_wakes;  /* by any thread */
static int writer_sleeping;        /* in its untimed wait, */
static unsigned long wakes_before; /* entered when futex_wakes was this */

static int in_writer(void) {
  char name[17] = {0};
  return prctl(PR_GET_NAME, name, 0, 0, 0) == 0 && strcmp(name, "noxlog") == 0;
}

int nanosleep(const struct timespec *wanted, struct timespec *left) {
  if (in_writer()) __atomic_fetch_add(&writer_naps, 1, __ATOMIC_SEQ_CST);
  return (int)syscall(SYS_nanosleep, wanted, left);
}

long syscall(long number, ...) {
  static long (*real)(long, ...);
  if (real == NULL) real = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
  va_list args;
  va_start(args, number);
  long a[6];
  for (int i = 0; i < 6; ++i) a[i] = va_arg(args, long);
  va_end(args);
  const int op = (int)a[1] & FUTEX_CMD_MASK;
  if (number == SYS_futex && op == FUTEX_WAKE)
    __atomic_fetch_add(&futex_wakes, 1, __ATOMIC_SEQ_CST);
  int sleeping = 0;
  if (number == SYS_futex && op == FUTEX_WAIT && a[3] == 0 && in_writer()) {
    /* A wake counted before this look found the word already changed. */
    const unsigned long wakes = __atomic_load_n(&futex_wakes, __ATOMIC_SEQ_CST);
    if (__atomic_load_n((int *)a[0], __ATOMIC_SEQ_CST) == (int)a[2]) {
      __atomic_store_n(&wakes_before, wakes, __ATOMIC_SEQ_CST);
      __atomic_store_n(&writer_sleeping, 1, __ATOMIC_SEQ_CST);
      sleeping = 1;
    }
  }
  const long result = real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
  if (sleeping) __atomic_store_n(&writer_sleeping, 0, __ATOMIC_SEQ_CST);
  return result;
}

int writer_seam_real_fstat(int fd, struct stat *st) {
  return (int)syscall(SYS_fstat, fd, st);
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

int writer_seam_wait_idle(int ms) {
  const unsigned long from = __atomic_load_n(&writer_naps, __ATOMIC_SEQ_CST);
  for (int waited = 0; waited < ms; ++waited) {
    if (__atomic_load_n(&writer_naps, __ATOMIC_SEQ_CST) >= from + 2) return 1;
    if (__atomic_load_n(&writer_sleeping, __ATOMIC_SEQ_CST) &&
        __atomic_load_n(&futex_wakes, __ATOMIC_SEQ_CST) ==
            __atomic_load_n(&wakes_before, __ATOMIC_SEQ_CST))
      return 1;
    const struct timespec tick = {0, 1000000};
    syscall(SYS_nanosleep, &tick, NULL);
  }
  return 0;
}
