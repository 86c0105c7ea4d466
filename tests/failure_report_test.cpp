// What a failed send tells the host: -1, errno as its own write reported it
// (or the host's, untouched, when it made none), and the thread's signal state
// exactly as the host left it. The recording logger clobbers errno on every
// entry, so a send whose errno is the logger's fails here.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "fixtures/library_fixture.h"
#include "support/file_size_limit.h"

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

// The thread's mask and pending signals, as far as one signal goes.
struct SignalState {
  bool blocked;
  bool pending;
  bool operator==(const SignalState &o) const {
    return blocked == o.blocked && pending == o.pending;
  }
};

SignalState signalState(int signo) {
  sigset_t mask, pending;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  sigpending(&pending);
  return {sigismember(&mask, signo) == 1, sigismember(&pending, signo) == 1};
}

void setBlocked(int signo, bool blocked) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &only, nullptr);
}

// Takes a pending signo off this thread, if there is one.
void consumePending(int signo) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  const struct timespec noWait = {0, 0};
  while (sigtimedwait(&only, nullptr, &noWait) == signo) {
  }
}

TEST_F(FailureReportTest, AWriteToAGonePipeLeavesTheHostsSignalStateAsItWas) {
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
      setBlocked(SIGPIPE, c.host.blocked);
      if (c.host.pending) pthread_kill(pthread_self(), SIGPIPE);
      ASSERT_EQ(signalState(SIGPIPE), c.host) << c.name;

      const int32_t result =
          framed ? zelRTPIPCMessageToApp(1, 2, "abc", 3) : zelRTPIPCDataToApp(1, "abc", 3);
      const int error = errno;
      const SignalState after = signalState(SIGPIPE);
      consumePending(SIGPIPE);
      setBlocked(SIGPIPE, false);

      const char *send = framed ? "framed" : "raw";
      EXPECT_EQ(result, -1) << c.name << ", " << send;
      EXPECT_EQ(error, EPIPE) << c.name << ", " << send;
      EXPECT_EQ(after.blocked, c.host.blocked) << c.name << ", " << send << ": mask not restored";
      EXPECT_EQ(after.pending, c.host.pending) << c.name << ", " << send;
    }
  }
}

int usr1Delivered = 0;
void countUsr1(int) {
  ++usr1Delivered;
}

TEST_F(FailureReportTest, WhileAPipeWriteHoldsSigpipeOffTheHostsOtherSignalsStayBlocked) {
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

TEST_F(FailureReportTest, AFileAtTheSizeLimitGivesEfbigAndTheHostLives) {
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

}  // namespace
