// SPDX-License-Identifier: Apache-2.0
#include "support/signals.h"

#include <pthread.h>
#include <time.h>

SignalHandler::SignalHandler(int signal, void (*handler)(int), int flags) : signal_(signal) {
  // Zero initialisation leaves sa_mask empty, so no further signals are blocked while the handler
  // runs.
  struct sigaction wanted = {};
  wanted.sa_handler = handler;
  wanted.sa_flags = flags;
  sigaction(signal, &wanted, &previous_);
}

SignalHandler::~SignalHandler() {
  sigaction(signal_, &previous_, nullptr);
}

SignalState signalState(int signo) {
  sigset_t mask, pending;
  // With a null new set the mask is only read, and SIG_SETMASK is ignored.
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  sigpending(&pending);
  return {sigismember(&mask, signo) == 1, sigismember(&pending, signo) == 1};
}

void setBlocked(int signo, bool blocked) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &only, nullptr);
}

void consumePending(int signo) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  // A zero timeout makes sigtimedwait poll: it fails at once when nothing is pending, which ends
  // the loop.
  const struct timespec noWait = {0, 0};
  while (sigtimedwait(&only, nullptr, &noWait) == signo) {
  }
}
