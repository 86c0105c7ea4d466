/* SPDX-License-Identifier: Apache-2.0 */
/* Stand-in for the platform logging library, for machines that lack it.
 *
 * Each entry becomes one line, "[module/event] file:line text", cut to
 * NOXLOG_LINE_MAX bytes (its '\n' included) when longer, formatted here when
 * its conversions are all %d (as the library's are), else by vsnprintf, and
 * handed whole to the sink this build chose: stderr through the stand-in's own
 * writer thread (noxlog_writer.c), or on Android the platform's own log
 * (noxlog_sink_liblog.c). It takes no lock and never waits, so it is safe to
 * call while rtp_socket_write_mutex is held; errno is kept. An entry that does
 * not go out is counted (noxlog_drops.c), and the next line that does is
 * preceded by "noxlog: dropped entries: N". */
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "noxlog.h"
#include "noxlog_queue.h" /* NOXLOG_LINE_MAX, the line a cell holds */
#include "noxlog_sink.h"

/* The line being built: at most NOXLOG_LINE_MAX - 1 characters before its '\n'. */
struct text_line {
  char text[NOXLOG_LINE_MAX + 1];
  size_t used;
};

static void put(struct text_line *l, const char *bytes, size_t length) {
  const size_t room = NOXLOG_LINE_MAX - 1 - l->used;
  if (length > room) length = room;
  memcpy(l->text + l->used, bytes, length);
  l->used += length;
}

static void put_int(struct text_line *l, int32_t value) {
  char digits[12];
  char *at = digits + sizeof digits;
  uint32_t magnitude = value < 0 ? 0U - (uint32_t)value : (uint32_t)value;
  do {
    *--at = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--at = '-';
  put(l, at, (size_t)(digits + sizeof digits - at));
}

/* 1 when every conversion in format is %d (or %%): the library's texts, which
 * this file formats itself; printf's machinery costs several times more. */
static int only_decimals(const char *format) {
  for (const char *p = format; (p = strchr(p, '%')) != NULL; p += 2)
    if (p[1] != 'd' && p[1] != '%') return 0;
  return 1;
}

static void put_decimals(struct text_line *l, const char *format, va_list args) {
  const char *p;
  while ((p = strchr(format, '%')) != NULL) {
    put(l, format, (size_t)(p - format));
    /* clang-tidy 14 loses the caller's va_start on some paths. */
    if (p[1] == 'd')
      put_int(l, va_arg(args, int32_t)); /* NOLINT(clang-analyzer-valist.Uninitialized) */
    else
      put(l, "%", 1);
    format = p + 2;
  }
  put(l, format, strlen(format));
}

__attribute__((visibility("default"))) ZELRTP_PRINTF(5, 6) int32_t
    noxLogModuleEventSimple(int32_t module, int32_t event, const char *file, int32_t line,
                            const char *format, ...) {
  const int savedErrno = errno;
  struct text_line l;
  l.used = 0;
  put(&l, "[", 1);
  put_int(&l, module);
  put(&l, "/", 1);
  put_int(&l, event);
  put(&l, "] ", 2);
  if (file == NULL) file = "?";
  put(&l, file, strlen(file));
  put(&l, ":", 1);
  put_int(&l, line);
  put(&l, " ", 1);

  if (format == NULL) format = ""; /* not a literal "" in the call: clang calls that empty */
  va_list args;
  va_start(args, format);
  if (only_decimals(format)) {
    put_decimals(&l, format, args);
  } else {
    /* clang-tidy 14 loses this va_start on some paths:
     * NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized) */
    const int text = vsnprintf(l.text + l.used, sizeof l.text - l.used, format, args);
    if (text > 0) l.used += (size_t)text;
    if (l.used > NOXLOG_LINE_MAX - 1) l.used = NOXLOG_LINE_MAX - 1; /* cut: room for '\n' */
  }
  va_end(args);
  l.text[l.used++] = '\n';
  l.text[l.used] = '\0';

  const int result = noxlog_sink_write(module, l.text, l.used);
  errno = savedErrno;
  return result;
}
