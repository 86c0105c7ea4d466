/* SPDX-License-Identifier: Apache-2.0 */
/* A minimal check macro for the C hosts: report, count, carry on. A failed
 * check is reported on checks_report_to, or stderr when that is unset (a host
 * that reads its own stderr keeps a copy of the real one there). */
#ifndef ZELRTP_TESTS_C_CHECK_H
#define ZELRTP_TESTS_C_CHECK_H

#include <stdio.h>

/* The tally is static, so each program that includes this header counts for itself, and checks
   made in host_scenario.h add to the same totals as its includer's. */
static int checks_passed;
static int checks_failed;
/* header_host sets this before it turns stderr into the pipe it parses, otherwise failure reports
   would land among the log entries it reads back. */
static FILE *checks_report_to;

/* The stream is chosen at each failure, so setting checks_report_to redirects only the reports
   that follow. */
static FILE *checks_report(void) {
  return checks_report_to != NULL ? checks_report_to : stderr;
}

/* The do/while wrapper makes the check one statement, and a failure does not return, so later
   checks still run. */
#define CHECK(cond)                                                                     \
  do {                                                                                  \
    if (cond) {                                                                         \
      ++checks_passed;                                                                  \
    } else {                                                                            \
      ++checks_failed;                                                                  \
      fprintf(checks_report(), "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
    }                                                                                   \
  } while (0)

/* Each argument is evaluated once into a local, so a call with side effects, such as removing a
   session, is not repeated when a mismatch is printed. Widening to long long lets int32_t and
   ssize_t results share one format: a drain of -1 against 5 prints "is -1, want 5". */
#define CHECK_EQ_INT(got, want)                                                                  \
  do {                                                                                           \
    long long got_ = (long long)(got), want_ = (long long)(want);                                \
    if (got_ == want_) {                                                                         \
      ++checks_passed;                                                                           \
    } else {                                                                                     \
      ++checks_failed;                                                                           \
      fprintf(checks_report(), "%s:%d: %s is %lld, want %lld\n", __FILE__, __LINE__, #got, got_, \
              want_);                                                                            \
    }                                                                                            \
  } while (0)

/* The result serves as main's exit status: 1 for any failed check, distinct from the 2 that the
   hosts return when setup fails. */
static int checks_summary(const char *name) {
  printf("%s: %d passed, %d failed\n", name, checks_passed, checks_failed);
  return checks_failed == 0 ? 0 : 1;
}

#endif
