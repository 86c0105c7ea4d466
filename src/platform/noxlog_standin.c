/* Stand-in for the platform logging library, for machines that lack it.
 *
 * Each entry becomes one line on stderr, "[module/event] file:line text",
 * written with a single write so lines from concurrent threads never mix.
 * It takes no lock, so it is safe to call while rtp_socket_write_mutex is held. */
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include "noxlog.h"

#define NOXLOG_LINE_MAX 1024

__attribute__((visibility("default"))) int32_t noxLogModuleEventSimple(
    int32_t module, int32_t event, const char *file, int32_t line, const char *format, ...) {
  char entry[NOXLOG_LINE_MAX];
  int head = snprintf(entry, sizeof entry, "[%d/%d] %s:%d ", (int)module, (int)event,
                      file ? file : "?", (int)line);
  if (head < 0) return -1;
  size_t used = (size_t)head < sizeof entry ? (size_t)head : sizeof entry - 1;

  va_list args;
  va_start(args, format);
  /* clang-tidy 14 runs its va_list checker with the others and loses this
   * va_start on the path where file is null: NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized) */
  int text = vsnprintf(entry + used, sizeof entry - used, format ? format : "", args);
  va_end(args);
  if (text < 0) return -1;
  used += (size_t)text;
  if (used > sizeof entry - 2) used = sizeof entry - 2; /* truncated: keep room for '\n' */
  entry[used++] = '\n';

  return write(STDERR_FILENO, entry, used) == (ssize_t)used ? 0 : -1;
}
