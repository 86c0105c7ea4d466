// SPDX-License-Identifier: Apache-2.0
// stderr made one of the kinds a host gives a daemon, for the benchmarks that
// run the stand-in logger for real: a pipe, a socket or a terminal that a
// reader thread of the benchmark drains, /dev/null, or a file.
#ifndef ZELRTP_BENCH_STDERR_AS_H
#define ZELRTP_BENCH_STDERR_AS_H

#include <stddef.h>

#include <atomic>
#include <string>
#include <thread>

// Counts the stand-in's output as it is read: lines that arrived, and the
// entries its notices announce as dropped.
struct LineCount {
  void add(const char *bytes, size_t length);
  std::string partial;  // the start of a line not yet ended
  unsigned long arrived = 0, dropped = 0;
};

// For kind socket: runs this program again (argv) with stderr a socket from its
// start, its reader's end left open; returns in the program run again.
void reexecStderrSocket(char **argv);

class StderrAs {
 public:
  // kind: pipe, socket, tty, null or file; ok() is false when it cannot be made.
  explicit StderrAs(const std::string &kind);
  ~StderrAs();
  StderrAs(const StderrAs &) = delete;
  StderrAs &operator=(const StderrAs &) = delete;
  bool ok() const { return ok_; }
  // Lines that arrived, and entries the stand-in announced as dropped, so far.
  unsigned long arrived() const { return arrived_; }
  unsigned long dropped() const { return dropped_; }

 private:
  bool ok_ = false;
  int saved_ = -1;
  int readEnd_ = -1;
  int writeEnd_ = -1;
  LineCount count_;
  std::atomic<unsigned long> arrived_{0}, dropped_{0};
  std::atomic<bool> reading_{true};
  std::thread reader_;
};

#endif
