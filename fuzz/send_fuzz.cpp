// SPDX-License-Identifier: Apache-2.0
// Sequences of both sends against what a correct implementation must put on
// the wire. The fuzzer picks the routing selector, the default socket, the
// registry and the mutexes' service state once, then up to eight sends, each
// with its identifiers, payload length (0..65535, with a buffer really that
// long), a null payload, and scripted faults of send, write and poll on a
// scripted clock. Readers at the far ends of real socketpairs and a pipe check
// every byte after every send, or that nothing arrived where the call refuses;
// a pipe and a socket whose readers have gone check that a gone client costs
// -1 with EPIPE and never a signal. The model follows each frame's one-second
// wait to the millisecond: the result, errno, every poll's timeout and the
// clock must match it.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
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

// The library's ends of the descriptors it may write to: two client sockets, a
// pipe (the path for descriptors that are not sockets), and a pipe and a
// socket whose far ends are closed. The live far ends are non-blocking, so a
// drain takes what arrived and stops.
struct Client {
  int library = -1, peer = -1;
  bool isPipe, gone;
  Client(bool pipeEnds, bool readerGone) : isPipe(pipeEnds), gone(readerGone) {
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
    if (gone) {
      close(peer);
      peer = -1;
    }
  }
  std::vector<uint8_t> drain() const {
    std::vector<uint8_t> out;
    uint8_t chunk[65536];
    ssize_t n;
    while (peer >= 0 && (n = read(peer, chunk, sizeof chunk)) > 0)
      out.insert(out.end(), chunk, chunk + n);
    return out;
  }
};

constexpr int kClients = 5;

const Client &client(int which) {
  static const Client clients[kClients] = {Client(false, false), Client(false, false),
                                           Client(true, false), Client(true, true),
                                           Client(false, true)};
  return clients[which];
}

const Client *clientOf(int32_t fd) {
  for (int which = 0; which < kClients; ++which)
    if (client(which).library == fd) return &client(which);
  return nullptr;
}

// A descriptor as the fuzzer chooses it: one of the clients, 0, or negative.
int32_t pickSocket(uint8_t choice) {
  const int pick = choice % (kClients + 2);
  if (pick < kClients) return client(pick).library;
  return pick == kClients ? 0 : -static_cast<int32_t>(1 + choice / 8);
}

using syscall_faults::Step;

// Faults for the writing call: part of the bytes (at least one, as the kernel
// gives on a stream), an interruption, no room, the kernel short of memory,
// or a peer that is gone.
Step pickWriteStep(FuzzInput &in) {
  static const int errors[] = {EINTR, EAGAIN, ECONNRESET, ENOBUFS, ENOMEM};
  const uint8_t b = in.byte() % 6;
  if (b == 0) return syscall_faults::shortWrite(1 + in.u16() % 2000);
  return syscall_faults::fail(errors[b - 1]);
}

// Faults for a wait, each taking a time on the scripted clock (in steps of
// 8 ms, up to about two seconds): an interruption, a failure, the time out, or
// room made by the reader.
Step pickPollStep(FuzzInput &in) {
  const uint8_t b = in.byte() % 4;
  const int ms = in.byte() * 8;
  return b == 0   ? syscall_faults::fail(EINTR, ms)
         : b == 1 ? syscall_faults::fail(ENOMEM, ms)
         : b == 2 ? syscall_faults::timeout()
                  : syscall_faults::roomAfter(ms);
}

// What a correct send does with the scripted steps, on the scripted clock;
// past the script every call takes all it is given, a gone reader gives
// EPIPE, every wait finds room at once and a pause sleeps its time.
struct Model {
  const std::vector<Step> &writes, &polls;
  bool gone, isPipe, unreadable;  // unreadable: the bytes are a null pointer
  long long now;                  // the scripted clock
  size_t w = 0, p = 0;
  int error = 0;
  std::vector<int> timeouts;
  Model(const std::vector<Step> &writeSteps, const std::vector<Step> &pollSteps, bool readerGone,
        bool pipeEnds, bool nullBytes, long long start)
      : writes(writeSteps),
        polls(pollSteps),
        gone(readerGone),
        isPipe(pipeEnds),
        unreadable(nullBytes),
        now(start) {}

  // One write: the bytes it moves, or -1 with `error`.
  ssize_t call(size_t want) {
    const Step *s = w < writes.size() ? &writes[w++] : nullptr;
    if (s != nullptr && s->kind == Step::kError) {
      error = s->error;
      return -1;
    }
    if (s != nullptr && s->bytes < want) want = s->bytes;
    // A pipe takes a write of nothing even with its reader gone.
    if (gone && (want > 0 || !isPipe)) {
      error = EPIPE;
      return -1;
    }
    if (unreadable && want > 0) {
      error = EFAULT;
      return -1;
    }
    return static_cast<ssize_t>(want);
  }
  // One poll of `timeout` ms on `fds` descriptors: 1 room, 0 the time out, -1
  // a failure with `error`.
  int poll(int timeout, int fds) {
    timeouts.push_back(timeout);
    const Step *s = p < polls.size() ? &polls[p++] : nullptr;
    if (s == nullptr && fds > 0) return 1;
    if (s == nullptr || s->kind == Step::kTimeout || (s->kind == Step::kRoom && timeout < s->ms)) {
      now += timeout;
      return 0;
    }
    now += s->ms;
    if (s->kind == Step::kRoom) return fds > 0 ? 1 : 0;
    error = s->error;
    return -1;
  }
  // Waits for room until `deadline`; false with `error` when it ended without.
  bool waitWritable(long long deadline) {
    for (;;) {
      const long long left = deadline - now;
      const int ready = left > 0 ? poll(static_cast<int>(left), 1) : 0;
      if (ready > 0) return true;
      if (ready == 0) {
        error = EAGAIN;
        return false;
      }
      if (error != EINTR) return false;
    }
  }
  bool pause(long long deadline) {
    const long long left = deadline - now;
    if (left <= 0) return false;  // `error` stays the write's
    const int failed = poll(left < 10 ? static_cast<int>(left) : 10, 0) < 0;
    return !failed || error == EINTR;
  }
  int32_t framed(size_t length) {
    const ssize_t first = call(length);
    if (first == static_cast<ssize_t>(length)) return static_cast<int32_t>(first);
    if (first <= 0) return -1;
    size_t done = static_cast<size_t>(first);
    long long deadline = -1;
    while (done < length) {
      const ssize_t n = call(length - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && error == EINTR) continue;
      if (n == 0) break;
      const bool full = error == EAGAIN;
      if (!full && error != ENOBUFS && error != ENOMEM) break;
      if (deadline < 0) deadline = now + 1000;
      if (!(full ? waitWritable(deadline) : pause(deadline))) break;
    }
    return static_cast<int32_t>(done);
  }
};

// The routing a correct send takes: the registry's socket for the session, or
// the default one.
int32_t routedSocket(uint16_t sessionId) {
  if (sessionidEnable[0] != '1') return defaultClientHandle;
  for (const SessionNode *n = sessionListHead; n != nullptr; n = n->next)
    if (n->sessionId == sessionId) return n->sockfd;
  return -1;
}

// One send of the sequence, picked from the input and checked against the
// model.
void sendOne(FuzzInput &in, bool outOfService) {
  const uint8_t flags = in.byte();
  const bool framed = !(flags & 1);
  const bool nullPayload = flags & 2;
  const uint16_t sessionId = in.byte() % 5;
  const uint16_t messageId = in.u16();
  const uint16_t length = (flags & 4) ? in.u16() : in.byte();
  std::vector<Step> writes, polls;
  if (flags & 0x40) {
    for (int i = in.byte() % 8; i > 0; --i) writes.push_back(pickWriteStep(in));
    for (int i = in.byte() % 6; i > 0; --i) polls.push_back(pickPollStep(in));
  }
  std::vector<uint8_t> payload(length);
  for (size_t i = 0; i < payload.size(); ++i)
    payload[i] = in.size > 0 ? in.data[(in.at + i) % in.size] : 0;
  const uint8_t *bytes = nullPayload ? nullptr : payload.data();

  const int32_t fd = routedSocket(sessionId);
  const Client *target = clientOf(fd);
  // The raw send hands a null buffer to the kernel as it is.
  bool refuses = fd <= 0;
  if (framed) refuses = refuses || length > 1995 || outOfService || (nullPayload && length != 0);
  const bool toPipe = target != nullptr && target->isPipe;
  Model model(writes, polls, target != nullptr && target->gone, toPipe, !framed && nullPayload,
              syscall_faults::elapsedMs());
  std::vector<uint8_t> expected;
  int32_t want = -1;
  size_t whole = 0;
  if (!refuses) {
    expected = framed ? frameBytes(messageId, payload) : payload;
    whole = expected.size();
    want =
        framed ? model.framed(expected.size()) : static_cast<int32_t>(model.call(expected.size()));
    expected.resize(want > 0 ? static_cast<size_t>(want) : 0);
  }

  // A pipe is written by write(2) once send(2) has said it is not a socket.
  syscall_faults::script(syscall_faults::kSend, toPipe ? std::vector<Step>() : writes);
  syscall_faults::script(syscall_faults::kWrite, toPipe ? writes : std::vector<Step>());
  syscall_faults::script(syscall_faults::kPoll, polls);
  errno = 0;
  const int32_t got = framed ? zelRTPIPCMessageToApp(sessionId, messageId, bytes, length)
                             : zelRTPIPCDataToApp(sessionId, bytes, length);
  const int error = errno;
  FUZZ_REQUIRE(got == want);
  // errno says why a send stopped short of the whole frame, or failed.
  const bool stopped = framed ? got != static_cast<int32_t>(whole) : got < 0;
  if (!refuses && stopped) FUZZ_REQUIRE(error == model.error);
  if (refuses) FUZZ_REQUIRE(error == 0);
  // Every wait asked for time that was left, and the clock moved as modelled.
  FUZZ_REQUIRE(syscall_faults::pollTimeouts() == model.timeouts);
  for (int timeout : model.timeouts) FUZZ_REQUIRE(timeout > 0 && timeout <= 1000);
  FUZZ_REQUIRE(syscall_faults::elapsedMs() == model.now);
  for (int which = 0; which < kClients; ++which) {
    const std::vector<uint8_t> arrived = client(which).drain();
    const bool isTarget = !refuses && target == &client(which);
    FUZZ_REQUIRE(arrived == (isTarget ? expected : std::vector<uint8_t>()));
  }
  // A write that met a gone reader left no signal behind.
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  FUZZ_REQUIRE(sigismember(&pending, SIGPIPE) == 0);
}

constexpr int kMaxSends = 8;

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

  syscall_faults::startClock();
  for (int sends = 0; sends < kMaxSends && (sends == 0 || !in.done()); ++sends)
    sendOne(in, outOfService);
  syscall_faults::clear();

  while (sessionListHead != nullptr) zelRTPRemoveSession(sessionListHead->sessionId);
  if (outOfService) proxy = zelRTPBcxProxyRegisterCallBack(0, nullptr, nullptr);
  free(proxy);
  BcxMessageHandler = nullptr;
  return 0;
}
