/* SPDX-License-Identifier: Apache-2.0 */
/* A host of the stand-in built with its liblog sink. Debian's build of that
 * library prints each entry to stderr in its own layout, not logcat's ("tag P date time pid tid
 * text"), so stderr is a pipe here and each entry is checked there: one whole
 * line, tag "zelrtp", and the priority letter the first leading value names.
 * The host's own __android_log_write stands between the sink and liblog: it
 * keeps every text the sink hands over and, when told, refuses it as a device's
 * liblog does when logd is behind (Debian's never refuses), so that entries
 * refused, and a refused notice of them, are seen counted and announced. */
#define _GNU_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <android/log.h>

#include "hosts/c_check.h"
#include "noxlog.h"

struct entry {
  int module;
  const char *priority; /* logcat's letter, between the tag and the date */
  const char *text;
};

enum { kept_max = 16 };
static char kept[kept_max][128]; /* the texts the sink handed to liblog, in order */
static int kept_count;
static int refusing; /* whether liblog refuses what it is handed */

int __android_log_write(int priority, const char *tag, const char *text) {
  static int (*real)(int, const char *, const char *);
  if (kept_count < kept_max) snprintf(kept[kept_count++], sizeof kept[0], "%s", text);
  if (refusing) return -EAGAIN;
  if (real == NULL) *(void **)&real = dlsym(RTLD_NEXT, "__android_log_write");
  return real != NULL ? real(priority, tag, text) : -ENOSYS;
}

static const struct entry entries[] = {
    {2, " V ", "verbose"}, {3, " D ", "debug"},   {4, " I ", "info"},
    {5, " W ", "warn"},    {6, " E ", "error"},   {7, " F ", "fatal"},
    {1, " I ", "unknown"}, {8, " I ", "unknown"}, /* no such priority: info */
};

int main(void) {
  enum { count = sizeof entries / sizeof entries[0] };
  int out[2];
  char got[8192];
  size_t used = 0;
  ssize_t n;
  size_t i;
  const int saved = dup(STDERR_FILENO);
  CHECK(pipe(out) == 0);
  /* Every priority the sink hands over reaches the output, verbose too. */
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
  dup2(out[1], STDERR_FILENO);
  close(out[1]);
  for (i = 0; i < count; ++i)
    CHECK_EQ_INT(
        noxLogModuleEventSimple(entries[i].module, 6052, "host.c", 7, "%s", entries[i].text), 0);
  /* liblog refuses an entry, then the notice of it and the next entry; once it
   * takes them again, one notice counts both. */
  kept_count = 0;
  refusing = 1;
  noxLogModuleEventSimple(4, 6052, "host.c", 8, "refused");
  noxLogModuleEventSimple(4, 6052, "host.c", 9, "refused too");
  refusing = 0;
  CHECK_EQ_INT(noxLogModuleEventSimple(4, 6052, "host.c", 10, "taken"), 0);
  dup2(saved, STDERR_FILENO); /* the pipe's last writer goes: the reads below end */
  close(saved);
  while (used < sizeof got - 1 && (n = read(out[0], got + used, sizeof got - 1 - used)) > 0)
    used += (size_t)n;
  got[used] = '\0';

  {
    const char *line = got;
    for (i = 0; i < count; ++i) {
      const char *end = strchr(line, '\n');
      char want[64]; /* the stand-in's line, which ends liblog's */
      const size_t textLength = (size_t)snprintf(want, sizeof want, " [%d/6052] host.c:7 %s",
                                                 entries[i].module, entries[i].text);
      CHECK(end != NULL);
      if (end == NULL) break;
      CHECK(strncmp(line, "zelrtp", 6) == 0);
      CHECK(strncmp(line + 6, entries[i].priority, 3) == 0);
      CHECK((size_t)(end - line) > textLength && memcmp(end - textLength, want, textLength) == 0);
      if (checks_failed)
        fprintf(stderr, "entry %u arrived as: %.*s\n", (unsigned)i, (int)(end - line), line);
      line = end + 1;
    }
    {
      /* after them, the notice and the entry liblog took, each its own line */
      static const char *const after[] = {" noxlog: dropped entries: 2",
                                          " [4/6052] host.c:10 taken"};
      for (i = 0; i < 2; ++i) {
        const char *end = strchr(line, '\n');
        const size_t want = strlen(after[i]);
        CHECK(end != NULL && (size_t)(end - line) > want &&
              memcmp(end - want, after[i], want) == 0);
        if (end == NULL) break;
        line = end + 1;
      }
    }
    CHECK_EQ_INT(strlen(line), 0); /* nothing more, nothing cut */
  }
  {
    /* What the sink handed to liblog: each text without its '\n' (liblog ends
     * an entry itself), a refused notice's count kept for the next. */
    static const char *const handed[] = {"[4/6052] host.c:8 refused", "noxlog: dropped entries: 1",
                                         "[4/6052] host.c:9 refused too",
                                         "noxlog: dropped entries: 2", "[4/6052] host.c:10 taken"};
    CHECK_EQ_INT(kept_count, 5);
    for (i = 0; i < 5 && (int)i < kept_count; ++i) {
      CHECK(strcmp(kept[i], handed[i]) == 0);
      if (strcmp(kept[i], handed[i]) != 0)
        fprintf(stderr, "liblog was handed \"%s\", want \"%s\"\n", kept[i], handed[i]);
    }
  }
  return checks_summary("standin.liblog");
}
