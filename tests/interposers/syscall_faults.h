// Scripted faults for send(2), write(2) and poll(2): the test executable
// defines all three, so the library's calls reach this file first. Unscripted
// calls pass straight through to the kernel.
#ifndef ZELRTP_TESTS_SYSCALL_FAULTS_H
#define ZELRTP_TESTS_SYSCALL_FAULTS_H

#include <stddef.h>

#include <vector>

namespace syscall_faults {

enum Call { kSend, kWrite, kPoll };

struct Step {
  enum Kind { kShort, kError, kTimeout } kind;
  size_t bytes;  // kShort (send, write): at most this many bytes go out
  int error;     // kError: the errno reported, nothing happens
};

inline Step shortWrite(size_t bytes) {
  return {Step::kShort, bytes, 0};
}
inline Step fail(int error) {
  return {Step::kError, 0, error};
}
// poll: returns 0 at once, as if its timeout had run out.
inline Step timeout() {
  return {Step::kTimeout, 0, 0};
}

// The calling thread's next calls of `call` take these steps, one each; its
// call count starts again at 0.
void script(Call call, const std::vector<Step> &steps);
// Calls of `call` by this thread since its last script() (scripted or not).
int calls(Call call);
// No script left for any call on this thread.
void clear();
// Polls that went to the kernel with a timeout, on any thread: another thread
// can tell that the library has started to wait.
int waitsStarted();

}  // namespace syscall_faults

#endif
