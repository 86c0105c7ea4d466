/* SPDX-License-Identifier: Apache-2.0 */
/* Where the stand-in logger's lines go: one sink is built in (stderr, or the
 * platform's log on Android). */
#ifndef ZELRTP_PLATFORM_NOXLOG_SINK_H
#define ZELRTP_PLATFORM_NOXLOG_SINK_H

#include <stddef.h>
#include <stdint.h>

/* The longest line an entry becomes, its '\n' included. */
#define NOXLOG_LINE_MAX 1024

/* The longest line the stand-in writes of its own ("noxlog: dropped entries: N"),
 * which goes ahead of an entry when earlier ones were dropped. */
#define NOXLOG_NOTICE_MAX 48

/* Writes `text`: one or two whole lines, `length` bytes ending in '\n'. One
 * writable byte precedes text and a NUL follows it; the sink may use both.
 * Raises no signal and never waits for a reader. 0 when every byte went out;
 * -1 when the text was dropped (nothing of it left behind, except on a
 * terminal or a TCP socket, where the start of a line may have gone).
 * `module` is the entry's first leading value. */
int noxlog_sink_write(int32_t module, char *text, size_t length);

#endif /* ZELRTP_PLATFORM_NOXLOG_SINK_H */
