/* SPDX-License-Identifier: Apache-2.0 */
/* Where the stand-in logger's lines go: one sink is built in (stderr, or the
 * platform's log on Android). */
#ifndef ZELRTP_PLATFORM_NOXLOG_SINK_H
#define ZELRTP_PLATFORM_NOXLOG_SINK_H

#include <stddef.h>
#include <stdint.h>

/* The longest line an entry becomes, its '\n' included. At most PIPE_BUF, so
 * that a pipe takes it in one atomic write. */
#define NOXLOG_LINE_MAX 1024

/* Writes one whole line: `length` bytes ending in '\n', followed in memory by
 * a NUL that the sink may move. Raises no signal and does not wait for a
 * reader; an entry that cannot go out whole at once is dropped. 0 when
 * written, else -1.
 * `module` is the entry's first leading value. */
int noxlog_sink_write(int32_t module, char *line, size_t length);

#endif /* ZELRTP_PLATFORM_NOXLOG_SINK_H */
