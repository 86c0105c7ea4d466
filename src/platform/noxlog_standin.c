/* SPDX-License-Identifier: Apache-2.0 */
/* Stand-in for the platform logging library, for machines that lack it.
 *
 * Each entry becomes one line, "[module/event] file:line text", cut to
 * NOXLOG_LINE_MAX bytes (its '\n' included) when longer, and handed whole to
 * the sink this build chose: stderr (noxlog_sink_stderr.c) or, on Android, the
 * platform's own log (noxlog_sink_liblog.c). It takes no lock and does not wait
 * for a reader (the sink's comment says the one race), so it is safe to call
 * while rtp_socket_write_mutex is held; errno is kept. */
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>

#include "noxlog.h"
#include "noxlog_sink.h"

__attribute__((visibility("default"))) ZELRTP_PRINTF(5, 6) int32_t
    noxLogModuleEventSimple(int32_t module, int32_t event, const char *file, int32_t line,
                            const char *format, ...) {
  const int savedErrno = errno;
  char entry[NOXLOG_LINE_MAX + 1]; /* the line, then a NUL for sinks that want a string */
  int head = snprintf(entry, sizeof entry, "[%d/%d] %s:%d ", (int)module, (int)event,
                      file ? file : "?", (int)line);
  if (head < 0) head = 0;
  size_t used = (size_t)head < NOXLOG_LINE_MAX ? (size_t)head : NOXLOG_LINE_MAX;

  if (format == NULL) format = ""; /* not a literal "" in the call: clang calls that empty */
  va_list args;
  va_start(args, format);
  /* clang-tidy 14 runs its va_list checker with the others and loses this
   * va_start on the path where file is null: NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized) */
  int text = vsnprintf(entry + used, sizeof entry - used, format, args);
  va_end(args);
  if (text > 0) used += (size_t)text;
  if (used > NOXLOG_LINE_MAX - 1) used = NOXLOG_LINE_MAX - 1; /* cut: keep room for '\n' */
  entry[used++] = '\n';
  entry[used] = '\0';

  const int result = noxlog_sink_write(module, entry, used);
  errno = savedErrno;
  return result;
}
