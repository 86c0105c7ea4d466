// SPDX-License-Identifier: Apache-2.0
// The fuzzers' one assertion.
#ifndef ZELRTP_FUZZ_FUZZ_REQUIRE_H
#define ZELRTP_FUZZ_FUZZ_REQUIRE_H

#include <stdio.h>
#include <stdlib.h>

// Stops the run when `cond` is false, naming where and what failed, so a crash
// report says which property broke before anyone opens a debugger.
#define FUZZ_REQUIRE(cond)                                                          \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #cond); \
      abort();                                                                      \
    }                                                                               \
  } while (0)

#endif
