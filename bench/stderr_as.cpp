// SPDX-License-Identifier: Apache-2.0
#include "stderr_as.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

// Swaps the process's stderr for a pipe, socket, terminal, /dev/null or file, and counts the lines
// written to it. The constructor opens the target, saves the old stderr and, for kinds with a read
// end, starts a thread that feeds LineCount. For a socket, reexecStderrSocket must have run first:
// it leaves the reader's descriptor number in the environment, where the constructor looks it up.
static const char kSocketReader[] = "ZELRTP_BENCH_SOCKET_READER";

void reexecStderrSocket(char **argv) {
  // Set only in the program run again, so the exec happens once.
  if (getenv(kSocketReader) != nullptr) return;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
  dup2(fds[0], STDERR_FILENO);
  close(fds[0]);
  setenv(kSocketReader, std::to_string(fds[1]).c_str(), 1);
  execv("/proc/self/exe", argv);
}

StderrAs::StderrAs(const std::string &kind) {
  int fds[2] = {-1, -1};
  if (kind == "pipe") {
    if (pipe(fds) != 0) return;
    readEnd_ = fds[0];
    writeEnd_ = fds[1];
  } else if (kind == "socket") {
    // Only the socket stderr was at load gets lines: reexecStderrSocket made it so.
    const char *reader = getenv(kSocketReader);
    if (reader == nullptr) return;
    readEnd_ = atoi(reader);
    writeEnd_ = dup(STDERR_FILENO);
  } else if (kind == "tty") {
    readEnd_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (readEnd_ < 0 || grantpt(readEnd_) != 0 || unlockpt(readEnd_) != 0) return;
    writeEnd_ = open(ptsname(readEnd_), O_RDWR | O_NOCTTY);
    struct termios mode;
    if (writeEnd_ >= 0 && tcgetattr(writeEnd_, &mode) == 0) {
      cfmakeraw(&mode);  // no "\r\n" for the count to skip
      tcsetattr(writeEnd_, TCSANOW, &mode);
    }
  } else if (kind == "null") {
    writeEnd_ = open("/dev/null", O_WRONLY);
  } else if (kind == "file") {
    char name[] = "/tmp/zelrtp-bench-XXXXXX";
    writeEnd_ = mkstemp(name);
    // The nameless file lives on until its last descriptor closes.
    unlink(name);
  }
  if (writeEnd_ < 0) return;
  saved_ = dup(STDERR_FILENO);
  dup2(writeEnd_, STDERR_FILENO);
  ok_ = true;
  if (readEnd_ < 0) return;
  reader_ = std::thread([this] {
    char chunk[1 << 16];
    while (reading_) {
      struct pollfd readable = {readEnd_, POLLIN, 0};
      // The 10 ms limit lets the loop notice reading_ turning false when no output comes.
      if (poll(&readable, 1, 10) != 1) continue;
      const ssize_t n = read(readEnd_, chunk, sizeof chunk);
      if (n > 0) {
        count_.add(chunk, static_cast<size_t>(n));
        // count_ belongs to this thread; other threads read these atomic copies.
        arrived_ = count_.arrived;
        dropped_ = count_.dropped;
      }
    }
  });
}

// Chunks may cut lines anywhere: "a\nnoxlog: dropped entries: 3\nxy" adds 1 to arrived and 3 to
// dropped, and keeps "xy" for the next call.
void LineCount::add(const char *bytes, size_t length) {
  static const char notice[] = "noxlog: dropped entries: ";
  partial.append(bytes, length);
  size_t start = 0;
  for (size_t end; (end = partial.find('\n', start)) != std::string::npos; start = end + 1) {
    if (partial.compare(start, sizeof notice - 1, notice) == 0)
      dropped += strtoul(partial.c_str() + start + sizeof notice - 1, nullptr, 10);
    else
      ++arrived;
  }
  partial.erase(0, start);
}

StderrAs::~StderrAs() {
  reading_ = false;
  // Joined before readEnd_ closes, since the thread still polls it.
  if (reader_.joinable()) reader_.join();
  if (saved_ >= 0) {  // what the writer still holds goes nowhere, not to the report
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    close(null);
    close(saved_);
  }
  if (writeEnd_ >= 0) close(writeEnd_);
  if (readEnd_ >= 0) close(readEnd_);
}
