/* SPDX-License-Identifier: Apache-2.0 */
/* The hosts' scenario (host_scenario.h) in a host that binds the library by
 * name, as the daemon does: it loads it with dlopen, binds every export with
 * dlsym and supplies its own logging call, which records each entry.
 * Usage: dlopen_host [path/to/libzelrtp.so] (without one, the loader finds
 * libzelrtp.so by its own path, as on a device). */
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>

#define HOST_SEES_LOG 1
#include "host_scenario.h"

/* This host's logging call, which the library's import binds to. */
static struct host_log_entry last;
static int entries;

__attribute__((visibility("default"), format(printf, 5, 6))) int32_t noxLogModuleEventSimple(
    int32_t module, int32_t event, const char *file, int32_t line, const char *format, ...);
int32_t noxLogModuleEventSimple(int32_t module, int32_t event, const char *file, int32_t line,
                                const char *format, ...) {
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

/* Loads path and binds every export into z; 0, or -1 having said why. ISO C
 * has no conversion from dlsym's void * to a function pointer; copying the
 * bytes is what POSIX guarantees to work. */
static int bind_library(const char *path, host_api *z) {
  void *library = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  void *symbol;
  if (library == NULL) {
    fprintf(stderr, "dlopen_host: %s\n", dlerror());
    return -1;
  }
#define HOST_BIND(name)                                              \
  if ((symbol = dlsym(library, #name)) == NULL) {                    \
    fprintf(stderr, "dlopen_host: %s: no symbol %s\n", path, #name); \
    return -1;                                                       \
  }                                                                  \
  memcpy(&z->name, &symbol, sizeof z->name);
  ZELRTP_EXPORTS(HOST_BIND, HOST_BIND)
#undef HOST_BIND
  return 0;
}

int main(int argc, char **argv) {
  host_api z;
  if (argc > 2) {
    fprintf(stderr, "usage: dlopen_host [LIBRARY]\n");
    return 2;
  }
  if (bind_library(argc == 2 ? argv[1] : "libzelrtp.so", &z) != 0) return 2;
  if (run_scenario(&z) != 0) return 2;
  return checks_summary("dlopen_host");
}
