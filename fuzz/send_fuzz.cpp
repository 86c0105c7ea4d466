// Both sends against what a correct implementation must put on the wire. The
// fuzzer picks the routing selector, the default socket, the registry, the
// mutexes' service state, identifiers, payload length (0..65535, with a buffer
// really that long) and a null payload; readers at the far end of real
// socketpairs and a pipe check every byte, or that nothing arrived where the
// call refuses. Scripted faults of send, write and poll drive the paths that
// finish a frame and that write to descriptors other than sockets.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "fuzz_require.h"
#include "fuzz_input.h"
#include "support/frame_bytes.h"
#include "interposers/syscall_faults.h"
#include "zelrtp.h"

namespace {

// The library's ends of the descriptors it may write to: two client sockets
// and a pipe (the path for descriptors that are not sockets). The far ends are
// non-blocking, so a drain takes what arrived and stops.
struct Client {
  int library = -1, peer = -1;
  explicit Client(bool isPipe) {
    int fds[2];
    if (isPipe) {
      FUZZ_REQUIRE(pipe(fds) == 0);
      library = fds[1];
      peer = fds[0];
    } else {
      FUZZ_REQUIRE(socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
      library = fds[0];
      peer = fds[1];
      const int big = 1 << 20;  // room for the largest raw write in one go
      setsockopt(library, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
      setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    }
    fcntl(peer, F_SETFL, O_NONBLOCK);
  }
  std::vector<uint8_t> drain() const {
    std::vector<uint8_t> out;
    uint8_t chunk[65536];
    ssize_t n;
    while ((n = read(peer, chunk, sizeof chunk)) > 0) out.insert(out.end(), chunk, chunk + n);
    return out;
  }
};

constexpr int kClients = 3;
constexpr int kPipe = 2;

Client &client(int which) {
  static Client clients[kClients] = {Client(false), Client(false), Client(true)};
  return clients[which];
}

// A descriptor as the fuzzer chooses it: one of the clients, 0, or negative.
int32_t pickSocket(uint8_t choice) {
  switch (choice % 5) {
    case 0:
    case 1:
    case 2:
      return client(choice % 5).library;
    case 3:
      return 0;
    default:
      return -static_cast<int32_t>(1 + choice / 5);
  }
}

using syscall_faults::Step;

// Faults for the writing call: part of the bytes (at least one, as the kernel
// gives on a stream), an interruption, no room, or a peer that is gone.
Step pickWriteStep(FuzzInput &in) {
  const uint8_t b = in.byte();
  switch (b % 4) {
    case 0:
      return syscall_faults::shortWrite(1 + in.u16() % 2000);
    case 1:
      return syscall_faults::fail(EINTR);
    case 2:
      return syscall_faults::fail(EAGAIN);
    default:
      return syscall_faults::fail(ECONNRESET);
  }
}

// Faults for the wait for room: an interruption, a failure, or the time out.
Step pickPollStep(FuzzInput &in) {
  const uint8_t b = in.byte();
  return b % 3 == 0   ? syscall_faults::fail(EINTR)
         : b % 3 == 1 ? syscall_faults::fail(ENOMEM)
                      : syscall_faults::timeout();
}

// What a correct send writes, given the scripted steps; past the script every
// call takes all it is given and every wait finds room.
int32_t modelWrite(bool framed, size_t length, const std::vector<Step> &writes,
                   const std::vector<Step> &polls) {
  size_t w = 0, p = 0;
  // One call: the bytes it moves, or -1 with its errno.
  auto call = [&](size_t want, int *error) -> ssize_t {
    if (w >= writes.size()) return static_cast<ssize_t>(want);
    const Step s = writes[w++];
    if (s.kind == Step::kError) {
      *error = s.error;
      return -1;
    }
    return static_cast<ssize_t>(s.bytes < want ? s.bytes : want);
  };
  int error = 0;
  const ssize_t first = call(length, &error);
  if (!framed) return static_cast<int32_t>(first);
  if (first == static_cast<ssize_t>(length)) return static_cast<int32_t>(first);
  if (first <= 0) return -1;
  size_t done = static_cast<size_t>(first);
  while (done < length) {
    const ssize_t n = call(length - done, &error);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && error == EINTR) continue;
    if (n == 0 || error != EAGAIN) break;
    // The wait: interruptions are waited through; past the script there is
    // room, and a scripted failure or time-out ends the frame.
    while (p < polls.size() && polls[p].kind == Step::kError && polls[p].error == EINTR) ++p;
    if (p < polls.size()) break;
  }
  return static_cast<int32_t>(done);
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
  std::vector<Step> writes, polls;
  if (flags & 0x40) {
    for (int i = in.byte() % 5; i > 0; --i) writes.push_back(pickWriteStep(in));
    for (int i = in.byte() % 3; i > 0; --i) polls.push_back(pickPollStep(in));
  }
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
    expected = framed ? frameBytes(messageId, payload) : payload;
    want = modelWrite(framed, expected.size(), writes, polls);
    expected.resize(want > 0 ? static_cast<size_t>(want) : 0);
  }

  // A pipe is written by write(2) once send(2) has said it is not a socket.
  const bool toPipe = fd == client(kPipe).library;
  syscall_faults::script(toPipe ? syscall_faults::kWrite : syscall_faults::kSend, writes);
  syscall_faults::script(syscall_faults::kPoll, polls);
  const int32_t got = framed ? zelRTPIPCMessageToApp(sessionId, messageId, bytes, length)
                             : zelRTPIPCDataToApp(sessionId, bytes, length);
  syscall_faults::clear();
  FUZZ_REQUIRE(got == want);
  for (int which = 0; which < kClients; ++which) {
    const std::vector<uint8_t> arrived = client(which).drain();
    const bool target = !refuses && fd == client(which).library;
    FUZZ_REQUIRE(arrived == (target ? expected : std::vector<uint8_t>()));
  }

  while (sessionListHead != nullptr) zelRTPRemoveSession(sessionListHead->sessionId);
  if (outOfService) proxy = zelRTPBcxProxyRegisterCallBack(0, nullptr, nullptr);
  free(proxy);
  BcxMessageHandler = nullptr;
  return 0;
}
