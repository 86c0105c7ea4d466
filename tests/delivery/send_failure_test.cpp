// SPDX-License-Identifier: Apache-2.0
// What a framed or raw send does when it fails or is refused: refusals and no
// socket, errno as the library's own write reported it, the host's signal
// state as it was, descriptors that are not healthy client sockets, and a frame
// once its first byte is out: finished, or cut after the one-second bound with
// the bytes out and why. None may crash the host or leave a broken frame on a
// stream. The recording logger clobbers errno on every entry, so a send whose
// errno is the logger's fails here.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/library_fixture.h"
#include "interposers/syscall_faults.h"
#include "support/file_size_limit.h"
#include "support/frame_bytes.h"
#include "support/overdue.h"
#include "support/real_time.h"
#include "support/signals.h"
#include "zelrtp_client.h"

namespace {

// errno as the host had it before the call; no library call reports it.
constexpr int kHostErrno = ETXTBSY;
// In a column: the call keeps the host's errno.
constexpr int kUntouched = kHostErrno;
// In the raw column: a case the raw send has no counterpart for.
constexpr int kFramedOnly = 0;

// What the library promises a started frame at most: one second of waiting.
// The clock is read in whole milliseconds, so a hair less may show.
constexpr std::chrono::milliseconds kPromise{1000};
constexpr std::chrono::milliseconds kTheBound{999};

// `client` is the default socket; descriptors a test opens through keep() are
// closed after it.
class SendFailureTest : public ClientSocketTest {
 protected:
  std::vector<int> opened;
  void TearDown() override {
    for (int fd : opened) close(fd);
    ClientSocketTest::TearDown();
  }
  int keep(int fd) {
    opened.push_back(fd);
    return fd;
  }
  // The writing end of a pipe whose reader has gone.
  int pipeWithoutReader() {
    int fds[2];
    if (pipe(fds) != 0) ADD_FAILURE() << "pipe: " << strerror(errno);
    close(fds[0]);
    return keep(fds[1]);
  }
  // The library's end of a connected pair whose peer has closed.
  int socketWithClosedPeer() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) ADD_FAILURE() << strerror(errno);
    close(fds[1]);
    return keep(fds[0]);
  }
  // A non-blocking socket whose buffer takes nothing more; its peer stays open.
  int fullNonBlockingSocket() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) ADD_FAILURE() << strerror(errno);
    keep(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    fillUntilFull(fds[0]);
    return keep(fds[0]);
  }
};

// Refused before any write: nothing goes out, and the log says why.

TEST_F(SendFailureTest, FramedRefusesWhatDoesNotFitOrIsMissing) {
  const Bytes big(65535, 0x5A);  // really that long, so only the check stops an overrun
  struct Case {
    const void *payload;
    uint16_t length;
    const char *text;
  };
  const Case cases[] = {
      {big.data(), 1996,
       "zelRTPIPCMessageToApp payload of 1996 bytes exceeds 1995, messageID 77 "
       "dropped"},
      {big.data(), 65535,
       "zelRTPIPCMessageToApp payload of 65535 bytes exceeds 1995, messageID "
       "77 dropped"},
      {nullptr, 1, "zelRTPIPCMessageToApp null payload of 1 bytes, messageID 77 dropped"},
      {nullptr, 1995, "zelRTPIPCMessageToApp null payload of 1995 bytes, messageID 77 dropped"},
  };
  for (const Case &c : cases) {
    recording_logger::clear();
    EXPECT_EQ(zelRTPIPCMessageToApp(1, 77, c.payload, c.length), -1) << c.text;
    EXPECT_TRUE(client.drainPeer().empty()) << c.text;
    EXPECT_EQ(logTexts(), std::vector<std::string>{c.text});
  }
  // The limit itself still goes.
  EXPECT_EQ(zelRTPIPCMessageToApp(1, 77, big.data(), 1995), 2000);
}

TEST_F(SendFailureTest, FramedNoSocketWritesNothingOnEitherRouting) {
  const uint8_t byte = 1;
  struct Case {
    const char *selector;
    std::optional<int32_t> registered;  // socket stored for session 7, if any
    int32_t fallback;                   // defaultClientHandle
    const char *text;
  };
  const Case cases[] = {
      {"1", std::nullopt, 0, "zelRTPIPCMessageToApp sessionidEnable no socket for session 7"},
      {"1", 0, 0, "zelRTPIPCMessageToApp sessionidEnable no socket for session 7"},
      {"1", -1, 0, "zelRTPIPCMessageToApp sessionidEnable no socket for session 7"},
      {"0", std::nullopt, 0, "zelRTPIPCMessageToApp defaultClientHandle is null"},
      {"0", std::nullopt, -5, "zelRTPIPCMessageToApp defaultClientHandle is null"},
  };
  for (const Case &c : cases) {
    resetLibrary();
    setRouting(c.selector);
    if (c.registered) zelRTPAddSession(7, *c.registered);
    zelRTPAddSession(8, client.library);  // another session's socket is never used
    defaultClientHandle = c.selector[0] == '1' ? client.library : c.fallback;
    recording_logger::clear();
    EXPECT_EQ(zelRTPIPCMessageToApp(7, 9, &byte, 1), -1) << c.text;
    EXPECT_TRUE(client.drainPeer().empty()) << c.text;
    EXPECT_EQ(logTexts(), std::vector<std::string>{c.text});
  }
}

TEST_F(SendFailureTest, RawNoSocketWritesNothing) {
  struct Case {
    const char *selector;
    int32_t fallback;
    const char *text;
  };
  const Case cases[] = {
      {"1", 0, "zelRTPIPCDataToApp socfd is null"},  // no entry for the session
      {"", 0, "zelRTPIPCDataToApp defaultClientHandle is null"},
      {"", -1, "zelRTPIPCDataToApp defaultClientHandle is null"},
  };
  for (const Case &c : cases) {
    setRouting(c.selector);
    defaultClientHandle = c.selector[0] == '1' ? client.library : c.fallback;
    recording_logger::clear();
    syscall_faults::script(syscall_faults::kSend, {});
    EXPECT_EQ(zelRTPIPCDataToApp(4, "x", 1), -1) << c.text;
    EXPECT_EQ(syscall_faults::calls(syscall_faults::kSend), 0) << c.text;
    EXPECT_EQ(logTexts(), std::vector<std::string>{c.text});
  }
  EXPECT_TRUE(client.drainPeer().empty());
}

TEST_F(SendFailureTest, RegisteringNoSocketDetachesTheDefaultClient) {
  for (int32_t none : {0, -1}) {
    noxRegisterSendingSocket(client.library);
    noxRegisterSendingSocket(none);
    EXPECT_EQ(zelRTPIPCMessageToApp(1, 2, "abc", 3), -1) << none;
    EXPECT_EQ(zelRTPIPCDataToApp(1, "abc", 3), -1) << none;
  }
  EXPECT_TRUE(client.drainPeer().empty());
}

// What a failed send tells the host: errno, and its signal state untouched.

TEST_F(SendFailureTest, ErrnoIsTheCauseTheLibrarysOwnWriteReported) {
  SignalHandler sigpipe(SIGPIPE, SIG_DFL);  // a host that has not ignored SIGPIPE
  SocketPair healthy;
  const Bytes big(1996, 0x33);
  struct Case {
    const char *name;
    int fd;
    const void *payload;
    uint16_t length;
    bool outOfService;
    int framedErrno;
    int rawErrno;
  };
  const uint8_t *three = big.data();
  const Case cases[] = {
      {"closed peer", socketWithClosedPeer(), three, 3, false, EPIPE, EPIPE},
      {"descriptor not open", 1 << 20, three, 3, false, EBADF, EBADF},
      {"full non-blocking socket", fullNonBlockingSocket(), three, 3, false, EAGAIN, EAGAIN},
      {"not a socket, opened read-only", keep(open("/dev/null", O_RDONLY)), three, 3, false, EBADF,
       EBADF},
      {"no socket", 0, three, 3, false, kUntouched, kUntouched},
      {"payload over 1995 bytes", healthy.library, big.data(), 1996, false, kUntouched,
       kFramedOnly},
      {"null payload", healthy.library, nullptr, 3, false, kUntouched, kFramedOnly},
      {"mutexes out of service", healthy.library, three, 3, true, kUntouched, kFramedOnly},
  };
  for (const Case &c : cases) {
    resetLibrary();
    noxRegisterSendingSocket(c.fd);
    if (c.outOfService) zelRTPBcxProxyDeRegisterCallBack(nullptr);
    errno = kHostErrno;
    EXPECT_EQ(zelRTPIPCMessageToApp(1, 2, c.payload, c.length), -1) << c.name;
    EXPECT_EQ(errno, c.framedErrno) << "framed send, " << c.name << ": " << strerror(errno);
    ASSERT_FALSE(logTexts().empty()) << c.name;      // the logger ran, and clobbered errno
    const bool wrote = c.framedErrno != kUntouched;  // a write was made, and failed
    if (wrote) {
      EXPECT_EQ(logTexts().back(), "zelRTPIPCMessageToApp messageID : 2 Written -1 data to client")
          << c.name;
    }
    if (c.rawErrno == kFramedOnly) continue;
    recording_logger::clear();
    errno = kHostErrno;
    EXPECT_EQ(zelRTPIPCDataToApp(1, c.payload, c.length), -1) << c.name;
    EXPECT_EQ(errno, c.rawErrno) << "raw send, " << c.name << ": " << strerror(errno);
    if (wrote) {
      EXPECT_EQ(logTexts(),
                std::vector<std::string>{"zelRTPIPCDataToApp Written -1 data to client"})
          << c.name;
    }
  }
  EXPECT_TRUE(healthy.drainPeer().empty());
}

// One send of "abc", with the host's state of signo set first: what it
// returned, errno, and signo's state as the send left it (then cleared).
struct SendUnderSignal {
  int32_t result;
  int error;
  SignalState after;
};
SendUnderSignal sendWithHostSignal(int signo, SignalState host, bool framed) {
  setBlocked(signo, host.blocked);
  if (host.pending) pthread_kill(pthread_self(), signo);
  EXPECT_EQ(signalState(signo), host) << "the host's signal state was not set";
  errno = kHostErrno;
  SendUnderSignal sent;
  sent.result = framed ? zelRTPIPCMessageToApp(1, 2, "abc", 3) : zelRTPIPCDataToApp(1, "abc", 3);
  sent.error = errno;
  sent.after = signalState(signo);
  consumePending(signo);
  setBlocked(signo, false);
  return sent;
}

TEST_F(SendFailureTest, AWriteToAGonePipeLeavesTheHostsSignalStateAsItWas) {
  SignalHandler sigpipe(SIGPIPE, SIG_DFL);
  struct Case {
    const char *name;
    SignalState host;
  };
  const Case cases[] = {
      {"SIGPIPE unblocked", {false, false}},
      {"SIGPIPE blocked by the host", {true, false}},
      // The host's own SIGPIPE is the host's: the library must not consume it.
      {"SIGPIPE blocked and already pending", {true, true}},
  };
  for (const Case &c : cases) {
    for (bool framed : {true, false}) {
      noxRegisterSendingSocket(pipeWithoutReader());
      const SendUnderSignal sent = sendWithHostSignal(SIGPIPE, c.host, framed);
      const char *send = framed ? "framed" : "raw";
      EXPECT_EQ(sent.result, -1) << c.name << ", " << send;
      EXPECT_EQ(sent.error, EPIPE) << c.name << ", " << send;
      EXPECT_EQ(sent.after.blocked, c.host.blocked)
          << c.name << ", " << send << ": mask not restored";
      EXPECT_EQ(sent.after.pending, c.host.pending) << c.name << ", " << send;
    }
  }
}

int usr1Delivered = 0;
void countUsr1(int) {
  ++usr1Delivered;
}

TEST_F(SendFailureTest, WhileAPipeWriteHoldsSigpipeOffTheHostsOtherSignalsStayBlocked) {
  SignalHandler usr1(SIGUSR1, countUsr1);
  int healthy[2];
  ASSERT_EQ(pipe(healthy), 0);
  keep(healthy[0]);
  const struct {
    const char *name;
    int fd;
  } pipes[] = {{"pipe", keep(healthy[1])}, {"pipe whose reader has gone", pipeWithoutReader()}};
  for (const auto &p : pipes) {
    for (bool framed : {true, false}) {
      const char *send = framed ? "framed" : "raw";
      noxRegisterSendingSocket(p.fd);
      usr1Delivered = 0;
      setBlocked(SIGUSR1, true);
      setBlocked(SIGUSR2, true);
      pthread_kill(pthread_self(), SIGUSR1);  // the host's, waiting for it to unblock

      framed ? zelRTPIPCMessageToApp(1, 2, "abc", 3) : zelRTPIPCDataToApp(1, "abc", 3);
      const SignalState afterUsr1 = signalState(SIGUSR1);
      const SignalState afterUsr2 = signalState(SIGUSR2);
      const int deliveredDuringSend = usr1Delivered;
      consumePending(SIGUSR1);
      setBlocked(SIGUSR1, false);
      setBlocked(SIGUSR2, false);

      EXPECT_EQ(deliveredDuringSend, 0) << p.name << ", " << send << ": SIGUSR1 was let through";
      EXPECT_EQ(afterUsr1, (SignalState{true, true})) << p.name << ", " << send;
      EXPECT_EQ(afterUsr2, (SignalState{true, false})) << p.name << ", " << send;
    }
  }
}

TEST_F(SendFailureTest, AFileAtTheSizeLimitGivesEfbigAndTheHostLives) {
  SignalHandler sigxfsz(SIGXFSZ, SIG_DFL);  // SIGXFSZ would end the host
  constexpr rlim_t kLimit = 64;
  struct Case {
    const char *name;
    off_t room;  // bytes the file may still grow by
    SignalState host;
    int32_t framed;  // the framed send of 3 bytes (an 8-byte frame)
    int32_t raw;     // the raw send of 3 bytes
  };
  const Case cases[] = {
      {"file at the limit", 0, {false, false}, -1, -1},
      {"room for part of the frame", 2, {false, false}, 2, 2},
      // The host's own SIGXFSZ is the host's: the library must not consume it.
      {"SIGXFSZ blocked and already pending", 0, {true, true}, -1, -1},
  };
  for (const Case &c : cases) {
    for (bool framed : {true, false}) {
      const char *send = framed ? "framed" : "raw";
      FILE *file = tmpfile();
      ASSERT_NE(file, nullptr);
      const std::vector<char> start(kLimit - static_cast<size_t>(c.room), 'f');
      ASSERT_EQ(write(fileno(file), start.data(), start.size()),
                static_cast<ssize_t>(start.size()));
      noxRegisterSendingSocket(fileno(file));
      setBlocked(SIGXFSZ, c.host.blocked);
      if (c.host.pending) pthread_kill(pthread_self(), SIGXFSZ);
      int32_t result, error;
      SignalState after;
      {
        FileSizeLimit limit(kLimit);
        result = framed ? zelRTPIPCMessageToApp(1, 2, "abc", 3) : zelRTPIPCDataToApp(1, "abc", 3);
        error = errno;
        after = signalState(SIGXFSZ);
      }
      consumePending(SIGXFSZ);
      setBlocked(SIGXFSZ, false);
      fclose(file);

      EXPECT_EQ(result, framed ? c.framed : c.raw) << c.name << ", " << send;
      // A raw send that moved part of its bytes is a plain short write.
      if (result < 0 || framed) {
        EXPECT_EQ(error, EFBIG) << c.name << ", " << send << ": " << strerror(error);
      }
      EXPECT_EQ(after, c.host) << c.name << ", " << send;
    }
  }
}

// A file of its own in `dir`, positioned at the largest offset its file system
// allows (the largest that lseek accepts), or -1 when no write there fails
// EFBIG: file systems whose limit is the largest off_t (tmpfs, btrfs, XFS)
// refuse a write there with EINVAL before they get to it.
int fileAtFileSystemLimit(const std::string &dir) {
  std::string path = dir + "/zelrtp-efbig-XXXXXX";
  const int fd = mkstemp(&path[0]);
  if (fd < 0) return -1;
  unlink(path.c_str());
  off_t low = 0, high = LLONG_MAX;
  while (low < high) {
    const off_t mid = low + (high - low) / 2 + 1;
    if (lseek(fd, mid, SEEK_SET) == mid) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  const bool efbig = lseek(fd, low, SEEK_SET) == low && write(fd, "x", 1) < 0 && errno == EFBIG;
  if (!efbig) close(fd);
  return efbig ? fd : -1;
}

// With no size limit set, a write at the file system's largest offset fails
// EFBIG and raises no SIGXFSZ: errno stays the write's though the library had
// no signal to take, and the host's SIGXFSZ state is as it was (ext4 with 4 KiB
// blocks: 17,592,186,040,320 bytes).
TEST_F(SendFailureTest, AWriteAtTheFileSystemsLargestOffsetGivesEfbigAndNoSignal) {
  SignalHandler sigxfsz(SIGXFSZ, SIG_DFL);
  std::string tried;
  int fd = -1;
  for (const char *dir : {P_tmpdir, ".", "/var/tmp"}) {
    tried += std::string(tried.empty() ? "" : ", ") + dir;
    if ((fd = fileAtFileSystemLimit(dir)) >= 0) break;
  }
  if (fd < 0) GTEST_SKIP() << "no file system here gives EFBIG below the largest offset: " << tried;
  noxRegisterSendingSocket(keep(fd));
  const SignalState hosts[] = {{false, false}, {true, false}, {true, true}};
  for (const SignalState &host : hosts) {
    for (bool framed : {true, false}) {
      const std::string name = std::string(framed ? "framed" : "raw") + ", SIGXFSZ " +
                               (host.blocked ? "blocked" : "unblocked") +
                               (host.pending ? " and pending" : "");
      const SendUnderSignal sent = sendWithHostSignal(SIGXFSZ, host, framed);
      EXPECT_EQ(sent.result, -1) << name;
      EXPECT_EQ(sent.error, EFBIG) << name << ": " << strerror(sent.error);
      EXPECT_EQ(sent.after, host) << name;
    }
  }
}

// Descriptors that are not healthy client sockets: each has one exact outcome.

TEST_F(SendFailureTest, DescriptorsThatAreNotClientSocketsNeverCrash) {
  struct Case {
    const char *name;
    std::function<int()> open;
    int32_t framed;  // result for a 3-byte payload (an 8-byte frame)
    int32_t raw;     // result for 3 raw bytes
  };
  int pipeReader = -1;  // the pipe's reading end: the frame and the raw bytes must be there
  const Case cases[] = {
      {"descriptor not open",
       [&] {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         close(fd);
         return fd;
       },
       -1, -1},
      {"pipe",
       [&] {
         int fds[2] = {-1, -1};
         if (pipe(fds) != 0) ADD_FAILURE() << "pipe: " << strerror(errno);
         pipeReader = keep(fds[0]);
         return keep(fds[1]);
       },
       8, 3},
      {"/dev/null", [&] { return keep(open("/dev/null", O_WRONLY)); }, 8, 3},
      {"listening socket",
       [&] {
         const int fd = keep(socket(AF_UNIX, SOCK_STREAM, 0));
         sockaddr_un addr = {};
         addr.sun_family = AF_UNIX;
         snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "zelrtp-listen-%d", getpid());
         bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
         listen(fd, 1);
         return fd;
       },
       -1, -1},
      {"unconnected socket", [&] { return keep(socket(AF_UNIX, SOCK_STREAM, 0)); }, -1, -1},
      {"read-only descriptor", [&] { return keep(open("/dev/null", O_RDONLY)); }, -1, -1},
  };
  for (const Case &c : cases) {
    noxRegisterSendingSocket(c.open());
    EXPECT_EQ(zelRTPIPCMessageToApp(1, 0x1234, "\xAA\xBB\xCC", 3), c.framed) << c.name;
    EXPECT_EQ(zelRTPIPCDataToApp(1, "abc", 3), c.raw) << c.name;
  }
  Bytes expected = frameBytes(0x1234, {0xAA, 0xBB, 0xCC});
  expected.insert(expected.end(), {'a', 'b', 'c'});
  EXPECT_EQ(drainNow(pipeReader), expected);
}

// Nothing written, or a raw write cut short: a frame goes whole or not at all,
// raw bytes as far as they went.

TEST_F(SendFailureTest, AFullNonBlockingSocketRefusesTheWholeFrame) {
  fcntl(client.library, F_SETFL, O_NONBLOCK);
  const size_t filled = fillUntilFull(client.library);
  ASSERT_GT(filled, 0u);

  EXPECT_EQ(zelRTPIPCMessageToApp(1, 0x0A0B, "xyz", 3), -1);
  EXPECT_EQ(logTexts().back(), "zelRTPIPCMessageToApp messageID : 2571 Written -1 data to client");
  Bytes arrived = client.drainPeer();
  EXPECT_EQ(arrived.size(), filled);  // the filler alone: no piece of a frame
  EXPECT_EQ(zelRTPIPCMessageToApp(1, 0x0A0B, "xyz", 3), 8);
  EXPECT_EQ(client.drainPeer(), frameBytes(0x0A0B, {'x', 'y', 'z'}));
}

// A first write that moved nothing: the framed send gives -1 ("not one byte
// could be written") at once, with no retry and no wait, and the raw send what
// the write returned.
TEST_F(SendFailureTest, NothingWrittenLeavesTheStreamIntact) {
  using namespace syscall_faults;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int pipeReader = keep(fds[0]);
  const int pipeWriter = keep(fds[1]);
  struct Case {
    const char *name;
    bool toPipe;  // else the client socket
    Call call;    // the write the step is for: send, or a pipe's write after ENOTSOCK
    Step step;
    int error;    // errno after, 0 when the write reported none
    int32_t raw;  // the raw send's result
  };
  const Case cases[] = {
      {"socket full", false, kSend, fail(EAGAIN), EAGAIN, -1},
      {"interrupted before the first byte", false, kSend, fail(EINTR), EINTR, -1},
      {"short of buffers", false, kSend, fail(ENOBUFS), ENOBUFS, -1},
      {"a send that moved 0 bytes", false, kSend, shortWrite(0), 0, 0},
      {"a pipe write that moved 0 bytes", true, kWrite, shortWrite(0), 0, 0},
  };
  const uint8_t byte = 9;
  for (const Case &c : cases) {
    noxRegisterSendingSocket(c.toPipe ? pipeWriter : client.library);
    for (bool framed : {true, false}) {
      const char *send = framed ? "framed" : "raw";
      script(kSend, {});
      script(kWrite, {});
      script(kPoll, {});
      script(c.call, {c.step});
      errno = kHostErrno;
      const int32_t result =
          framed ? zelRTPIPCMessageToApp(1, 1, &byte, 1) : zelRTPIPCDataToApp(1, &byte, 1);
      const int error = errno;
      EXPECT_EQ(result, framed ? -1 : c.raw) << c.name << ", " << send;
      if (c.error != 0) {
        EXPECT_EQ(error, c.error) << c.name << ", " << send;
      }
      EXPECT_EQ(calls(c.call), 1) << c.name << ", " << send << ": no retry before the first byte";
      EXPECT_EQ(calls(kPoll), 0) << c.name << ", " << send << ": no wait before the first byte";
    }
  }
  EXPECT_TRUE(client.drainPeer().empty());
  EXPECT_TRUE(drainNow(pipeReader).empty());
}

TEST_F(SendFailureTest, ARawShortWriteIsReportedNotRetried) {
  syscall_faults::script(syscall_faults::kSend, {syscall_faults::shortWrite(2)});
  EXPECT_EQ(zelRTPIPCDataToApp(1, "abcdef", 6), 2);
  EXPECT_EQ(syscall_faults::calls(syscall_faults::kSend), 1);
  EXPECT_EQ(client.drainPeer(), (Bytes{'a', 'b'}));
}

// A started frame, its faults and clock scripted.

// A 100-byte frame, message 0x10, and the bytes it must put on the wire.
struct HundredByteFrame {
  Bytes payload = Bytes(100);
  Bytes wire;
  HundredByteFrame() {
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
    wire = frameBytes(0x10, payload);
  }
  int32_t send() const { return zelRTPIPCMessageToApp(1, 0x10, payload.data(), 100); }
};

TEST_F(SendFailureTest, AFrameToAPipeIsFinishedAcrossShortAndInterruptedWrites) {
  using namespace syscall_faults;
  const HundredByteFrame frame;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  keep(fds[0]);
  noxRegisterSendingSocket(keep(fds[1]));
  script(kWrite, {shortWrite(2), fail(EINTR), shortWrite(40)});
  EXPECT_EQ(frame.send(), 105);
  EXPECT_EQ(calls(kWrite), 4);
  EXPECT_EQ(drainNow(fds[0]), frame.wire);  // the send has returned: all of it is there now
}

// `head`, then `step` `times` more.
std::vector<syscall_faults::Step> followedBy(std::vector<syscall_faults::Step> head,
                                             syscall_faults::Step step, size_t times) {
  head.insert(head.end(), times, step);
  return head;
}

// Once a frame's first byte is out, the rest follows across interruptions,
// short writes and waits, until the frame is whole or a real error or the end
// of the wait stops it; the call returns the bytes out and errno says why. The
// waits run on this thread's scripted clock: one second in all for the frame,
// and every poll asks for no more than is left of it.
TEST_F(SendFailureTest, AStartedFrameIsFinishedOrStopsWithTheBytesOutAndWhy) {
  using namespace syscall_faults;
  const HundredByteFrame frame;
  constexpr int32_t kWhole = 105;
  struct Case {
    const char *name;
    std::vector<Step> sends;
    std::vector<Step> polls;
    int32_t result;
    int error;                  // errno after a stopped frame; unread when it went whole
    std::vector<int> timeouts;  // of every poll made
    long long elapsedMs;        // on the scripted clock
  };
  const Case cases[] = {
      {"short then rest", {shortWrite(3)}, {}, kWhole, 0, {}, 0},
      {"interrupted after the first byte: written again at once",
       {shortWrite(3), fail(EINTR), fail(EINTR)},
       {},
       kWhole,
       0,
       {},
       0},
      {"short, EINTR, short, EAGAIN",
       {shortWrite(1), fail(EINTR), shortWrite(50), fail(EAGAIN)},
       {},
       kWhole,
       0,
       {1000},
       0},
      {"header alone then rest", {shortWrite(5)}, {}, kWhole, 0, {}, 0},
      {"EAGAIN, then the wait interrupted twice",
       {shortWrite(3), fail(EAGAIN)},
       {fail(EINTR, 300), fail(EINTR, 200)},
       kWhole,
       0,
       {1000, 700, 500},
       500},
      {"a real error after part of it",
       {shortWrite(2), fail(ECONNRESET)},
       {},
       2,
       ECONNRESET,
       {},
       0},
      {"the reader stalled past the wait",
       {shortWrite(3), fail(EAGAIN)},
       {timeout()},
       3,
       EAGAIN,
       {1000},
       1000},
      {"interrupted, then stalled",
       {shortWrite(7), fail(EAGAIN)},
       {fail(EINTR, 250), timeout()},
       7,
       EAGAIN,
       {1000, 750},
       1000},
      {"the wait itself failed",
       {shortWrite(4), fail(EAGAIN)},
       {fail(ENOMEM)},
       4,
       ENOMEM,
       {1000},
       0},
      {"a reader that makes room three times, 400 ms apart: one second in all",
       {shortWrite(3), fail(EAGAIN), shortWrite(10), fail(EAGAIN), shortWrite(10), fail(EAGAIN)},
       {roomAfter(400), roomAfter(400), roomAfter(400)},
       23,
       EAGAIN,
       {1000, 600, 200},
       1000},
      {"room just at the bound, then full again: no wait of 0",
       {shortWrite(3), fail(EAGAIN), fail(EAGAIN)},
       {roomAfter(1000)},
       3,
       EAGAIN,
       {1000},
       1000},
      {"woken past the bound: no wait of a negative or endless time",
       {shortWrite(3), fail(EAGAIN)},
       {fail(EINTR, 1500)},
       3,
       EAGAIN,
       {1000},
       1500},
      {"short of buffers, then of memory, then room: a short pause each",
       {shortWrite(3), fail(ENOBUFS), fail(ENOMEM)},
       {timeout(), timeout()},
       kWhole,
       0,
       {10, 10},
       20},
      {"pause interrupted", {shortWrite(3), fail(ENOBUFS)}, {fail(EINTR, 4)}, kWhole, 0, {10}, 4},
      {"short of buffers for the whole second", followedBy({shortWrite(3)}, fail(ENOBUFS), 101),
       followedBy({}, timeout(), 100), 3, ENOBUFS, std::vector<int>(100, 10), 1000},
      {"short of buffers after a wait: one bound for both, the last pause cut to it",
       {shortWrite(3), fail(EAGAIN), fail(ENOBUFS), fail(ENOBUFS)},
       {roomAfter(995), timeout()},
       3,
       ENOBUFS,
       {1000, 5},
       1000},
      {"a real error after short of memory",
       {shortWrite(3), fail(ENOMEM), fail(EPIPE)},
       {timeout()},
       3,
       EPIPE,
       {10},
       10},
  };
  for (const Case &c : cases) {
    recording_logger::clear();
    script(kSend, c.sends);
    script(kPoll, c.polls);
    startClock();
    EXPECT_EQ(frame.send(), c.result) << c.name;
    if (c.result != kWhole) {
      EXPECT_EQ(errno, c.error) << c.name << ": " << strerror(errno);
    }
    // Every scripted step was taken; a whole frame needed one more send.
    EXPECT_EQ(calls(kSend), static_cast<int>(c.sends.size()) + (c.result == kWhole ? 1 : 0))
        << c.name;
    EXPECT_EQ(pollTimeouts(), c.timeouts) << c.name;
    EXPECT_EQ(elapsedMs(), c.elapsedMs) << c.name;
    EXPECT_EQ(client.drainPeer(), Bytes(frame.wire.begin(), frame.wire.begin() + c.result))
        << c.name;
    EXPECT_EQ(logTexts(), std::vector<std::string>{"zelRTPIPCMessageToApp messageID : 16 Written " +
                                                   std::to_string(c.result) + " data to client"})
        << c.name;
  }
}

// Started frames on real sockets: cut by a full buffer or by signals, a reader
// that stops for good or resumes, and a blocking socket that waits for room.
// Each gives up after kGiveUp on what it must see, so a broken send fails the
// test in seconds instead of running into its timeout.

const std::chrono::seconds kGiveUp = scaledLimit(std::chrono::seconds(10));
constexpr int32_t kWholeFrame = ZELRTP_CLIENT_HEADER_SIZE + ZELRTP_CLIENT_MAX_PAYLOAD;

// A frame whose payload byte i is id + i, so that a reader can check it whole.
int32_t sendNumberedFrame(uint16_t id) {
  uint8_t payload[ZELRTP_CLIENT_MAX_PAYLOAD];
  for (int i = 0; i < ZELRTP_CLIENT_MAX_PAYLOAD; ++i) payload[i] = static_cast<uint8_t>(id + i);
  return zelRTPIPCMessageToApp(1, id, payload, sizeof payload);
}

// Decodes numbered frames and keeps their ids, 0xFFFF for one that is not whole.
struct NumberedFrameReader {
  zelrtp_client_decoder decoder;
  std::vector<uint16_t> ids;
  NumberedFrameReader() { zelrtp_client_decoder_init(&decoder); }
  void feed(const uint8_t *bytes, size_t n) {
    zelrtp_client_feed(&decoder, bytes, n, onFrame, &ids);
  }
  static void onFrame(void *ctx, const zelrtp_client_frame *f) {
    bool whole = f->length == ZELRTP_CLIENT_MAX_PAYLOAD;
    for (uint16_t i = 0; i < f->length; ++i)
      whole = whole && f->payload[i] == static_cast<uint8_t>(f->message_id + i);
    static_cast<std::vector<uint16_t> *>(ctx)->push_back(whole ? f->message_id : 0xFFFF);
  }
  void feed(const Bytes &bytes) { feed(bytes.data(), bytes.size()); }
  // Reads fd to its end in bites of at most `bite` bytes, pausing after each.
  // The sender ends the stream within kGiveUp; one that has not ended in twice
  // that fails the test.
  void readAll(int fd, size_t bite, std::chrono::microseconds pause = {}) {
    const auto deadline = std::chrono::steady_clock::now() + 2 * kGiveUp;
    uint8_t buf[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd readable = {fd, POLLIN, 0};
      const int ready = left.count() > 0 ? poll(&readable, 1, static_cast<int>(left.count())) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        ADD_FAILURE() << "the stream did not end within " << 2 * kGiveUp.count() << " s";
        return;
      }
      const ssize_t n = read(fd, buf, bite < sizeof buf ? bite : sizeof buf);
      if (n <= 0) return;
      feed(buf, static_cast<size_t>(n));
      if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
  }
  void expectFrames(size_t count) const {
    EXPECT_STREQ(zelrtp_client_error(&decoder), "");
    EXPECT_EQ(zelrtp_client_pending(&decoder), 0u) << "a frame was left unfinished";
    ASSERT_EQ(ids.size(), count);
    for (size_t i = 0; i < ids.size(); ++i)
      ASSERT_EQ(ids[i], static_cast<uint16_t>(i))
          << "frame " << i << " arrived broken or out of order";
  }
};

// Sends numbered frames, each once it has gone whole, until the kernel has cut
// `wanted` of them short (each cut shows as a second send call) or kGiveUp has
// passed. A frame that found no room at all (-1, nothing written) is sent
// again once the socket has room.
struct CutRun {
  int cuts = 0;
  int frames = 0;
};

CutRun sendUntilFramesAreCut(int fd, int wanted) {
  using namespace syscall_faults;
  CutRun run;
  const auto deadline = std::chrono::steady_clock::now() + kGiveUp;
  while (run.cuts < wanted && std::chrono::steady_clock::now() < deadline) {
    script(kSend, {});
    const int32_t sent = sendNumberedFrame(static_cast<uint16_t>(run.frames));
    if (sent == kWholeFrame) {
      if (calls(kSend) > 1) ++run.cuts;
      ++run.frames;
      continue;
    }
    EXPECT_EQ(sent, -1) << "frame " << run.frames << " left half-written";
    if (sent != -1) break;  // the stream is lost from here
    pollfd writable = {fd, POLLOUT, 0};
    poll(&writable, 1, 100);
  }
  return run;
}

// A reader that takes small bites and pauses between them, so that the sender
// keeps finding the socket full.
void readSlowly(NumberedFrameReader &reader, int fd) {
  reader.readAll(fd, 512, std::chrono::microseconds(100));
}

constexpr int kCutsWanted = 5;

TEST_F(SendFailureTest, AFrameCutShortByAFullBufferIsFinishedOnceTheReaderDrains) {
  LoopbackTcp tcp(4096, 500);  // frames span several segments, so a full buffer splits them
  fcntl(tcp.library, F_SETFL, O_NONBLOCK);
  noxRegisterSendingSocket(tcp.library);
  NumberedFrameReader reader;
  std::thread readThread([&] { readSlowly(reader, tcp.peer); });
  const CutRun run = sendUntilFramesAreCut(tcp.library, kCutsWanted);
  shutdown(tcp.library, SHUT_WR);
  readThread.join();
  EXPECT_GE(run.cuts, kCutsWanted) << "in " << run.frames << " frames";
  reader.expectFrames(static_cast<size_t>(run.frames));
}

std::atomic<int> interruptions{0};
void countInterruption(int) {
  ++interruptions;
}

TEST_F(SendFailureTest, ABlockingSendInterruptedBySignalsStillDeliversWholeFrames) {
  SignalHandler onSignal(SIGUSR1, countInterruption, 0);  // no SA_RESTART: calls return early
  interruptions = 0;

  LoopbackTcp tcp(4096, 500);
  noxRegisterSendingSocket(tcp.library);
  NumberedFrameReader reader;
  std::thread readThread([&] { readSlowly(reader, tcp.peer); });
  // The storm goes on until the sender has seen enough frames cut: a blocked
  // send that a signal interrupts returns what it had moved so far.
  std::atomic<bool> sending{true};
  const pthread_t sender = pthread_self();
  std::thread signaller([&] {
    while (sending) {
      pthread_kill(sender, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  const CutRun run = sendUntilFramesAreCut(tcp.library, kCutsWanted);
  sending = false;
  signaller.join();
  shutdown(tcp.library, SHUT_WR);
  readThread.join();
  EXPECT_GT(interruptions.load(), 0);
  EXPECT_GE(run.cuts, kCutsWanted) << "in " << run.frames << " frames";
  reader.expectFrames(static_cast<size_t>(run.frames));
}

// The state of this process's thread `tid` as /proc shows it: 'S' while it
// sleeps in the kernel.
char threadState(long tid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%ld/stat", tid);
  FILE *stat = fopen(path, "r");
  if (stat == nullptr) return '?';
  char line[512];
  const size_t n = fread(line, 1, sizeof line - 1, stat);
  fclose(stat);
  line[n] = '\0';
  const char *nameEnd = strrchr(line, ')');  // the name may hold spaces
  return nameEnd != nullptr && nameEnd[1] == ' ' ? nameEnd[2] : '?';
}

// A full blocking socket makes the framed send wait for room as any write to
// it would: the reader drains only once the send has begun and its thread
// sleeps in the kernel, and the frame then arrives whole behind the filler.
TEST_F(SendFailureTest, AFullBlockingSocketMakesTheFramedSendWaitForTheReader) {
  const HundredByteFrame frame;
  const size_t filler = fillUntilFull(client.library);  // the client socket blocks
  ASSERT_GT(filler, 0u);
  const long sender = syscall(SYS_gettid);
  const int sendsBefore = syscall_faults::sendsStarted();
  Bytes arrived;
  std::thread reader([&] {
    const auto deadline = std::chrono::steady_clock::now() + kGiveUp;
    while (std::chrono::steady_clock::now() < deadline &&
           !(syscall_faults::sendsStarted() > sendsBefore && threadState(sender) == 'S'))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    arrived = readFor(client.peer, filler + frame.wire.size(), realTimeBound(kPromise));
  });
  const int32_t result = frame.send();
  reader.join();
  EXPECT_EQ(result, 105);
  Bytes expected(filler, 0);
  expected.insert(expected.end(), frame.wire.begin(), frame.wire.end());
  EXPECT_EQ(arrived, expected);
  EXPECT_EQ(logTexts(), std::vector<std::string>{
                            "zelRTPIPCMessageToApp messageID : 16 Written 105 data to client"});
}

// After a frame was cut for good: the mutex is free, and the next frame to the
// same full socket is refused by its one send, without a wait.
void expectTheNextFrameRefusedAtOnce(const char *name) {
  using namespace syscall_faults;
  ASSERT_EQ(pthread_mutex_trylock(&rtp_socket_write_mutex), 0) << name << ": the mutex was held";
  pthread_mutex_unlock(&rtp_socket_write_mutex);
  script(kSend, {});
  script(kPoll, {});
  EXPECT_EQ(sendNumberedFrame(0xBEEF), -1) << name;
  EXPECT_EQ(errno, EAGAIN) << name;
  EXPECT_EQ(calls(kSend), 1) << name;
  EXPECT_EQ(calls(kPoll), 0) << name;
}

// A reader that never reads, on a socket kept full by construction: the first
// send takes the frame's first 3 bytes and the buffer is then filled to the
// brim, so no room comes back, during the wait or after it. The call cuts the
// frame after one wait for the rest (the cut), says how far it went (the
// count) and leaves the next frame refused at once. A host's send timeout on a
// blocking socket is kept and adds its own wait. The exact bound is checked on
// the scripted clock above; here the real one must show the wait happened and
// ended within a small multiple of the promise.
TEST_F(SendFailureTest, AReaderThatStopsForGoodCutsTheFrameAfterABoundedWait) {
  using namespace syscall_faults;
  const HundredByteFrame frame;
  struct Case {
    const char *name;
    int sendTimeoutMs;  // SO_SNDTIMEO on a blocking socket; 0: a non-blocking socket
  };
  const Case cases[] = {
      {"non-blocking socket", 0},
      {"blocking socket with the host's send timeout", 100},
  };
  for (const Case &c : cases) {
    SocketPair stalled;  // its reader never reads
    const struct timeval timeout = {0, c.sendTimeoutMs * 1000};
    if (c.sendTimeoutMs == 0) {
      fcntl(stalled.library, F_SETFL, O_NONBLOCK);
    } else {
      setsockopt(stalled.library, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    }
    noxRegisterSendingSocket(stalled.library);
    recording_logger::clear();
    size_t filler = 0;
    script(kSend, {shortWriteThen(3, [&] { filler = fillUntilFull(stalled.library); })});
    script(kPoll, {});
    const std::chrono::milliseconds bound =
        realTimeBound(kPromise + std::chrono::milliseconds(c.sendTimeoutMs));
    UnstickWhenOverdue rescue(bound, [&] { drainNow(stalled.peer); });
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = frame.send();
    const int error = errno;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(rescue.finish()) << c.name << ": the send was still waiting after "
                                  << bound.count() << " ms";

    EXPECT_EQ(result, 3) << c.name;
    EXPECT_EQ(error, EAGAIN) << c.name;
    EXPECT_EQ(
        logTexts(),
        std::vector<std::string>{"zelRTPIPCMessageToApp messageID : 16 Written 3 data to client"})
        << c.name;
    EXPECT_EQ(calls(kSend), 2) << c.name << ": the part that went, and the one refusal";
    const std::vector<int> waits = pollTimeouts();
    ASSERT_EQ(waits.size(), 1u) << c.name << ": one wait, that ran out";
    EXPECT_GT(waits[0], 0) << c.name;
    EXPECT_LE(waits[0], kPromise.count()) << c.name;
    EXPECT_GE(took, kTheBound) << c.name;
    EXPECT_LT(took, bound) << c.name;
    if (c.sendTimeoutMs != 0) {
      struct timeval kept = {};
      socklen_t size = sizeof kept;
      getsockopt(stalled.library, SOL_SOCKET, SO_SNDTIMEO, &kept, &size);
      EXPECT_EQ(kept.tv_sec * 1000000 + kept.tv_usec, c.sendTimeoutMs * 1000) << c.name;
    }
    expectTheNextFrameRefusedAtOnce(c.name);
    // On the stream: the frame's first 3 bytes, then the filler, nothing else.
    Bytes expected(frame.wire.begin(), frame.wire.begin() + 3);
    expected.resize(3 + filler, 0);
    EXPECT_EQ(stalled.drainPeer(), expected) << c.name;
  }
}

TEST_F(SendFailureTest, AReaderThatResumesWithinTheBoundGetsTheFrameWhole) {
  LoopbackTcp tcp(4096, 500);
  fcntl(tcp.library, F_SETFL, O_NONBLOCK);
  noxRegisterSendingSocket(tcp.library);
  NumberedFrameReader reader;  // fed by this thread until the reader takes over
  const int waitsBefore = syscall_faults::waitsStarted();
  std::thread readThread([&] {
    // Starts reading once the library waits for room in the middle of a frame.
    const auto deadline = std::chrono::steady_clock::now() + kGiveUp;
    while (syscall_faults::waitsStarted() == waitsBefore &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    reader.readAll(tcp.peer, 4096);
  });
  // Sends numbered frames until one makes the library wait for room (the
  // kernel took only part of it). A frame that found no room at all was never
  // started: some bytes are let out and it goes again.
  using namespace syscall_faults;
  int32_t result = -1;
  int framesWhole = 0;
  bool waited = false;
  const auto deadline = std::chrono::steady_clock::now() + kGiveUp;
  while (!waited && std::chrono::steady_clock::now() < deadline) {
    script(kPoll, {});
    result = sendNumberedFrame(static_cast<uint16_t>(framesWhole));
    waited = calls(kPoll) > 0;
    if (result == kWholeFrame) {
      if (!waited) ++framesWhole;
      continue;
    }
    EXPECT_EQ(result, -1) << "frame " << framesWhole << " cut without a wait";
    if (result != -1) break;
    reader.feed(drainNow(tcp.peer));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  shutdown(tcp.library, SHUT_WR);
  readThread.join();
  EXPECT_TRUE(waited) << "no frame made the library wait within " << kGiveUp.count() << " s";
  EXPECT_EQ(result, kWholeFrame);
  reader.expectFrames(static_cast<size_t>(framesWhole) + 1);
}

}  // namespace
