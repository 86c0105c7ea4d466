/* SPDX-License-Identifier: Apache-2.0 */
/* A host of the stand-in built with its liblog sink. Debian's build of that
 * library prints each entry to stderr in its own layout, not logcat's ("tag P date time pid tid
 * text"), so stderr is a pipe here and each entry is checked there: one whole
 * line, tag "zelrtp", and the priority letter the first leading value names. */
#define _POSIX_C_SOURCE 200809L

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
    CHECK_EQ_INT(strlen(line), 0); /* nothing more, nothing cut */
  }
  return checks_summary("standin.liblog");
}
