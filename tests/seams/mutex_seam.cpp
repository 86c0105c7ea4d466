/*
 * Puts its own pthread_mutex_init and pthread_mutex_destroy in front of the C library's, noting
 * each call on the library's two shared mutexes and then passing every call on with its result
 * unchanged. The notes, such as "init socket", collect in one list in call order, which tests
 * empty before a step and read after it.
 */
#include "seams/mutex_seam.h"

#include "zelrtp.h"

#include <dlfcn.h>

namespace {
using InitFn = int (*)(pthread_mutex_t *, const pthread_mutexattr_t *);
using DestroyFn = int (*)(pthread_mutex_t *);

// The C library's own functions, the next definitions after ours.
template <typename Fn>
Fn next(const char *name) {
  // RTLD_NEXT skips this definition; an ordinary lookup could find it again and recurse without
  // end.
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

std::vector<std::string> recorded;

void record(const char *what, const pthread_mutex_t *mutex) {
  const char *name = mutex == &rtp_socket_write_mutex       ? "socket"
                     : mutex == &rtp_ion_memory_write_mutex ? "ion"
                                                            : nullptr;
  // Any other mutex in the process goes through unrecorded.
  if (name != nullptr) recorded.push_back(std::string(what) + " " + name);
}
}  // namespace

namespace mutex_seam {
std::vector<std::string> calls() {
  return recorded;
}
void clear() {
  recorded.clear();
}
}  // namespace mutex_seam

extern "C" int pthread_mutex_init(pthread_mutex_t *mutex, const pthread_mutexattr_t *attr) {
  record("init", mutex);
  // Looked up on the first call only, then kept.
  static const InitFn real = next<InitFn>("pthread_mutex_init");
  return real(mutex, attr);
}

extern "C" int pthread_mutex_destroy(pthread_mutex_t *mutex) {
  record("destroy", mutex);
  static const DestroyFn real = next<DestroyFn>("pthread_mutex_destroy");
  return real(mutex);
}
