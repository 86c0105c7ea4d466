// Scripted faults for send(2): the test executable defines send, so the
// library's calls reach this file first. Unscripted calls pass straight through.
#ifndef ZELRTP_TESTS_SEND_FAULTS_H
#define ZELRTP_TESTS_SEND_FAULTS_H

#include <stddef.h>

#include <initializer_list>

namespace send_faults {

struct Step {
  enum Kind { kShort, kError } kind;
  size_t bytes;  // kShort: at most this many bytes go out
  int error;     // kError: the errno reported, nothing goes out
};

inline Step shortWrite(size_t bytes) {
  return {Step::kShort, bytes, 0};
}
inline Step fail(int error) {
  return {Step::kError, 0, error};
}

// The next calls of the calling thread take these steps, one each.
void script(std::initializer_list<Step> steps);
// Calls of this thread since the last script() (scripted or not).
int calls();

}  // namespace send_faults

#endif
