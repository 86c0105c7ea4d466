// SPDX-License-Identifier: Apache-2.0
// The logging call as a no-op, for the fuzzers and the benchmarks: an entry
// costs only the call, and nothing is printed.
#include "platform/noxlog.h"

extern "C" int32_t noxLogModuleEventSimple(int32_t, int32_t, const char *, int32_t, const char *,
                                           ...) {
  return 0;
}
