// SPDX-License-Identifier: Apache-2.0
#include "support/sockets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <mutex>

SocketPair::SocketPair(int type) {
  int fds[2];
  if (socketpair(AF_UNIX, type, 0, fds) != 0) ADD_FAILURE() << "socketpair: " << strerror(errno);
  library = fds[0];
  peer = fds[1];
}

SocketPair::~SocketPair() {
  if (library >= 0) close(library);
  closePeer();
}

void SocketPair::closePeer() {
  if (peer >= 0) close(peer);
  peer = -1;
}

namespace {

// Reads with `readOnce` until it finds nothing more (0, or an error such as
// EAGAIN), retrying EINTR.
template <typename ReadOnce>
void readAll(Bytes &out, ReadOnce readOnce) {
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = readOnce(chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    out.insert(out.end(), chunk, chunk + n);
  }
}

// Serialises the drains that must make fd's own description non-blocking.
std::mutex ownFlagsMutex;

}  // namespace

Bytes drainNow(int fd) {
  // Every read here is non-blocking, whoever else reads fd meanwhile: a poll
  // that saw bytes another reader then took must not leave a blocking read.
  Bytes out;
  struct stat st;
  if (fstat(fd, &st) != 0) return out;
  if (S_ISSOCK(st.st_mode)) {
    readAll(out, [fd](uint8_t *b, size_t n) { return recv(fd, b, n, MSG_DONTWAIT); });
    return out;
  }
  if (S_ISREG(st.st_mode)) {  // a file's read never waits
    readAll(out, [fd](uint8_t *b, size_t n) { return read(fd, b, n); });
    return out;
  }
  // A pipe, FIFO, terminal or device: read through a non-blocking open file of
  // our own, so that fd's flags, which its other holders share, never change.
  // A pty master cannot be opened again (that makes a new terminal).
  int ptyNumber;
  if (ioctl(fd, TIOCGPTN, &ptyNumber) != 0) {
    char path[32];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const int own = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (own >= 0) {
      readAll(out, [own](uint8_t *b, size_t n) { return read(own, b, n); });
      close(own);
      return out;
    }
  }
  // A pty master, or no /proc: fd itself, non-blocking while it is drained.
  std::lock_guard<std::mutex> hold(ownFlagsMutex);
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return out;
  readAll(out, [fd](uint8_t *b, size_t n) { return read(fd, b, n); });
  fcntl(fd, F_SETFL, flags);
  return out;
}

Bytes readFor(int fd, size_t count, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Bytes out;
  uint8_t chunk[65536];
  while (out.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    struct pollfd readable = {fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) == 0) break;
    const size_t want = count - out.size() < sizeof chunk ? count - out.size() : sizeof chunk;
    const ssize_t n = read(fd, chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  return out;
}

Bytes SocketPair::drainPeer() const {
  return drainNow(peer);
}

LoopbackTcp::LoopbackTcp(int bufferBytes, int maxSegmentBytes) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  // Set before connecting, on both ends, so that the handshake agrees on it.
  auto limitSegments = [&](int fd) {
    if (maxSegmentBytes > 0)
      setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &maxSegmentBytes, sizeof maxSegmentBytes);
  };
  limitSegments(listener);
  // A small, fixed receive buffer (the accepted end inherits it): a peer that
  // stops reading fills up soon, and its window stays shut.
  setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    ADD_FAILURE() << "loopback listener: " << strerror(errno);
    if (listener >= 0) close(listener);
    return;
  }
  library = socket(AF_INET, SOCK_STREAM, 0);
  setsockopt(library, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
  limitSegments(library);
  if (connect(library, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
    ADD_FAILURE() << "loopback connect: " << strerror(errno);
  peer = accept(listener, nullptr, nullptr);
  close(listener);
}

LoopbackTcp::~LoopbackTcp() {
  if (library >= 0) close(library);
  if (peer >= 0) close(peer);
}

size_t fillUntilFull(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  static const uint8_t zeros[4096] = {};
  size_t filled = 0;
  // Big writes first, then single bytes: a pipe or socket that refuses a page
  // may still take the end of one.
  for (size_t chunk : {sizeof zeros, size_t{1}}) {
    ssize_t n;
    while ((n = write(fd, zeros, chunk)) > 0) filled += static_cast<size_t>(n);
  }
  fcntl(fd, F_SETFL, flags);
  return filled;
}
