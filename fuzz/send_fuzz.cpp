// SPDX-License-Identifier: Apache-2.0
// Sequences of both sends against what a correct implementation must put on
// the wire. The fuzzer picks the routing selector, the default socket, the
// registry and the mutexes' service state once, then up to eight sends, each
// with its identifiers, payload length (0..65535, with a buffer really that
// long), a null payload, and scripted faults of send, write and poll on a
// scripted clock. Readers at the far ends of real socketpairs and a pipe check
// every byte after every send, or that nothing arrived where the call refuses;
// a pipe and a socket whose readers have gone check that a gone client costs
// -1 with EPIPE and never a signal. What is checked are the properties every
// send keeps, not a second copy of how it gets there: the reader's bytes are
// the frame's first ones, the result and errno agree with them, all of it goes
// when nothing stands in the way, every wait stays within the one-second bound
// and the clock with it, and the signal state is the host's. The exact timeouts
// are the unit tests' scripted-clock table.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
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

// A frame's wait for room is bounded: a poll never asks for more than the
// second it is promised, and a pause between retries is at most this long.
constexpr long long kBoundMs = 1000;
constexpr long long kPauseMs = 10;

// Whether nothing in this send's way can stop it short: no scripted poll at
// all (every wait finds room at once), no write fault that is not passing, and
// a reader that is there to take bytes it can read.
bool nothingStandsInTheWay(const std::vector<Step> &writes, const std::vector<Step> &polls,
                           bool framed, bool gone, bool unreadable) {
  if (gone || unreadable || !polls.empty()) return false;
  for (const Step &s : writes) {
    // The raw send is one write: any fault of it shows.
    if (!framed) return false;
    if (s.kind == Step::kError && s.error != EINTR && s.error != EAGAIN && s.error != ENOBUFS &&
        s.error != ENOMEM)
      return false;
  }
  // A framed send's first write that fails outright sends nothing: -1.
  return writes.empty() || writes[0].kind != Step::kError;
}

// The time the script made the polls take beyond what they asked: a scripted
// failure takes its own time whatever the timeout, so only the rest is the
// library's to bound.
long long scriptedOverrun(const std::vector<Step> &polls, const std::vector<int> &timeouts) {
  long long over = 0;
  for (size_t i = 0; i < polls.size() && i < timeouts.size(); ++i)
    if (polls[i].kind == Step::kError && polls[i].ms > timeouts[i])
      over += polls[i].ms - (timeouts[i] > 0 ? timeouts[i] : 0);
  return over;
}

// The errors this send may report: one its calls were scripted to give, a
// wait that ran out (EAGAIN), a reader gone (EPIPE), bytes it cannot read.
bool mayReport(int error, const std::vector<Step> &writes, const std::vector<Step> &polls,
               bool gone, bool unreadable) {
  if (error == EAGAIN) return true;
  if (gone && error == EPIPE) return true;
  if (unreadable && error == EFAULT) return true;
  for (const std::vector<Step> *steps : {&writes, &polls})
    for (const Step &s : *steps)
      if (s.kind == Step::kError && s.error == error) return true;
  return false;
}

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
  const bool gone = target != nullptr && target->gone;
  const bool unreadable = !framed && nullPayload && length != 0;
  const std::vector<uint8_t> whole = framed ? frameBytes(messageId, payload) : payload;

  // A pipe is written by write(2) once send(2) has said it is not a socket.
  syscall_faults::script(syscall_faults::kSend, toPipe ? std::vector<Step>() : writes);
  syscall_faults::script(syscall_faults::kWrite, toPipe ? writes : std::vector<Step>());
  syscall_faults::script(syscall_faults::kPoll, polls);
  sigset_t maskBefore, pendingBefore, maskAfter, pendingAfter;
  pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore);
  sigpending(&pendingBefore);
  const long long start = syscall_faults::elapsedMs();
  errno = 0;
  const int32_t got = framed ? zelRTPIPCMessageToApp(sessionId, messageId, bytes, length)
                             : zelRTPIPCDataToApp(sessionId, bytes, length);
  const int error = errno;
  const long long took = syscall_faults::elapsedMs() - start;
  pthread_sigmask(SIG_SETMASK, nullptr, &maskAfter);
  sigpending(&pendingAfter);

  std::vector<uint8_t> arrived;
  for (int which = 0; which < kClients; ++which) {
    const std::vector<uint8_t> bytesThere = client(which).drain();
    if (!refuses && target == &client(which))
      arrived = bytesThere;
    else
      FUZZ_REQUIRE(bytesThere.empty());  // nothing goes anywhere else
  }
  if (refuses) {
    // A refusal writes nothing, says -1, and leaves errno alone.
    FUZZ_REQUIRE(got == -1 && arrived.empty() && error == 0);
  } else {
    // What the reader got is the frame's (or the data's) first bytes, and the
    // result says how many: -1 for none.
    FUZZ_REQUIRE(arrived.size() <= whole.size());
    FUZZ_REQUIRE(std::equal(arrived.begin(), arrived.end(), whole.begin()));
    FUZZ_REQUIRE(got == -1 ? arrived.empty()
                           : got >= 0 && static_cast<size_t>(got) == arrived.size());
    // A framed send that wrote anything says so: no 0 for a frame.
    if (framed) FUZZ_REQUIRE(got != 0);
    // Short of the whole (a frame cut, or nothing sent), errno says why.
    const bool short_ = got < 0 || static_cast<size_t>(got) < whole.size();
    if (short_ && (framed || got < 0))
      FUZZ_REQUIRE(mayReport(error, writes, polls, gone, unreadable));
    // Nothing in the way: all of it goes.
    if (nothingStandsInTheWay(writes, polls, framed, gone, unreadable))
      FUZZ_REQUIRE(got >= 0 && static_cast<size_t>(got) == whole.size());
  }
  // Every wait asked for time that was left of the bound, and the send ended
  // within the bound and one pause of its start, past what the script itself
  // made the polls take.
  const std::vector<int> timeouts = syscall_faults::pollTimeouts();
  for (int timeout : timeouts) FUZZ_REQUIRE(timeout > 0 && timeout <= kBoundMs);
  FUZZ_REQUIRE(took <= kBoundMs + kPauseMs + scriptedOverrun(polls, timeouts));
  if (refuses) FUZZ_REQUIRE(timeouts.empty() && took == 0);
  // No signal left pending that was not before (a gone reader's SIGPIPE), and
  // the mask as it was.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&pendingAfter, sig) == 1) FUZZ_REQUIRE(sigismember(&pendingBefore, sig) == 1);
    FUZZ_REQUIRE(sigismember(&maskAfter, sig) == sigismember(&maskBefore, sig));
  }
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
