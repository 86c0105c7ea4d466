// SPDX-License-Identifier: Apache-2.0
// Scripted faults for send(2), write(2) and poll(2), and a scripted clock: the
// test executable defines all four calls (clock_gettime too), so the library's
// calls reach this file first. Unscripted calls pass straight through to the
// kernel, and the clock is the real one until a thread starts its own.
#ifndef ZELRTP_TESTS_SYSCALL_FAULTS_H
#define ZELRTP_TESTS_SYSCALL_FAULTS_H

#include <stddef.h>

#include <functional>
#include <utility>
#include <vector>

namespace syscall_faults {

enum Call { kSend, kWrite, kPoll };

struct Step {
  enum Kind { kShort, kError, kTimeout, kRoom } kind;
  size_t bytes;                     // kShort (send, write): at most this many bytes go out
  int error;                        // kError: the errno reported, nothing happens
  int ms;                           // poll: how long the call took on the scripted clock
  std::function<void()> then = {};  // kShort: runs once the bytes are out
};

inline Step shortWrite(size_t bytes) {
  return {Step::kShort, bytes, 0, 0};
}
// At most `bytes` go out, then `then` runs (errno kept): a test fills the
// socket there, so that the kernel's next answer is "full" by construction.
inline Step shortWriteThen(size_t bytes, std::function<void()> then) {
  return {Step::kShort, bytes, 0, 0, std::move(then)};
}
// Reports `error`; a poll that fails this way took `ms` first.
inline Step fail(int error, int ms = 0) {
  return {Step::kError, 0, error, ms};
}
// poll: returns 0, its timeout run out (the scripted clock moves by it).
inline Step timeout() {
  return {Step::kTimeout, 0, 0, 0};
}
// poll: the reader makes room `ms` from now; a shorter timeout runs out first.
inline Step roomAfter(int ms) {
  return {Step::kRoom, 0, 0, ms};
}

// The calling thread's next calls of `call` take these steps, one each; its
// call count (and for poll the timeouts seen) starts again.
void script(Call call, const std::vector<Step> &steps);
// Calls of `call` by this thread since its last script() (scripted or not).
int calls(Call call);
// The timeouts of this thread's polls since its last script(kPoll).
std::vector<int> pollTimeouts();
// This thread's CLOCK_MONOTONIC stands still from now on and moves only as its
// polls wait: scripted ones by their steps, a real one that ran out by its
// timeout, and an unscripted sleep (a poll of no descriptors) by its timeout
// at once, without sleeping.
void startClock();
// How far this thread's scripted clock has moved since startClock().
long long elapsedMs();
// No script left for any call on this thread, and its real clock back.
void clear();
// Polls that went to the kernel with a timeout, on any thread: another thread
// can tell that the library has started to wait.
int waitsStarted();
// Calls of send(2) entered, on any thread: another thread can tell that the
// library has begun to write.
int sendsStarted();

}  // namespace syscall_faults

#endif
