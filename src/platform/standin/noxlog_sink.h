/* SPDX-License-Identifier: Apache-2.0 */
/* Where the stand-in logger's lines go: one sink is built in, stderr through
 * the stand-in's writer (noxlog_writer.c), or on Android the platform's log
 * (noxlog_sink_liblog.c). */
#ifndef ZELRTP_PLATFORM_NOXLOG_SINK_H
#define ZELRTP_PLATFORM_NOXLOG_SINK_H

#include <stddef.h>
#include <stdint.h>

/* Takes one whole line, `length` bytes ending in '\n', a NUL after it that the
 * sink may use. Never waits and never raises a signal. 0 when the line was
 * taken; -1 when it was dropped, which the sink has counted. `module` is the
 * entry's first leading value. */
int noxlog_sink_write(int32_t module, char *text, size_t length);

#endif /* ZELRTP_PLATFORM_NOXLOG_SINK_H */
