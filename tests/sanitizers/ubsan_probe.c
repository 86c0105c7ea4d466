/* SPDX-License-Identifier: Apache-2.0 */
/* A signed overflow, which UBSan reports; a run that goes on past the report
 * prints "went on". */
#include <limits.h>
#include <stdio.h>

int main(int argc, char **argv) {
  int big = INT_MAX - 1;
  (void)argv;
  big += argc; /* INT_MAX with no argument */
  big += argc; /* one past it */
  printf("went on: %d\n", big);
  return 0;
}
