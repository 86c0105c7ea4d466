// The fixture of the unit tests: load-time library state, an empty log and no
// scripted faults around each test.
#ifndef ZELRTP_TESTS_LIBRARY_FIXTURE_H
#define ZELRTP_TESTS_LIBRARY_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/library_state.h"
#include "support/recording_logger.h"
#include "support/syscall_faults.h"

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { resetLibrary(); }
  void TearDown() override { resetLibrary(); }
  static void resetLibrary() {
    resetLibraryGlobals();
    recording_logger::clear();
    syscall_faults::clear();
  }
  static std::vector<std::string> logTexts() { return recording_logger::texts(); }
};

#endif
