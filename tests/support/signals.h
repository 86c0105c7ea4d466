// SPDX-License-Identifier: Apache-2.0
// A scoped signal handler, and the calling thread's mask and pending set as far
// as one signal goes: what a send must leave as the host had it.
#ifndef ZELRTP_TESTS_SIGNALS_H
#define ZELRTP_TESTS_SIGNALS_H

#include <signal.h>

// Sets a signal's handler for the life of the object, then puts the old one
// back; SignalHandler(SIGPIPE, SIG_DFL) is a host that has not ignored SIGPIPE.
class SignalHandler {
 public:
  SignalHandler(int signal, void (*handler)(int), int flags = 0);
  ~SignalHandler();
  SignalHandler(const SignalHandler &) = delete;
  SignalHandler &operator=(const SignalHandler &) = delete;

 private:
  int signal_;
  struct sigaction previous_;
};

// The thread's mask and pending signals, as far as one signal goes.
struct SignalState {
  bool blocked;
  bool pending;
  bool operator==(const SignalState &o) const {
    return blocked == o.blocked && pending == o.pending;
  }
};

SignalState signalState(int signo);

// Blocks or unblocks signo on this thread alone.
void setBlocked(int signo, bool blocked);

// Takes a pending signo off this thread, if there is one.
void consumePending(int signo);

#endif
