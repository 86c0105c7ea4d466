/* SPDX-License-Identifier: Apache-2.0 */
/* Stand-in for the platform logging library, for machines that lack it.
 *
 * Each entry becomes one line, "[module/event] file:line text", cut to
 * NOXLOG_LINE_MAX bytes (its '\n' included) when longer, and handed whole to
 * the sink this build chose: stderr (noxlog_sink_stderr.c) or, on Android, the
 * platform's own log (noxlog_sink_liblog.c). It takes no lock and never waits
 * for a reader, so it is safe to call while rtp_socket_write_mutex is held;
 * errno is kept. An entry the sink drops is counted, and the next one that goes
 * out is preceded by "noxlog: dropped entries: N". */
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "noxlog.h"
#include "noxlog_sink.h"

/* Entries dropped and not yet announced; taken whole by the announcing call,
 * so that each drop is announced once, whichever thread gets there first. */
static unsigned long dropped_entries;

/* Puts the notice of `dropped` entries just ahead of `line`. */
static size_t prepend_notice(char *line, unsigned long dropped) {
  char notice[NOXLOG_NOTICE_MAX + 1];
  const int n = snprintf(notice, sizeof notice, "noxlog: dropped entries: %lu\n", dropped);
  if (n <= 0 || n > NOXLOG_NOTICE_MAX) return 0;
  memcpy(line - n, notice, (size_t)n);
  return (size_t)n;
}

__attribute__((visibility("default"))) ZELRTP_PRINTF(5, 6) int32_t
    noxLogModuleEventSimple(int32_t module, int32_t event, const char *file, int32_t line,
                            const char *format, ...) {
  const int savedErrno = errno;
  /* The sink's spare byte, room for the notice, the line, then a NUL. */
  char buffer[1 + NOXLOG_NOTICE_MAX + NOXLOG_LINE_MAX + 1];
  char *const entry = buffer + 1 + NOXLOG_NOTICE_MAX;
  const size_t room = NOXLOG_LINE_MAX + 1;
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

  const unsigned long dropped = __atomic_exchange_n(&dropped_entries, 0, __ATOMIC_RELAXED);
  const size_t notice = dropped ? prepend_notice(entry, dropped) : 0;
  const int result = noxlog_sink_write(module, entry - notice, notice + used);
  if (result != 0) __atomic_add_fetch(&dropped_entries, dropped + 1, __ATOMIC_RELAXED);
  errno = savedErrno;
  return result;
}
