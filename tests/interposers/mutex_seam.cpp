// SPDX-License-Identifier: Apache-2.0
#include "interposers/mutex_seam.h"

#include "zelrtp.h"

#include <dlfcn.h>

namespace {
using InitFn = int (*)(pthread_mutex_t *, const pthread_mutexattr_t *);
using DestroyFn = int (*)(pthread_mutex_t *);
using LockFn = int (*)(pthread_mutex_t *);

// The C library's own functions, the next definitions after ours.
template <typename Fn>
Fn next(const char *name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

std::vector<std::string> recorded;
// Set by a destroy of that shared mutex, cleared by its init.
bool destroyed[2] = {false, false};
int destroyedLocks = 0;

// 0 for the socket mutex, 1 for the ion mutex, -1 for any other.
int sharedIndex(const pthread_mutex_t *mutex) {
  return mutex == &rtp_socket_write_mutex ? 0 : mutex == &rtp_ion_memory_write_mutex ? 1 : -1;
}

// Records an init or destroy of a shared mutex, and whether it is now destroyed.
void record(const char *what, const pthread_mutex_t *mutex, bool nowDestroyed) {
  static const char *const kNames[2] = {"socket", "ion"};
  const int shared = sharedIndex(mutex);
  if (shared < 0) return;
  recorded.push_back(std::string(what) + " " + kNames[shared]);
  destroyed[shared] = nowDestroyed;
}
}  // namespace

namespace mutex_seam {
std::vector<std::string> calls() {
  return recorded;
}
void clear() {
  recorded.clear();
  destroyedLocks = 0;
}
int locksOfDestroyedMutexes() {
  return destroyedLocks;
}
}  // namespace mutex_seam

extern "C" int pthread_mutex_init(pthread_mutex_t *mutex, const pthread_mutexattr_t *attr) {
  record("init", mutex, false);
  static const InitFn real = next<InitFn>("pthread_mutex_init");
  return real(mutex, attr);
}

extern "C" int pthread_mutex_destroy(pthread_mutex_t *mutex) {
  record("destroy", mutex, true);
  static const DestroyFn real = next<DestroyFn>("pthread_mutex_destroy");
  return real(mutex);
}

extern "C" int pthread_mutex_lock(pthread_mutex_t *mutex) {
  const int shared = sharedIndex(mutex);
  if (shared >= 0 && destroyed[shared]) ++destroyedLocks;
  static const LockFn real = next<LockFn>("pthread_mutex_lock");
  return real(mutex);
}
