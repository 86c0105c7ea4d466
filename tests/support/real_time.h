// SPDX-License-Identifier: Apache-2.0
// Real-time bounds for the tests that time the library against a real clock:
// a small multiple of what the library promises, scaled where the tests run
// under memcheck, which runs every instruction many times slower and lets one
// thread run at a time.
#ifndef ZELRTP_TESTS_REAL_TIME_H
#define ZELRTP_TESTS_REAL_TIME_H

#include <chrono>

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define ZELRTP_TESTS_HAVE_VALGRIND_H 1
#endif
#endif

// How many times longer a real-time bound may be stretched in this run.
inline int realTimeScale() {
#ifdef ZELRTP_TESTS_HAVE_VALGRIND_H
  if (RUNNING_ON_VALGRIND) return 2;
#endif
  return 1;
}

// The longest a call that promises `promise` may take on a loaded machine:
// twice the promise, and twice that again under memcheck.
inline std::chrono::milliseconds realTimeBound(std::chrono::milliseconds promise) {
  return 2 * promise * realTimeScale();
}

#endif
