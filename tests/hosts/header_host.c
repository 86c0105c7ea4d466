/* SPDX-License-Identifier: Apache-2.0 */
/* The hosts' scenario (host_scenario.h) in a host written in C11 that includes
 * the public header and links the library as any C daemon would, with the
 * stand-in logger behind it: its stderr is a pipe that this host reads, one
 * line an entry, which the stand-in's writer thread puts there in its own time.
 * Built with ZELRTP_HOST_PLATFORM_LOGGER (a device's own logging library, which
 * writes elsewhere) it checks everything but the entries. */
#define _POSIX_C_SOURCE 200809L /* dup, fcntl, fdopen and poll under strict C */
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#ifdef ZELRTP_HOST_PLATFORM_LOGGER
#define HOST_SEES_LOG 0
#else
#define HOST_SEES_LOG 1
#endif
#include "host_scenario.h"

#if HOST_SEES_LOG
/* The stand-in's lines as read from stderr's pipe. The host logs a marker of
 * its own and reads until the marker arrives: the whole line before it is the
 * latest entry. */
static int log_pipe = -1;
static char lines[8192];
static size_t held;
#define MARKER "[0/0] host:0 marker\n"

typedef int32_t (*log_call)(int32_t, int32_t, const char *, int32_t, const char *, ...);

static void log_marker(void) {
  static log_call call;
  if (call == NULL) {
    void *const found = dlsym(dlopen(NULL, RTLD_NOW), "noxLogModuleEventSimple");
    memcpy(&call, &found, sizeof call);
  }
  if (call != NULL) call(0, 0, "host", 0, "marker");
}

/* Reads until the text held ends with the marker, five seconds at most. */
static int read_to_marker(void) {
  const size_t marker = sizeof MARKER - 1;
  int waited = 0;
  while (held < marker || memcmp(lines + held - marker, MARKER, marker) != 0) {
    struct pollfd readable;
    ssize_t n;
    readable.fd = log_pipe;
    readable.events = POLLIN;
    if (waited >= 5000) return 0;
    if (poll(&readable, 1, 10) == 0) {
      waited += 10;
      continue;
    }
    n = read(log_pipe, lines + held, sizeof lines - 1 - held);
    if (n <= 0) continue;
    held += (size_t)n;
    if (held == sizeof lines - 1) { /* keep the newest half */
      memmove(lines, lines + held / 2, held - held / 2);
      held -= held / 2;
    }
  }
  held -= marker;
  return 1;
}

static int host_last_log(struct host_log_entry *out) {
  char *end, *start;
  int n;
  if (log_pipe < 0) return 0;
  log_marker();
  if (!read_to_marker()) return 0;
  lines[held] = '\0';
  end = strrchr(lines, '\n');
  if (end == NULL) return 0;
  *end = '\0';
  start = strrchr(lines, '\n');
  start = start != NULL ? start + 1 : lines;
  memset(out, 0, sizeof *out);
  n = sscanf(start, "[%d/%d] %127[^:]:%d %255[^\n]", &out->module, &out->event, out->file,
             &out->line, out->text);
  *end = '\n';
  return n == 5;
}
#endif

int main(void) {
  host_api z;
  int status;
  /* the table, bound by the linker */
#define HOST_FILL(name) z.name = &name;
  ZELRTP_EXPORTS(HOST_FILL, HOST_FILL)
#undef HOST_FILL

#if HOST_SEES_LOG
  {
    int err[2], saved = dup(STDERR_FILENO);
    if (saved < 0 || pipe(err) != 0 || fcntl(err[0], F_SETFL, O_NONBLOCK) != 0) return 2;
    checks_report_to = fdopen(saved, "w");
    if (checks_report_to == NULL) return 2;
    dup2(err[1], STDERR_FILENO);
    close(err[1]);
    log_pipe = err[0];
  }
#endif
  status = run_scenario(&z);
  if (status != 0) return status;
  if (checks_report_to != NULL) fflush(checks_report_to);
  return checks_summary("header_host");
}
