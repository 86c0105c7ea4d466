#include "support/library_state.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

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

Bytes SocketPair::drainPeer() const {
  Bytes out;
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = recv(peer, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n <= 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  return out;
}

void resetLibraryGlobals() {
  while (sessionListHead != nullptr) zelRTPRemoveSession(sessionListHead->sessionId);
  memset(sessionidEnable, 0, sizeof sessionidEnable);
  defaultClientHandle = 0;
  AppMessageHandler = nullptr;
  BcxSendFunc = nullptr;
  // A proxy registration always leaves the shared mutexes in service; the record
  // is plain heap memory and the slot is emptied by hand so as not to undo that.
  free(zelRTPBcxProxyRegisterCallBack(0, nullptr, nullptr));
  BcxMessageHandler = nullptr;
}

void setRouting(const char *selector) {
  memset(sessionidEnable, 0, sizeof sessionidEnable);
  memcpy(sessionidEnable, selector, strnlen(selector, sizeof sessionidEnable));
}
