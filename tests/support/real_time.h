// SPDX-License-Identifier: Apache-2.0
// Real-time bounds for the tests that time the library against a real clock,
// and the limits of the tests that do a fixed amount of work: a small multiple
// of what the library promises, or of what the work takes on a native build,
// stretched where this run is slower than that. The build says how much slower
// its own code runs (ZELRTP_TEST_TIME_SCALE: the sanitizers, an emulator; the
// test executable's CMake helper sets it and scales CTest's TIMEOUT alike), and
// memcheck, which lets one thread run at a time, is seen at run time.
#ifndef ZELRTP_TESTS_REAL_TIME_H
#define ZELRTP_TESTS_REAL_TIME_H

#include <chrono>

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define ZELRTP_TESTS_HAVE_VALGRIND_H 1
#endif
#endif

#ifndef ZELRTP_TEST_TIME_SCALE
#define ZELRTP_TEST_TIME_SCALE 1
#endif

// How many times longer a real-time bound or a fixed limit may be stretched
// in this run.
inline int realTimeScale() {
#ifdef ZELRTP_TESTS_HAVE_VALGRIND_H
  if (RUNNING_ON_VALGRIND) return 2 * ZELRTP_TEST_TIME_SCALE;
#endif
  return ZELRTP_TEST_TIME_SCALE;
}

// The longest a call that promises `promise` may take on a loaded machine:
// twice the promise, stretched by realTimeScale().
inline std::chrono::milliseconds realTimeBound(std::chrono::milliseconds promise) {
  return 2 * promise * realTimeScale();
}

// A fixed limit of a test (how long it waits for what it must see), stretched
// by realTimeScale().
template <typename Rep, typename Period>
std::chrono::duration<Rep, Period> scaledLimit(std::chrono::duration<Rep, Period> limit) {
  return limit * realTimeScale();
}

#endif
