/*
 * Replaces send for the whole executable and plays back a per-thread list of steps, one per call,
 * before falling through to the kernel. Because the state is thread-local, a script affects only
 * the thread that set it.
 */
#include "support/send_faults.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

namespace {
thread_local std::vector<send_faults::Step> pending;
thread_local size_t nextStep = 0;
thread_local int callCount = 0;

ssize_t realSend(int fd, const void *buf, size_t len, int flags) {
  // A raw system call, since calling send here would re-enter the replacement below.
  return syscall(SYS_sendto, fd, buf, len, flags, nullptr, 0);
}
}  // namespace

namespace send_faults {
void script(std::initializer_list<Step> steps) {
  pending.assign(steps);
  nextStep = 0;
  callCount = 0;
}
int calls() {
  return callCount;
}
}  // namespace send_faults

extern "C" ssize_t send(int fd, const void *buf, size_t len, int flags) {
  ++callCount;
  if (nextStep >= pending.size()) return realSend(fd, buf, len, flags);
  const send_faults::Step step = pending[nextStep++];
  if (step.kind == send_faults::Step::kError) {
    errno = step.error;
    return -1;
  }
  return realSend(fd, buf, len < step.bytes ? len : step.bytes, flags);
}
