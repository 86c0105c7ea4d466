// SPDX-License-Identifier: Apache-2.0
// A logger the test executable supplies in place of the platform's: it keeps
// every entry, with its leading values, file, line and formatted text.
#ifndef ZELRTP_TESTS_RECORDING_LOGGER_H
#define ZELRTP_TESTS_RECORDING_LOGGER_H

#include <errno.h>
#include <stdint.h>

#include <string>
#include <vector>

struct LogEntry {
  int32_t module;
  int32_t event;
  std::string file;
  int32_t line;
  std::string format;
  std::string text;
  bool socketMutexHeld;  // only probed while probeSocketMutex(true)
};

namespace recording_logger {
// What errno holds after every entry: no call of the library reports it.
constexpr int kLoggerErrno = EDOM;
std::vector<LogEntry> entries();  // a copy, oldest first
std::vector<std::string> texts();
void clear();
// Whether each entry records if rtp_socket_write_mutex was held when it was
// written. Off by default: probing a destroyed mutex is undefined.
void probeSocketMutex(bool on);
}  // namespace recording_logger

#endif
