/* SPDX-License-Identifier: Apache-2.0 */
/* A window on the stand-in's writer thread for the tests that run beside it:
 * the executable defines nanosleep, syscall and fstat, so the writer's calls
 * reach this file first (the executable exports its symbols). The writer naps
 * only with its batch written and no line ready (at most one still being
 * copied in by a caller that has not returned), so two naps begun after a
 * look mean that every line handed over before it is done with; a writer in
 * its untimed futex wait that no caller has woken since is idle too. */
#ifndef ZELRTP_TESTS_WRITER_SEAM_H
#define ZELRTP_TESTS_WRITER_SEAM_H

#include <sys/stat.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 once the writer has napped twice since this call: everything logged
 * before the call has been written or dropped. 0 after `ms` milliseconds. */
int writer_seam_wait_idle(int ms);

/* 1 once the writer is in its untimed futex wait and no wake has been made
 * since it went in: an entry now is one it must be woken for. 0 after `ms`. */
int writer_seam_wait_asleep(int ms);

/* The naps the writer has begun since the executable started. */
unsigned long writer_seam_naps(void);

/* Called in the writer with the descriptor it is about to fstat, before the
 * look; NULL (the default) for none. Set it only while the writer is idle. */
extern void (*writer_seam_before_fstat)(int fd);

/* Called in the writer as each nap ends, before it looks at the queue again;
 * NULL (the default) for none. */
extern void (*writer_seam_after_nap)(void);

/* While 1, the writer's futex waits fail with EPERM at once, as a seccomp
 * policy installed after it started may answer them. */
extern int writer_seam_refuse_futex_wait;

/* The call a hook makes to look without recursion. */
int writer_seam_real_fstat(int fd, struct stat *st);

#ifdef __cplusplus
}
#endif

#endif /* ZELRTP_TESTS_WRITER_SEAM_H */
