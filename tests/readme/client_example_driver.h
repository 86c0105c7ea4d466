/* SPDX-License-Identifier: Apache-2.0 */
/* Follows the README's client example in one translation unit: feeds its
 * read_frames() streams through a pipe and checks what it returns. */
#include <string.h>
#include <unistd.h>

struct stream_case {
  const char *name;
  uint8_t bytes[16];
  size_t size;
  int want; /* whole frames, or -1 */
};

static const struct stream_case cases[] = {
    {"two whole frames",
     {0x02, 0x34, 0x12, 0x03, 0x00, 'a', 'b', 'c', 0x02, 0x42, 0x00, 0x00, 0x00},
     13,
     2},
    {"ends inside a frame", {0x02, 0x34, 0x12, 0x03, 0x00, 'a'}, 6, -1},
    {"malformed second frame",
     {0x02, 0x42, 0x00, 0x00, 0x00, 0x03, 0x42, 0x00, 0x00, 0x00},
     10,
     -1},
};

int main(void) {
  size_t i;
  int failed = 0;
  alarm(10); /* a read_frames that never returns ends the run within seconds */
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    int fds[2];
    int got;
    if (pipe(fds) != 0 || write(fds[1], cases[i].bytes, cases[i].size) != (ssize_t)cases[i].size)
      return 2;
    close(fds[1]);
    got = read_frames(fds[0]);
    close(fds[0]);
    if (got != cases[i].want) {
      fprintf(stderr, "%s: read_frames gave %d, want %d\n", cases[i].name, got, cases[i].want);
      failed = 1;
    }
  }
  return failed;
}
