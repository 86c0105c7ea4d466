// The fixture of the unit tests: load-time library state and an empty log
// around each test.
#ifndef ZELRTP_TESTS_LIBRARY_FIXTURE_H
#define ZELRTP_TESTS_LIBRARY_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/library_state.h"
#include "support/recording_logger.h"

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { resetLibrary(); }
  void TearDown() override { resetLibrary(); }
  static void resetLibrary() {
    resetLibraryGlobals();
    recording_logger::clear();
  }
  static std::vector<std::string> logTexts() { return recording_logger::texts(); }
};

#endif
