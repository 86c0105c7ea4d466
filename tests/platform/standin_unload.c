/* SPDX-License-Identifier: Apache-2.0 */
/* The stand-in opened and closed again as a host may do with any library: it
 * stays loaded, since its writer thread runs its code until the process ends,
 * and that writer goes on writing. The library's path is the argument; its
 * lines go to a pipe this host reads. */
#define _GNU_SOURCE

#include <dlfcn.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include "hosts/c_check.h"
#include "noxlog.h"

typedef __typeof__(noxLogModuleEventSimple) log_call;

/* Reads `fd` until `want` has come, or 10 s passed (scaled by the build). */
static int read_until(int fd, const char *want, char *got, size_t size) {
  size_t used = strlen(got);
  int waited_ms = 0;
  while (strstr(got, want) == NULL && used < size - 1 &&
         waited_ms < 10000 * ZELRTP_TEST_TIME_SCALE) {
    struct pollfd readable = {fd, POLLIN, 0};
    if (poll(&readable, 1, 100) != 1) {
      waited_ms += 100;
      continue;
    }
    const ssize_t n = read(fd, got + used, size - 1 - used);
    if (n <= 0) break;
    used += (size_t)n;
    got[used] = '\0';
  }
  return strstr(got, want) != NULL;
}

int main(int argc, char **argv) {
  int out[2];
  char got[4096] = "";
  void *library;
  void *again;
  log_call *log_entry;
  const int saved = dup(STDERR_FILENO);
  checks_report_to = fdopen(saved, "w");
  CHECK(argc == 2);
  if (argc != 2) return checks_summary("standin.never_unloaded");
  CHECK(pipe(out) == 0);
  dup2(out[1], STDERR_FILENO); /* stderr as the stand-in finds it at load */
  close(out[1]);

  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  CHECK(library != NULL);
  if (library == NULL) return checks_summary("standin.never_unloaded");
  *(void **)&log_entry = dlsym(library, "noxLogModuleEventSimple");
  CHECK(log_entry != NULL);
  if (log_entry == NULL) return checks_summary("standin.never_unloaded");
  CHECK_EQ_INT(log_entry(4, 6052, "host.c", 7, "before dlclose"), 0);
  CHECK(read_until(out[0], "before dlclose\n", got, sizeof got)); /* its writer runs */
  CHECK_EQ_INT(dlclose(library), 0);

  again = dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD);
  CHECK(again != NULL); /* still loaded: unloading it would pull the code from under its writer */
  if (again != NULL) {
    *(void **)&log_entry = dlsym(again, "noxLogModuleEventSimple");
    CHECK(log_entry != NULL);
    if (log_entry != NULL) {
      CHECK_EQ_INT(log_entry(4, 6052, "host.c", 8, "after dlclose"), 0);
      CHECK(read_until(out[0], "after dlclose\n", got, sizeof got));
    }
  }
  if (checks_failed) fprintf(checks_report(), "the stand-in wrote: %s\n", got);
  return checks_summary("standin.never_unloaded");
}
