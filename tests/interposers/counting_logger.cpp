// SPDX-License-Identifier: Apache-2.0
#include "interposers/counting_logger.h"

#include <atomic>

#include "platform/noxlog.h"

namespace {
// Atomic, so entries logged by several threads at once are each counted. Nothing here resets it:
// compare entries() before and after.
std::atomic<long> count{0};
}  // namespace

extern "C" int32_t noxLogModuleEventSimple(int32_t, int32_t, const char *, int32_t, const char *,
                                           ...) {
  ++count;
  return 0;
}

namespace counting_logger {
long entries() {
  return count;
}
}  // namespace counting_logger
