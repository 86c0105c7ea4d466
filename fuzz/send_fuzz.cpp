// Both sends against what a correct implementation must put on the wire. The
// fuzzer picks the routing selector, the default socket, the registry, the
// mutexes' service state, identifiers, payload length (0..65535, with a buffer
// really that long) and a null payload; readers at the far end of real
// socketpairs check every byte, or that nothing arrived where the call refuses.
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "fuzz_input.h"
#include "zelrtp.h"

extern "C" int32_t noxLogModuleEventSimple(int32_t, int32_t, const char *, int32_t, const char *,
                                           ...) {
  return 0;
}

namespace {

struct Client {
  int library = -1, peer = -1;
  Client() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) abort();
    library = fds[0];
    peer = fds[1];
    const int big = 1 << 20;  // room for the largest raw write in one go
    setsockopt(library, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  }
  std::vector<uint8_t> drain() const {
    std::vector<uint8_t> out;
    uint8_t chunk[65536];
    ssize_t n;
    while ((n = recv(peer, chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
      out.insert(out.end(), chunk, chunk + n);
    return out;
  }
};

Client &client(int which) {
  static Client clients[2];
  return clients[which];
}

// A descriptor as the fuzzer chooses it: one of the two clients, 0, or negative.
int32_t pickSocket(uint8_t choice) {
  switch (choice % 4) {
    case 0:
      return client(0).library;
    case 1:
      return client(1).library;
    case 2:
      return 0;
    default:
      return -static_cast<int32_t>(1 + choice / 4);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput in{data, size};
  const uint8_t flags = in.byte();
  sessionidEnable[0] = static_cast<char>(in.byte());
  // The rest of the selector is noise that must never be read.
  memset(sessionidEnable + 1, (flags & 0x10) ? '1' : 0, sizeof sessionidEnable - 1);
  defaultClientHandle = pickSocket(in.byte());

  const int entries = in.byte() % 5;
  for (int i = 0; i < entries; ++i) {
    const uint16_t id = in.byte() % 4;
    zelRTPAddSession(id, pickSocket(in.byte()));
  }
  CallbackRegistration *proxy = nullptr;
  const bool outOfService = flags & 0x20;
  if (outOfService) zelRTPBcxProxyDeRegisterCallBack(nullptr);

  const bool framed = !(flags & 1);
  const bool nullPayload = flags & 2;
  const uint16_t sessionId = in.byte() % 5;
  const uint16_t messageId = in.u16();
  const uint16_t length = (flags & 4) ? in.u16() : in.byte();
  std::vector<uint8_t> payload(length);
  for (size_t i = 0; i < payload.size(); ++i)
    payload[i] = in.size > 0 ? in.data[(in.at + i) % in.size] : 0;
  const uint8_t *bytes = nullPayload ? nullptr : payload.data();

  // What a correct send does.
  const bool perSession = sessionidEnable[0] == '1';
  int32_t fd = defaultClientHandle;
  if (perSession) {
    fd = -1;
    for (const SessionNode *n = sessionListHead; n != nullptr; n = n->next)
      if (n->sessionId == sessionId) {
        fd = n->sockfd;
        break;
      }
  }
  std::vector<uint8_t> expected;
  int32_t want = -1;
  bool refuses = fd <= 0 || (nullPayload && length != 0);
  if (framed) refuses = refuses || length > 1995 || outOfService;
  if (!refuses) {
    if (framed)
      expected = {2, uint8_t(messageId), uint8_t(messageId >> 8), uint8_t(length),
                  uint8_t(length >> 8)};
    expected.insert(expected.end(), payload.begin(), payload.end());
    want = static_cast<int32_t>(expected.size());
  }

  const int32_t got = framed ? zelRTPIPCMessageToApp(sessionId, messageId, bytes, length)
                             : zelRTPIPCDataToApp(sessionId, bytes, length);
  if (got != want) abort();
  for (int which = 0; which < 2; ++which) {
    const std::vector<uint8_t> arrived = client(which).drain();
    const bool target = !refuses && fd == client(which).library;
    if (arrived != (target ? expected : std::vector<uint8_t>())) abort();
  }

  while (sessionListHead != nullptr) zelRTPRemoveSession(sessionListHead->sessionId);
  if (outOfService) proxy = zelRTPBcxProxyRegisterCallBack(0, nullptr, nullptr);
  free(proxy);
  BcxMessageHandler = nullptr;
  return 0;
}
