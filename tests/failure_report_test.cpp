// What a failed send tells the host: -1, errno as its own write reported it
// (or the host's, untouched, when it made none), and the thread's signal state
// exactly as the host left it. The recording logger clobbers errno on every
// entry, so a send whose errno is the logger's fails here.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "fixtures/library_fixture.h"

namespace {

// errno as the host had it before the call; no library call reports it.
constexpr int kHostErrno = ETXTBSY;
// In a column: the call keeps the host's errno.
constexpr int kUntouched = kHostErrno;
// In the raw column: a case the raw send has no counterpart for.
constexpr int kFramedOnly = 0;

class FailureReportTest : public LibraryTest {
 protected:
  std::vector<int> opened;
  void TearDown() override {
    for (int fd : opened) close(fd);
    LibraryTest::TearDown();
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
    static const uint8_t filler[4096] = {};
    while (send(fds[0], filler, sizeof filler, MSG_DONTWAIT) > 0) {
    }
    return keep(fds[0]);
  }
};

TEST_F(FailureReportTest, ErrnoIsTheCauseTheLibrarysOwnWriteReported) {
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
      {"pipe whose reader has gone", pipeWithoutReader(), three, 3, false, EPIPE, EPIPE},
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
    EXPECT_FALSE(logTexts().empty()) << c.name;  // the logger ran, and clobbered errno
    if (c.rawErrno == kFramedOnly) continue;
    errno = kHostErrno;
    EXPECT_EQ(zelRTPIPCDataToApp(1, c.payload, c.length), -1) << c.name;
    EXPECT_EQ(errno, c.rawErrno) << "raw send, " << c.name << ": " << strerror(errno);
  }
  EXPECT_TRUE(healthy.drainPeer().empty());
}

// The thread's mask and pending signals, as far as SIGPIPE goes.
struct SigpipeState {
  bool blocked;
  bool pending;
  bool operator==(const SigpipeState &o) const {
    return blocked == o.blocked && pending == o.pending;
  }
};

SigpipeState sigpipeState() {
  sigset_t mask, pending;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  sigpending(&pending);
  return {sigismember(&mask, SIGPIPE) == 1, sigismember(&pending, SIGPIPE) == 1};
}

void setSigpipeBlocked(bool blocked) {
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &pipeOnly, nullptr);
}

// Takes a pending SIGPIPE off this thread, if there is one.
void consumePendingSigpipe() {
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  const struct timespec noWait = {0, 0};
  while (sigtimedwait(&pipeOnly, nullptr, &noWait) == SIGPIPE) {
  }
}

TEST_F(FailureReportTest, AWriteToAGonePipeLeavesTheHostsSignalStateAsItWas) {
  SignalHandler sigpipe(SIGPIPE, SIG_DFL);
  struct Case {
    const char *name;
    SigpipeState host;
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
      setSigpipeBlocked(c.host.blocked);
      if (c.host.pending) pthread_kill(pthread_self(), SIGPIPE);
      ASSERT_EQ(sigpipeState(), c.host) << c.name;

      const int32_t result =
          framed ? zelRTPIPCMessageToApp(1, 2, "abc", 3) : zelRTPIPCDataToApp(1, "abc", 3);
      const int error = errno;
      const SigpipeState after = sigpipeState();
      consumePendingSigpipe();
      setSigpipeBlocked(false);

      const char *send = framed ? "framed" : "raw";
      EXPECT_EQ(result, -1) << c.name << ", " << send;
      EXPECT_EQ(error, EPIPE) << c.name << ", " << send;
      EXPECT_EQ(after.blocked, c.host.blocked) << c.name << ", " << send << ": mask not restored";
      EXPECT_EQ(after.pending, c.host.pending) << c.name << ", " << send;
    }
  }
}

}  // namespace
