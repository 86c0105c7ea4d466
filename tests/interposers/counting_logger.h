// A logger that allocates nothing: it counts entries and keeps the last format,
// so that allocation counts see only the library's own.
#ifndef ZELRTP_TESTS_COUNTING_LOGGER_H
#define ZELRTP_TESTS_COUNTING_LOGGER_H

namespace counting_logger {
long entries();
const char *lastFormat();  // null before the first entry
}  // namespace counting_logger

#endif
