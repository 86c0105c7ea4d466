/* SPDX-License-Identifier: Apache-2.0 */
/* The hosts' scenario (host_scenario.h) in a host that knows the library only
 * by its symbol names: it loads it with dlopen, binds everything with dlsym and
 * supplies its own logging call, which records each entry.
 * Usage: dlopen_host [path/to/libzelrtp.so] (without one, the loader finds
 * libzelrtp.so by its own path, as on a device). */
#include <stdarg.h>
#include <stdio.h>

#include "zelrtp_dl.h"

typedef struct zdl_api host_api;
typedef struct zdl_registration host_registration;
#define HOST_SEES_LOG 1
#include "host_scenario.h"

/* This host's logging call, which the library's import binds to. */
static struct host_log_entry last;
static int entries;

__attribute__((visibility("default"))) int32_t noxLogModuleEventSimple(
    int32_t module, int32_t event, const char *file, int32_t line, const char *format, ...) {
  va_list args;
  last.module = module;
  last.event = event;
  last.line = line;
  snprintf(last.file, sizeof last.file, "%s", file);
  va_start(args, format);
  vsnprintf(last.text, sizeof last.text, format, args);
  va_end(args);
  ++entries;
  return 0;
}

static int host_last_log(struct host_log_entry *out) {
  *out = last;
  return entries > 0;
}

int main(int argc, char **argv) {
  struct zdl_api z;
  char why[512];
  if (argc > 2 || zdl_open(argc == 2 ? argv[1] : "libzelrtp.so", &z, why, sizeof why) != 0) {
    fprintf(stderr, "dlopen_host: %s\n", argc <= 2 ? why : "usage: dlopen_host [LIBRARY]");
    return 2;
  }
  if (run_scenario(&z) != 0) return 2;
  return checks_summary("dlopen_host");
}
