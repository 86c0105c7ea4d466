#include "interposers/counting_logger.h"

#include <atomic>

#include "platform/noxlog.h"

namespace {
std::atomic<long> count{0};
std::atomic<const char *> last{nullptr};
}  // namespace

extern "C" int32_t noxLogModuleEventSimple(int32_t, int32_t, const char *, int32_t,
                                           const char *format, ...) {
  ++count;
  last = format;
  return 0;
}

namespace counting_logger {
long entries() {
  return count;
}
const char *lastFormat() {
  return last;
}
}  // namespace counting_logger
