// SPDX-License-Identifier: Apache-2.0
// Real sockets for the library to write to, and filling one up.
#ifndef ZELRTP_TESTS_SOCKETS_H
#define ZELRTP_TESTS_SOCKETS_H

#include <stddef.h>
#include <sys/socket.h>

#include <chrono>

#include "support/bytes.h"

// Everything readable on fd (a socket, pipe, file, terminal or pty master)
// now. It never blocks, even while another thread reads fd: each read is a
// non-blocking one, and fd's flags are as they were.
Bytes drainNow(int fd);

// Reads fd until `count` bytes have come, it ends, or `limit` has passed, so
// that a write the library never made fails the test instead of hanging it.
Bytes readFor(int fd, size_t count, std::chrono::milliseconds limit);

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

// A connected TCP pair on 127.0.0.1 whose library end's send buffer and peer
// end's receive buffer are both bufferBytes, so that a send can move part of a
// frame; a small maximum segment (0: the default) makes every frame span
// several. Both ends block unless a test says not.
struct LoopbackTcp {
  explicit LoopbackTcp(int bufferBytes, int maxSegmentBytes = 0);
  ~LoopbackTcp();
  LoopbackTcp(const LoopbackTcp &) = delete;
  LoopbackTcp &operator=(const LoopbackTcp &) = delete;
  int library = -1;
  int peer = -1;
};

// Writes zeros to fd (a socket or a pipe) until not one more byte fits, and
// returns how many went; fd's status flags are as they were.
size_t fillUntilFull(int fd);

#endif
