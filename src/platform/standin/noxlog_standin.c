/* SPDX-License-Identifier: Apache-2.0 */
/* Stand-in for the platform logging library, for machines that lack it.
 *
 * Each entry becomes one line, "[module/event] file:line text", cut to
 * NOXLOG_LINE_MAX bytes (its '\n' included) when longer, and handed whole to
 * the sink this build chose: stderr through the stand-in's own writer thread
 * (noxlog_writer.c), or on Android the platform's own log
 * (noxlog_sink_liblog.c). It takes no lock and never waits, so it is safe to
 * call while rtp_socket_write_mutex is held; errno is kept. An entry that does
 * not go out is counted (noxlog_drops.c), and the next line that does is
 * preceded by "noxlog: dropped entries: N". */
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>

#include "noxlog.h"
#include "noxlog_sink.h"

__attribute__((visibility("default"))) ZELRTP_PRINTF(5, 6) int32_t
    noxLogModuleEventSimple(int32_t module, int32_t event, const char *file, int32_t line,
                            const char *format, ...) {
  const int savedErrno = errno;
  char entry[NOXLOG_LINE_MAX + 1]; /* the line, then a NUL */
  const size_t room = sizeof entry;
  int head = snprintf(entry, room, "[%d/%d] %s:%d ", (int)module, (int)event, file ? file : "?",
                      (int)line);
  if (head < 0) head = 0;
  size_t used = (size_t)head < NOXLOG_LINE_MAX ? (size_t)head : NOXLOG_LINE_MAX;

  if (format == NULL) format = ""; /* not a literal "" in the call: clang calls that empty */
  va_list args;
  va_start(args, format);
  /* clang-tidy 14 runs its va_list checker with the others and loses this
   * va_start on the path where file is null: NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized) */
  int text = vsnprintf(entry + used, room - used, format, args);
  va_end(args);
  if (text > 0) used += (size_t)text;
  if (used > NOXLOG_LINE_MAX - 1) used = NOXLOG_LINE_MAX - 1; /* cut: keep room for '\n' */
  entry[used++] = '\n';
  entry[used] = '\0';

  const int result = noxlog_sink_write(module, entry, used);
  errno = savedErrno;
  return result;
}
