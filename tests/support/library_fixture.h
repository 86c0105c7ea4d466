// Puts every library global back to its load-time state around each test, and
// gives tests real sockets to write to.
#ifndef ZELRTP_TESTS_LIBRARY_FIXTURE_H
#define ZELRTP_TESTS_LIBRARY_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "support/recording_logger.h"
#include "zelrtp.h"

using Bytes = std::vector<uint8_t>;

// A connected AF_UNIX pair; `library` is the end the library writes to.
struct SocketPair {
  explicit SocketPair(int type = SOCK_STREAM);
  ~SocketPair();
  SocketPair(const SocketPair &) = delete;
  SocketPair &operator=(const SocketPair &) = delete;
  void closePeer();
  Bytes drainPeer() const;  // everything readable now, without blocking
  int library = -1;
  int peer = -1;
};

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  static void resetLibrary();
  static void setRouting(const char *selector);  // writes sessionidEnable like a host
  static std::vector<std::string> logTexts() { return recording_logger::texts(); }
};

#endif
