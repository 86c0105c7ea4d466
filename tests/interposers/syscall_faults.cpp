// SPDX-License-Identifier: Apache-2.0
#include "interposers/syscall_faults.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <vector>

namespace {

// The steps one thread has lined up for one call. nextStep() hands them out in order through next;
// once they run out, calls pass through, but the calls field keeps counting them.
struct Script {
  std::vector<syscall_faults::Step> steps;
  size_t next = 0;
  int calls = 0;
};
// Indexed by syscall_faults::Call, so the size has to follow that enum.
thread_local Script scripts[3];
thread_local std::vector<int> timeoutsSeen;
// Shared by all threads, unlike the scripts, and not reset by script() or clear(): a watcher
// compares against a value it read earlier.
std::atomic<int> waits{0};
std::atomic<int> sends{0};

// Plain thread-locals: clock_gettime may run before any constructor would.
constexpr long long kClockStartMs = 1000LL * 1000 * 1000;
thread_local bool clockScripted = false;
thread_local long long clockMs = 0;

// An endless (negative) or zero timeout leaves the clock where it is.
void advanceClock(int ms) {
  if (ms > 0) clockMs += ms;
}

// The step for this call, or null to pass it through.
const syscall_faults::Step *nextStep(syscall_faults::Call call) {
  // The step returned points into this thread's vector, so it dies with the next script() or
  // clear() on the thread.
  Script &s = scripts[call];
  ++s.calls;
  return s.next < s.steps.size() ? &s.steps[s.next++] : nullptr;
}

// ppoll exists on every Linux architecture; plain poll does not (aarch64).
long realPoll(struct pollfd *fds, nfds_t count, int timeoutMs) {
  // 1500 ms becomes 1 s and 500000000 ns. A negative timeout passes null instead, which waits
  // without end.
  struct timespec wait = {timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
  return syscall(SYS_ppoll, fds, count, timeoutMs < 0 ? nullptr : &wait, nullptr, 0);
}

// A scripted poll: it waits as its step says, on the scripted clock.
int scriptedPoll(const syscall_faults::Step &step, struct pollfd *fds, nfds_t count,
                 int timeoutMs) {
  using syscall_faults::Step;
  // Room after 400 ms under a timeout of 200 runs out: the clock moves 200 and the poll returns 0.
  // Under 400 or more, or an endless timeout, the clock moves 400 and room is reported.
  const bool runsOut = step.kind == Step::kTimeout ||
                       (step.kind == Step::kRoom && timeoutMs >= 0 && timeoutMs < step.ms);
  if (runsOut) {
    advanceClock(timeoutMs);
    return 0;
  }
  advanceClock(step.ms);
  if (step.kind == Step::kError) {
    errno = step.error;
    return -1;
  }
  for (nfds_t i = 0; i < count; ++i) fds[i].revents = static_cast<short>(fds[i].events & POLLOUT);
  return count > 0 ? 1 : 0;
}

}  // namespace

namespace syscall_faults {
void script(Call call, const std::vector<Step> &steps) {
  scripts[call].steps = steps;
  scripts[call].next = 0;
  scripts[call].calls = 0;
  if (call == kPoll) timeoutsSeen.clear();
}
int calls(Call call) {
  return scripts[call].calls;
}
std::vector<int> pollTimeouts() {
  return timeoutsSeen;
}
void startClock() {
  clockScripted = true;
  clockMs = kClockStartMs;
}
long long elapsedMs() {
  // Meaningful only once startClock() has run, as clockMs is 0 before that.
  return clockMs - kClockStartMs;
}
void clear() {
  for (Script &s : scripts) s = Script();
  timeoutsSeen.clear();
  clockScripted = false;
}
int waitsStarted() {
  return waits.load();
}
int sendsStarted() {
  return sends.load();
}
}  // namespace syscall_faults

// A send or write of `len` bytes, made by `real(bytes)` unless the step says
// otherwise.
template <typename Real>
ssize_t scriptedWrite(syscall_faults::Call call, size_t len, Real real) {
  const syscall_faults::Step *step = nextStep(call);
  if (step != nullptr && step->kind == syscall_faults::Step::kError) {
    errno = step->error;
    return -1;
  }
  // A step of at least len bytes shortens nothing, and its hook still runs.
  if (step != nullptr && step->kind == syscall_faults::Step::kShort && step->bytes < len)
    len = step->bytes;
  const ssize_t n = real(len);
  if (step != nullptr && step->then) {
    const int error = errno;
    const std::function<void()> then = step->then;  // the hook may script this thread again
    then();
    errno = error;
  }
  return n;
}

extern "C" ssize_t send(int fd, const void *buf, size_t len, int flags) {
  // Counted before the step is looked up, so a send scripted to fail is seen by other threads too.
  ++sends;
  return scriptedWrite(syscall_faults::kSend, len, [&](size_t bytes) {
    // sendto without an address is send; the raw system call keeps this definition from calling
    // itself.
    return syscall(SYS_sendto, fd, buf, bytes, flags, nullptr, 0);
  });
}

extern "C" ssize_t write(int fd, const void *buf, size_t len) {
  return scriptedWrite(syscall_faults::kWrite, len,
                       [&](size_t bytes) { return syscall(SYS_write, fd, buf, bytes); });
}

extern "C" int poll(struct pollfd *fds, nfds_t count, int timeoutMs) {
  const syscall_faults::Step *step = nextStep(syscall_faults::kPoll);
  timeoutsSeen.push_back(timeoutMs);
  if (step != nullptr) return scriptedPoll(*step, fds, count, timeoutMs);
  if (clockScripted && count == 0)
    return scriptedPoll(syscall_faults::timeout(), fds, 0, timeoutMs);
  // Counted before the kernel call, so that a watcher learns of the wait while it lasts. A timeout
  // of 0 only looks and is not a wait.
  if (timeoutMs != 0) ++waits;
  const int ready = static_cast<int>(realPoll(fds, count, timeoutMs));
  if (ready == 0 && clockScripted) advanceClock(timeoutMs);
  return ready;
}

extern "C" int clock_gettime(clockid_t clock, struct timespec *now) noexcept {
  if (clockScripted && clock == CLOCK_MONOTONIC) {
    // 250 ms after startClock() this gives 1000000 s and 250000000 ns. Clocks other than
    // CLOCK_MONOTONIC stay real.
    now->tv_sec = static_cast<time_t>(clockMs / 1000);
    now->tv_nsec = static_cast<long>(clockMs % 1000) * 1000000L;
    return 0;
  }
  return static_cast<int>(syscall(SYS_clock_gettime, clock, now));
}
