/* SPDX-License-Identifier: Apache-2.0 */
/* What the stand-in's writer does with a batch of lines: stderr as it is at
 * that moment gets them whole, or they are not written. */
#ifndef ZELRTP_PLATFORM_NOXLOG_STDERR_H
#define ZELRTP_PLATFORM_NOXLOG_STDERR_H

#include <stddef.h>

/* Writes `text`, whole lines of `length` bytes in all, to the object on fd 2.
 * With `deadline` -1 it waits for that object as long as it takes; else it
 * writes only what the object takes before CLOCK_MONOTONIC reaches `deadline`
 * nanoseconds (the exit handler's bound). Returns how many of its bytes are
 * there now: `length`, or fewer when stderr failed or the deadline came part
 * way (0 for stderr closed or not ours to write). Where that is not at a
 * line's end, the start of a line was left behind. One thread at a time (the
 * queue's consumer), with every signal blocked. */
size_t noxlog_stderr_write(const char *text, size_t length, long long deadline);

/* CLOCK_MONOTONIC in nanoseconds: the clock of noxlog_stderr_write's deadline. */
long long noxlog_stderr_now_ns(void);

#endif /* ZELRTP_PLATFORM_NOXLOG_STDERR_H */
