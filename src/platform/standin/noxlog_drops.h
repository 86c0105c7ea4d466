/* SPDX-License-Identifier: Apache-2.0 */
/* The count of entries that did not go out, and the notice that announces
 * them ahead of the next line that does. */
#ifndef ZELRTP_PLATFORM_NOXLOG_DROPS_H
#define ZELRTP_PLATFORM_NOXLOG_DROPS_H

#include <stddef.h>

/* The longest line the stand-in writes of its own ("noxlog: dropped entries: N"). */
#define NOXLOG_NOTICE_MAX 48

/* Counts `entries` more that did not go out. Any thread. */
void noxlog_drops_add(unsigned long entries);

/* Takes the whole count, leaving 0: whoever takes it announces it, or gives it
 * back with noxlog_drops_add when the announcement did not go out. */
unsigned long noxlog_drops_take(void);

/* Zero, for a child after fork. */
void noxlog_drops_reset(void);

/* Writes "noxlog: dropped entries: N\n" to `notice` (NOXLOG_NOTICE_MAX + 1
 * bytes); its length without a NUL. */
size_t noxlog_drops_notice(char *notice, unsigned long entries);

#endif /* ZELRTP_PLATFORM_NOXLOG_DROPS_H */
