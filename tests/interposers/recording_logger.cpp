// SPDX-License-Identifier: Apache-2.0
#include "interposers/recording_logger.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>

#include <mutex>

#include "platform/noxlog.h"
#include "zelrtp.h"

namespace {
std::mutex logMutex;
std::vector<LogEntry> logged;
bool probing = false;

bool socketMutexHeld() {
  if (!probing) return false;
  if (pthread_mutex_trylock(&rtp_socket_write_mutex) != 0) return true;
  pthread_mutex_unlock(&rtp_socket_write_mutex);
  return false;
}
}  // namespace

extern "C" int32_t noxLogModuleEventSimple(int32_t module, int32_t event, const char *file,
                                           int32_t line, const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const bool held = socketMutexHeld();
  std::lock_guard<std::mutex> hold(logMutex);
  logged.push_back({module, event, file ? file : "", line, format ? format : "", text, held});
  // Real loggers leave errno changed; this one always does, so that any test
  // notices a send whose errno is the logger's rather than its own write's.
  errno = recording_logger::kLoggerErrno;
  return 0;
}

namespace recording_logger {
std::vector<LogEntry> entries() {
  std::lock_guard<std::mutex> hold(logMutex);
  return logged;
}
std::vector<std::string> texts() {
  std::vector<std::string> out;
  for (const LogEntry &e : entries()) out.push_back(e.text);
  return out;
}
void probeSocketMutex(bool on) {
  probing = on;
}
void clear() {
  std::lock_guard<std::mutex> hold(logMutex);
  logged.clear();
}
}  // namespace recording_logger
