// SPDX-License-Identifier: Apache-2.0
// The stand-in logger as a host meets it: linked for real, its stderr a pipe or
// a socket. Whatever stderr is, a send returns as it would without a logger, the
// host lives with its signal state as it was, and every line that arrives is
// whole.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/library_state.h"
#include "platform/noxlog.h"
#include "support/file_size_limit.h"
#include "support/signals.h"
#include "support/sockets.h"

namespace {

// The longest line the stand-in writes, its '\n' included.
constexpr size_t kLineMax = 1024;

// stderr is `fd` for the life of the object, then what it was.
class StderrIs {
 public:
  explicit StderrIs(int fd) : saved_(dup(STDERR_FILENO)) { dup2(fd, STDERR_FILENO); }
  ~StderrIs() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  StderrIs(const StderrIs &) = delete;
  StderrIs &operator=(const StderrIs &) = delete;

 private:
  int saved_;
};

// Everything readable on fd now, as text.
std::string drain(int fd) {
  const Bytes bytes = drainNow(fd);
  return std::string(bytes.begin(), bytes.end());
}

struct Pipe {
  Pipe() {
    if (pipe(fds) != 0) ADD_FAILURE() << "pipe: " << strerror(errno);
  }
  ~Pipe() {
    closeReader();
    closeWriter();
  }
  void closeReader() {
    if (fds[0] >= 0) close(fds[0]);
    fds[0] = -1;
  }
  void closeWriter() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

// The thread's whole signal state: which signals are blocked, which pending.
std::string wholeSignalState() {
  sigset_t mask, pending;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  sigpending(&pending);
  std::string state;
  for (int s = 1; s < NSIG; ++s)
    state += std::string(sigismember(&mask, s) == 1 ? "B" : "-") +
             (sigismember(&pending, s) == 1 ? "P" : "-");
  return state;
}

class StandinTest : public ::testing::Test {
 protected:
  SocketPair client;
  void SetUp() override {
    resetLibraryGlobals();
    noxRegisterSendingSocket(client.library);
  }
  void TearDown() override { resetLibraryGlobals(); }
};

TEST_F(StandinTest, StderrThatCannotTakeALineNeverSignalsTheHost) {
  SignalHandler sigpipe(SIGPIPE, SIG_DFL);  // a host that has not ignored SIGPIPE
  SignalHandler sigxfsz(SIGXFSZ, SIG_DFL);
  Pipe goneReader;
  goneReader.closeReader();
  SocketPair gonePeer;
  gonePeer.closePeer();
  FILE *file = tmpfile();
  ASSERT_NE(file, nullptr);
  struct Case {
    const char *name;
    int fd;
    rlim_t sizeLimit;  // 0: none
  };
  const Case cases[] = {
      {"pipe whose reader has gone", goneReader.fds[1], 0},
      {"stream socket whose peer has gone", gonePeer.library, 0},
      {"file at the size limit", fileno(file), 1},
  };
  sigset_t usr1;  // a mask of the host's own, which must come back as it was
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
  for (const Case &c : cases) {
    if (c.sizeLimit) {
      ASSERT_EQ(write(c.fd, "x", 1), 1);  // the file now at the limit
    }
    std::optional<FileSizeLimit> limit;
    if (c.sizeLimit) limit.emplace(c.sizeLimit);
    const std::string before = wholeSignalState();
    {
      StderrIs stderrIs(c.fd);
      for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(zelRTPIPCMessageToApp(1, 2, "abc", 3), 8) << c.name;
        EXPECT_EQ(zelRTPIPCDataToApp(1, "abc", 3), 3) << c.name;
      }
      errno = ETXTBSY;
      EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 1, "dropped"), -1) << c.name;
      EXPECT_EQ(errno, ETXTBSY) << c.name;
    }
    EXPECT_EQ(wholeSignalState(), before) << c.name;
    EXPECT_EQ(client.drainPeer().size(), 20u * (8 + 3)) << c.name;
  }
  pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
  fclose(file);
}

TEST_F(StandinTest, AFullStderrNobodyReadsDropsTheLineAndTheSendReturnsAtOnce) {
  Pipe pipe;
  SocketPair socket;
  struct Case {
    const char *name;
    int stderrFd;  // blocking, as a host's stderr usually is
    int readerFd;
  };
  const Case cases[] = {
      {"full pipe", pipe.fds[1], pipe.fds[0]},
      {"full stream socket", socket.library, socket.peer},
  };
  for (const Case &c : cases) {
    const int flags = fcntl(c.stderrFd, F_GETFL);
    const size_t filled = fillUntilFull(c.stderrFd);
    constexpr int kSends = 50;
    std::vector<int32_t> returned;
    std::vector<bool> mutexFree;
    std::mutex m;
    std::condition_variable doneChanged;
    bool done = false;
    {
      StderrIs stderrIs(c.stderrFd);
      std::thread sender([&] {
        for (int i = 0; i < kSends; ++i) {
          returned.push_back(zelRTPIPCMessageToApp(1, 2, "abc", 3));
          const bool isFree = pthread_mutex_trylock(&rtp_socket_write_mutex) == 0;
          if (isFree) pthread_mutex_unlock(&rtp_socket_write_mutex);
          mutexFree.push_back(isFree);
        }
        std::lock_guard<std::mutex> lock(m);
        done = true;
        doneChanged.notify_all();
      });
      std::unique_lock<std::mutex> lock(m);
      // Fifty sends that never wait take microseconds; three seconds is a hang.
      const bool finished =
          doneChanged.wait_for(lock, std::chrono::seconds(3), [&] { return done; });
      EXPECT_TRUE(finished) << c.name << ": a send waited for stderr's reader";
      while (!done) {  // free a sender stuck in the logger, so the test ends
        lock.unlock();
        drain(c.readerFd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lock.lock();
      }
      lock.unlock();
      sender.join();
    }
    EXPECT_EQ(returned, std::vector<int32_t>(kSends, 8)) << c.name;
    EXPECT_EQ(mutexFree, std::vector<bool>(kSends, true)) << c.name;
    EXPECT_EQ(fcntl(c.stderrFd, F_GETFL), flags) << c.name << ": stderr's status flags changed";
    EXPECT_EQ(drain(c.readerFd), std::string(filled, '\0'))
        << c.name << ": part of a line went out";
    EXPECT_EQ(client.drainPeer().size(), kSends * 8u) << c.name;
  }
}

TEST_F(StandinTest, AnEntryIsOneLineCutToTheLimit) {
  const std::string head = "[4/6052] f.c:7 ";
  struct Case {
    const char *name;
    size_t textLength;
  };
  const Case cases[] = {
      {"short", 10},
      {"exactly the limit", kLineMax - 1 - head.size()},
      {"one over the limit", kLineMax - head.size()},
      {"far over the limit", 3000},
  };
  Pipe pipe;
  SocketPair socket;  // a socket stderr, as a log collector gives a daemon
  struct Output {
    const char *name;
    int stderrFd;
    int readerFd;
  };
  const Output outputs[] = {
      {"pipe", pipe.fds[1], pipe.fds[0]},
      {"stream socket", socket.library, socket.peer},
  };
  for (const Output &out : outputs) {
    for (const Case &c : cases) {
      const std::string text(c.textLength, 'y');
      {
        StderrIs stderrIs(out.stderrFd);
        EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 7, "%s", text.c_str()), 0)
            << out.name << ", " << c.name;
      }
      const std::string line = (head + text).substr(0, kLineMax - 1) + "\n";
      EXPECT_EQ(drain(out.readerFd), line) << out.name << ", " << c.name;
    }
  }
}

TEST_F(StandinTest, LinesFromManyThreadsArriveWhole) {
  constexpr int kThreads = 8;
  constexpr int kEntries = 200;
  Pipe out;
  // Room for every line, so that none is dropped and each can be counted.
  ASSERT_GE(fcntl(out.fds[1], F_SETPIPE_SZ, 1 << 20), 1 << 20) << strerror(errno);
  std::string received;
  std::thread reader([&] {
    char chunk[65536];
    ssize_t n;
    while ((n = read(out.fds[0], chunk, sizeof chunk)) > 0)
      received.append(chunk, static_cast<size_t>(n));
  });
  // Entry i of thread t: its numbers, then (i * 37) % 900 letters 'a' + t.
  {
    StderrIs stderrIs(out.fds[1]);
    out.closeWriter();  // stderr is now the only writer, so its restore ends the reader
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([t] {
        for (int i = 0; i < kEntries; ++i) {
          const std::string letters(static_cast<size_t>(i * 37 % 900), static_cast<char>('a' + t));
          noxLogModuleEventSimple(4, 6052, "many.c", 1, "t%d n%d %s", t, i, letters.c_str());
        }
      });
    }
    for (std::thread &w : writers) w.join();
  }
  reader.join();

  std::vector<int> next(kThreads, 0);
  size_t start = 0, lines = 0;
  for (size_t end; (end = received.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = received.substr(start, end - start);
    ++lines;
    int t = -1, i = -1, used = 0;
    ASSERT_EQ(sscanf(line.c_str(), "[4/6052] many.c:1 t%d n%d %n", &t, &i, &used), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(i, next[static_cast<size_t>(t)]++) << line;
    EXPECT_EQ(line.substr(static_cast<size_t>(used)),
              std::string(static_cast<size_t>(i * 37 % 900), static_cast<char>('a' + t)))
        << "line " << lines << " is not whole";
  }
  EXPECT_EQ(start, received.size()) << "the last line has no end";
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kEntries));
}

}  // namespace
