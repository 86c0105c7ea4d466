/* SPDX-License-Identifier: Apache-2.0 */
/* A window on the stand-in's writer thread for the tests that run beside it:
 * the executable defines nanosleep, syscall and fstat, so the writer's calls
 * reach this file first (the executable exports its symbols). The writer naps
 * only with its queue empty and its batch written, so two naps begun after a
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

/* Called in the writer with the descriptor it is about to fstat, before the
 * look; NULL (the default) for none. Set it only while the writer is idle. */
extern void (*writer_seam_before_fstat)(int fd);

/* The call a hook makes to look without recursion. */
int writer_seam_real_fstat(int fd, struct stat *st);

#ifdef __cplusplus
}
#endif

#endif /* ZELRTP_TESTS_WRITER_SEAM_H */
