// SPDX-License-Identifier: Apache-2.0
// The stand-in logger as a host meets it: linked for real, its stderr a pipe, a
// terminal, a file or a socket, its writer thread running beside the test.
// Whatever stderr is, a send returns as it would without a logger, the host
// lives with its signal state as it was, every line that arrives is whole,
// and what was dropped is said. A test that needs the writer done with what
// was logged waits for it (interposers/writer_seam.h).
#include <gtest/gtest.h>

#include <errno.h>
#include <stdarg.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/library_state.h"
#include "interposers/writer_seam.h"
#include "platform/noxlog.h"
#include "support/file_size_limit.h"
#include "support/signals.h"
#include "support/overdue.h"
#include "support/sockets.h"

extern char **environ;

namespace {

// The longest line the stand-in writes, its '\n' included.
constexpr size_t kLineMax = 1024;

// stderr is `fd` (closed when -1) for the life of the object, then what it was.
class StderrIs {
 public:
  explicit StderrIs(int fd) : saved_(dup(STDERR_FILENO)) {
    if (fd < 0)
      close(STDERR_FILENO);
    else
      dup2(fd, STDERR_FILENO);
  }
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

// Where /proc is not mounted, the writer's open of /proc/self/fd/N fails; a
// test sets this to make it so. Every other open passes through.
std::atomic<bool> procMissing{false};

int openUnlessProcMissing(const char *path, int flags, va_list args) {
  const mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(args, int)) : 0;
  if (procMissing.load() && strncmp(path, "/proc/self/fd/", 14) == 0) {
    errno = ENOENT;
    return -1;
  }
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

}  // namespace

extern "C" int open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = openUnlessProcMissing(path, flags, args);
  va_end(args);
  return fd;
}

// The same call under its large-file name, which a build may bind instead.
extern "C" int open64(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = (flags & O_CREAT) ? va_arg(args, int) : 0;
  va_end(args);
  return open(path, flags, mode);
}

namespace {

// What the stand-in writes ahead of a line when `n` entries were dropped.
std::string dropNotice(unsigned long n) {
  return "noxlog: dropped entries: " + std::to_string(n) + "\n";
}

// That `text` is `before`, then only drop notices announcing `dropped` entries
// in all, then `after`: how the writer's batches fell decides how many notices
// there are, not how many entries they announce.
::testing::AssertionResult announcedBetween(const std::string &text, const std::string &before,
                                            unsigned long dropped, const std::string &after) {
  const std::string prefix = "noxlog: dropped entries: ";
  size_t at = before.size();
  unsigned long announced = 0;
  const bool framed = text.size() >= before.size() + after.size() &&
                      text.compare(0, before.size(), before) == 0 &&
                      text.compare(text.size() - after.size(), after.size(), after) == 0;
  while (framed && at < text.size() - after.size() &&
         text.compare(at, prefix.size(), prefix) == 0) {
    const size_t end = text.find('\n', at);
    announced += std::stoul(text.substr(at + prefix.size(), end - at - prefix.size()));
    at = end + 1;
  }
  if (framed && at == text.size() - after.size() && announced == dropped)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "want " << ::testing::PrintToString(before) << ", notices of " << dropped << " drops, "
         << ::testing::PrintToString(after) << "; have " << ::testing::PrintToString(text);
}

// The counts of every drop notice in `text`, and the text without them.
struct Announced {
  unsigned long dropped = 0;
  std::string rest;
};
Announced takeNotices(const std::string &text) {
  Announced a;
  std::istringstream lines(text);
  const std::string prefix = "noxlog: dropped entries: ";
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, prefix.size(), prefix) == 0)
      a.dropped += std::stoul(line.substr(prefix.size()));
    else
      a.rest += line + "\n";
  }
  if (!text.empty() && text.back() != '\n' && !a.rest.empty()) a.rest.pop_back();
  return a;
}

// The entries among `rest`'s lines, each of which `isEntry` must accept; a
// line equal to `other` (the test's last marker, or the host's own line) is
// passed over.
template <typename IsEntry>
unsigned long countEntries(const std::string &rest, const std::string &other, IsEntry isEntry) {
  std::istringstream lines(rest);
  unsigned long arrived = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line == other) continue;
    if (!isEntry(line)) {
      ADD_FAILURE() << "not a whole entry: " << line;
      break;
    }
    ++arrived;
  }
  return arrived;
}

struct ProbeResult {
  int status = -1;  // exit status; -1 when killed or not ended in time
  std::string out;  // what it printed on stdout
};

// Runs standin_probe with `args` in a process of its own whose stderr is
// stderrFd from its start (-1: closed), and waits at most ten seconds for it.
ProbeResult runProbe(std::vector<std::string> args, int stderrFd) {
  std::vector<std::string> argv;
  std::istringstream launcher(ZELRTP_PROBE_LAUNCHER);  // qemu, in a cross build
  for (std::string word; launcher >> word;) argv.push_back(word);
  argv.push_back(ZELRTP_STANDIN_PROBE);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> cargv;
  for (std::string &a : argv) cargv.push_back(&a[0]);
  cargv.push_back(nullptr);

  int out[2];
  ProbeResult result;
  if (pipe(out) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (stderrFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
  else
    posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    result.out = std::string("cannot start the probe: ") + strerror(spawned);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    struct pollfd readable = {out[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
      kill(pid, SIGKILL);
      result.out += "[the probe did not finish within ten seconds]";
      break;
    }
    char chunk[4096];
    const ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    result.out.append(chunk, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && result.out.find("[the probe") == std::string::npos)
    result.status = WEXITSTATUS(status);
  return result;
}

// A pseudo-terminal whose master nobody reads unless a test does: cooked as a
// shell gives it ("\n" shown as "\r\n"), or raw. `why` says why there is none.
struct Terminal {
  explicit Terminal(bool raw) {
    const char *step = "posix_openpt";
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && (step = "grantpt", grantpt(master) == 0) &&
        (step = "unlockpt", unlockpt(master) == 0) && (step = "ptsname", ptsname(master))) {
      step = "open";
      path = ptsname(master);
      terminal = open(path.c_str(), O_RDWR | O_NOCTTY);
    }
    if (terminal < 0) {  // a build chroot whose /dev has no /dev/pts, say
      why = std::string("no pseudo-terminal here (") + step + ": " + strerror(errno) + ")";
      return;
    }
    struct termios mode;
    if (tcgetattr(terminal, &mode) != 0) {
      ADD_FAILURE() << "cannot read the terminal's mode: " << strerror(errno);
      return;
    }
    if (raw) cfmakeraw(&mode);
    tcsetattr(terminal, TCSANOW, &mode);
  }
  ~Terminal() {
    if (terminal >= 0) close(terminal);
    if (master >= 0) close(master);
  }
  Terminal(const Terminal &) = delete;
  Terminal &operator=(const Terminal &) = delete;
  int master = -1;
  int terminal = -1;
  std::string path;
  std::string why;
};

#define SKIP_WITHOUT_TERMINAL(tty) \
  if (!(tty).why.empty()) GTEST_SKIP() << (tty).why

// What arrives on fd until the text (without '\r', as a terminal shows "\n")
// ends with `last`, five seconds at most.
std::string readUntil(int fd, const std::string &last) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string text;
  auto done = [&] {
    return text.size() >= last.size() &&
           text.compare(text.size() - last.size(), last.size(), last) == 0;
  };
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    struct pollfd readable = {fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[65536];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i)
      if (chunk[i] != '\r') text += chunk[i];
  }
  return text;
}

// Everything that arrives on fd, read by a thread of its own until stop().
class Reader {
 public:
  explicit Reader(int fd, const cpu_set_t *cores = nullptr)
      : thread_([this, fd, cores] {
          if (cores != nullptr) sched_setaffinity(0, sizeof *cores, cores);
          while (reading_) text_ += drain(fd);
        }) {}
  ~Reader() { stop(); }
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;
  std::string stop() {
    reading_ = false;
    if (thread_.joinable()) thread_.join();
    return text_;
  }
  // What it read, then what is left on fd: read here once it has stopped, so
  // that two threads never read fd at once.
  std::string stopThenDrain(int fd) {
    std::string all = stop();
    return all + drain(fd);
  }

 private:
  std::atomic<bool> reading_{true};
  std::string text_;
  std::thread thread_;  // last, so that it starts once the rest is set up
};

// The writer is done with everything logged so far.
::testing::AssertionResult writerIdle() {
  if (writer_seam_wait_idle(5000)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the writer did not finish within five seconds";
}

// A file of its own, open as `flags` say, removed at the end.
struct TempFile {
  explicit TempFile(int flags) {
    char name[] = "/tmp/zelrtp-standin-XXXXXX";
    const int created = mkstemp(name);
    path = name;
    fd = open(name, flags);
    close(created);
  }
  ~TempFile() {
    if (fd >= 0) close(fd);
    unlink(path.c_str());
  }
  std::string content() const {
    std::string text(1 << 20, '\0');
    const int reader = open(path.c_str(), O_RDONLY);
    const ssize_t n = reader < 0 ? 0 : pread(reader, &text[0], text.size(), 0);
    if (reader >= 0) close(reader);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  std::string path;
  int fd = -1;
};

// A hook for the writer's next looks at a descriptor, taken out at the end.
class BeforeFstat {
 public:
  explicit BeforeFstat(void (*hook)(int)) {
    __atomic_store_n(&writer_seam_before_fstat, hook, __ATOMIC_RELEASE);
  }
  ~BeforeFstat() { __atomic_store_n(&writer_seam_before_fstat, nullptr, __ATOMIC_RELEASE); }
  BeforeFstat(const BeforeFstat &) = delete;
  BeforeFstat &operator=(const BeforeFstat &) = delete;
};

class StandinTest : public ::testing::Test {
 protected:
  SocketPair client;
  void SetUp() override {
    resetLibraryGlobals();
    noxRegisterSendingSocket(client.library);
    // The writer caught up, and what an earlier test dropped announced.
    Pipe settle;
    StderrIs stderrIs(settle.fds[1]);
    noxLogModuleEventSimple(4, 6052, "f.c", 7, "settled");
    ASSERT_NE(readUntil(settle.fds[0], "[4/6052] f.c:7 settled\n"), "");
    ASSERT_TRUE(writerIdle());
  }
  void TearDown() override { resetLibraryGlobals(); }
};

TEST_F(StandinTest, StderrThatCannotTakeALineNeverSignalsTheHost) {
  SignalHandler sigpipe(SIGPIPE, SIG_DFL);  // a host that has not ignored SIGPIPE
  SignalHandler sigxfsz(SIGXFSZ, SIG_DFL);
  Pipe goneReader;
  goneReader.closeReader();
  FILE *file = tmpfile();
  ASSERT_NE(file, nullptr);
  struct Case {
    const char *name;
    int fd;
    rlim_t sizeLimit;  // 0: none
  };
  const Case cases[] = {
      {"pipe whose reader has gone", goneReader.fds[1], 0},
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
      EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 1, "taken, then dropped"), 0) << c.name;
      EXPECT_EQ(errno, ETXTBSY) << c.name;
      EXPECT_TRUE(writerIdle()) << c.name;  // every write tried while stderr is this
    }
    EXPECT_EQ(wholeSignalState(), before) << c.name;
    EXPECT_EQ(client.drainPeer().size(), 20u * (8 + 3)) << c.name;
  }
  pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
  fclose(file);

  // A socket whose peer has gone, stderr from the host's start: the host lives.
  SocketPair gonePeer;
  gonePeer.closePeer();
  const ProbeResult probe = runProbe({"log", "20", "3"}, gonePeer.library);
  EXPECT_EQ(probe.status, 0) << probe.out;
  EXPECT_EQ(probe.out, "written 20\n");
}

// Every line in `text` (notices taken out) is a whole send entry, or `last`,
// which ends it: how many send entries arrived.
unsigned long wholeSendLines(const Announced &announced, const std::string &last) {
  const std::string whole = "zelRTPIPCMessageToApp messageID : 2 Written 8 data to client";
  std::istringstream lines(announced.rest);
  unsigned long sends = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line == last) continue;
    EXPECT_EQ(line.rfind("[4/6052] ", 0), 0u) << "a line starts inside another: " << line;
    EXPECT_TRUE(line.size() >= whole.size() &&
                line.compare(line.size() - whole.size(), whole.size(), whole) == 0)
        << "a line that is not whole: " << line;
    ++sends;
  }
  EXPECT_GE(announced.rest.size(), last.size() + 1);
  if (announced.rest.size() > last.size()) {
    EXPECT_EQ(announced.rest.substr(announced.rest.size() - last.size() - 1), last + "\n");
  }
  return sends;
}

TEST_F(StandinTest, AFullStderrNobodyReadsNeverHoldsASendAndGetsWholeLinesOnceRead) {
  constexpr int kSends = 50;
  {  // a pipe
    Pipe pipe;
    const int flags = fcntl(pipe.fds[1], F_GETFL);
    const size_t filled = fillUntilFull(pipe.fds[1]);
    std::vector<int32_t> returned;
    std::vector<bool> mutexFree;
    StderrIs stderrIs(pipe.fds[1]);
    // Fifty sends that never wait take microseconds; three seconds is a hang.
    EXPECT_TRUE(finishesWithin(
        std::chrono::seconds(3),
        [&] {
          for (int i = 0; i < kSends; ++i) {
            returned.push_back(zelRTPIPCMessageToApp(1, 2, "abc", 3));
            const bool isFree = pthread_mutex_trylock(&rtp_socket_write_mutex) == 0;
            if (isFree) pthread_mutex_unlock(&rtp_socket_write_mutex);
            mutexFree.push_back(isFree);
          }
        },
        [&] { drain(pipe.fds[0]); }))
        << "a send waited for stderr's reader";
    EXPECT_EQ(returned, std::vector<int32_t>(kSends, 8));
    EXPECT_EQ(mutexFree, std::vector<bool>(kSends, true));
    EXPECT_EQ(fcntl(pipe.fds[1], F_GETFL), flags) << "stderr's status flags changed";
    EXPECT_EQ(client.drainPeer().size(), kSends * 8u);
    // Read at last: what the writer waited to write arrives whole.
    EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 7, "last"), 0);
    const std::string got = readUntil(pipe.fds[0], "[4/6052] f.c:7 last\n");
    ASSERT_GE(got.size(), filled);
    EXPECT_EQ(got.substr(0, filled), std::string(filled, '\0'));
    const Announced announced = takeNotices(got.substr(filled));
    EXPECT_EQ(wholeSendLines(announced, "[4/6052] f.c:7 last") + announced.dropped,
              static_cast<unsigned long>(kSends));
  }
  {  // a stream socket, stderr from the host's start: the host exits all the same
    SocketPair socket;
    const int flags = fcntl(socket.library, F_GETFL);
    const size_t filled = fillUntilFull(socket.library);
    const ProbeResult probe = runProbe({"sends", std::to_string(kSends)}, socket.library);
    EXPECT_EQ(probe.status, 0) << probe.out;
    EXPECT_EQ(fcntl(socket.library, F_GETFL), flags) << "stderr's status flags changed";
    EXPECT_EQ(drain(socket.peer), std::string(filled, '\0')) << "part of a line went out";
  }
}

// One run of the test below, on a terminal in the mode given.
void terminalNobodyReads(SocketPair &client, Terminal &tty) {
  constexpr int kSends = 2000;  // a line each: far more than a terminal and the queue hold
  bool allReturned = true;
  StderrIs stderrIs(tty.terminal);
  std::string shown;
  EXPECT_TRUE(finishesWithin(
      std::chrono::seconds(3),
      [&] {
        for (int i = 0; i < kSends; ++i) {
          allReturned = zelRTPIPCMessageToApp(1, 2, "abc", 3) == 8 && allReturned;
          client.drainPeer();
        }
      },
      [&] { shown += drain(tty.master); }))
      << "a send waited for the terminal's reader";
  EXPECT_TRUE(allReturned);
  // Read at last: the writer empties its queue, then the last line follows.
  Reader reader(tty.master);
  EXPECT_TRUE(writerIdle());
  EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 7, "last"), 0);
  EXPECT_TRUE(writerIdle());
  shown += reader.stopThenDrain(tty.master);
  shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
  const Announced announced = takeNotices(shown);
  EXPECT_GT(announced.dropped, 0u) << "the queue never filled";
  EXPECT_EQ(wholeSendLines(announced, "[4/6052] f.c:7 last") + announced.dropped,
            static_cast<unsigned long>(kSends));
}

// A terminal nobody reads holds the writer, never a send; once read, every
// line arrives whole and every entry that did not is announced. Made
// non-blocking by the host, it takes a batch in short writes between EAGAINs.
TEST_F(StandinTest, ATerminalNobodyReadsNeverHoldsASendAndItsLinesAreWhole) {
  struct Case {
    const char *name;
    bool raw;
    bool nonBlocking;
  };
  for (const Case &c : {Case{"cooked", false, false}, Case{"raw", true, false},
                        Case{"raw, non-blocking", true, true}}) {
    SCOPED_TRACE(c.name);
    Terminal tty(c.raw);
    SKIP_WITHOUT_TERMINAL(tty);
    if (c.nonBlocking) fcntl(tty.terminal, F_SETFL, fcntl(tty.terminal, F_GETFL) | O_NONBLOCK);
    terminalNobodyReads(client, tty);
  }
}

TEST_F(StandinTest, AnEntryIsOneLineCutToTheLimit) {
  const std::string head = "[4/6052] f.c:7 ";
  const size_t lengths[] = {
      10,                          // short
      kLineMax - 1 - head.size(),  // exactly the limit
      kLineMax - head.size(),      // one over
      3000,                        // far over
  };
  Pipe pipe;
  SocketPair socket;  // a socket stderr, as a log collector gives a daemon
  for (const size_t length : lengths) {
    const std::string text(length, 'y');
    const std::string line = (head + text).substr(0, kLineMax - 1) + "\n";
    {
      StderrIs stderrIs(pipe.fds[1]);
      EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 7, "%s", text.c_str()), 0) << length;
      EXPECT_EQ(readUntil(pipe.fds[0], "\n"), line) << "pipe, " << length;
    }
    const ProbeResult probe = runProbe({"log", "1", std::to_string(length)}, socket.library);
    EXPECT_EQ(probe.out, "written 1\n") << length;
    EXPECT_EQ(drain(socket.peer), line) << "socket, " << length;
  }
}

// standin_probe odd-entries checks itself; here on this build's C library, and
// on musl by the musl check.
TEST_F(StandinTest, AnOddFileOrFormatStillMakesOneLine) {
  const ProbeResult probe = runProbe({"odd-entries"}, STDERR_FILENO);
  EXPECT_EQ(probe.status, 0) << probe.out;
  EXPECT_EQ(probe.out, "odd entries ok\n");
}

// The constructor that looks at stderr at load (closed here: EBADF) leaves
// errno as the host's start had it.
TEST_F(StandinTest, LoadingTheStandinKeepsErrno) {
  const ProbeResult closed = runProbe({"errno"}, -1);
  EXPECT_EQ(closed.status, 0) << closed.out;
  EXPECT_EQ(closed.out, "errno 0\n");
}

struct ProcMissing {
  ProcMissing() { procMissing = true; }
  ~ProcMissing() { procMissing = false; }
};

// A file that can take only part of a line keeps whole lines only, and the
// entries that did not fit are announced once it has room: shared offset,
// O_APPEND through a description of the writer's own, O_APPEND without /proc.
TEST_F(StandinTest, AFileNearItsSizeLimitKeepsWholeLinesOnly) {
  SignalHandler sigxfsz(SIGXFSZ, SIG_DFL);
  struct Case {
    const char *name;
    int flags;
    bool withoutProc;
  };
  for (const Case &c :
       {Case{"no O_APPEND", O_WRONLY, false}, Case{"O_APPEND", O_WRONLY | O_APPEND, false},
        Case{"O_APPEND, no /proc", O_WRONLY | O_APPEND, true}}) {
    TempFile file(c.flags);
    const std::string first = "[4/6052] f.c:7 first\n";
    ASSERT_EQ(write(file.fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    std::optional<ProcMissing> missing;
    if (c.withoutProc) missing.emplace();
    {
      StderrIs stderrIs(file.fd);
      {
        FileSizeLimit limit(first.size() + 37);  // room for 37 bytes, not a line
        for (int i = 0; i < 3; ++i)
          EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 7, "%s", std::string(60, 'y').c_str()),
                    0);
        EXPECT_TRUE(writerIdle()) << c.name;
      }
      EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 7, "after"), 0);
      EXPECT_TRUE(writerIdle()) << c.name;
    }
    EXPECT_TRUE(announcedBetween(file.content(), first, 3, "[4/6052] f.c:7 after\n")) << c.name;
  }
}

// What the host does to the file between the writer's cut write and its
// take-back, from the writer's look at the file then (the file at its limit).
int hostFd = -1;
size_t fileLimit = 0;
std::atomic<bool> hostActed{false};
void whenCut(void (*act)()) {
  struct stat st;
  if (writer_seam_real_fstat(hostFd, &st) == 0 && static_cast<size_t>(st.st_size) == fileLimit &&
      !hostActed.exchange(true))
    act();
}
void rewindSharedOffset(int) {
  whenCut([] { lseek(hostFd, 0, SEEK_SET); });  // as a host reading its log back does
}
void rotateFile(int) {
  whenCut([] {
    if (ftruncate(hostFd, 0) != 0) ADD_FAILURE() << "cannot empty the file: " << strerror(errno);
  });
}

// A cut write is taken back by the writer's own offset, whatever the host did
// with the shared one, and only while the file still ends where it ended: a
// file the host emptied meanwhile is left empty, not given a hole, and the
// cut is ended by the next line out, even after a batch that went nowhere.
TEST_F(StandinTest, ACutWriteIsTakenBackOnlyWhereTheFileStillEndsWithIt) {
  SignalHandler sigxfsz(SIGXFSZ, SIG_DFL);
  const std::string first = "[4/6052] f.c:7 first\n";
  const std::string after = "[4/6052] f.c:7 after\n";
  struct Case {
    const char *name;
    void (*hook)(int);
    std::string before;  // what the file holds ahead of the notices
  };
  const Case cases[] = {
      {"host rewinds the shared offset", rewindSharedOffset, first},
      {"host empties the file", rotateFile, "\n"},
  };
  for (const Case &c : cases) {
    TempFile file(O_RDWR | O_APPEND);
    ASSERT_EQ(write(file.fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    hostFd = file.fd;
    fileLimit = first.size() + 37;
    hostActed = false;
    {
      StderrIs stderrIs(file.fd);
      {
        BeforeFstat hook(c.hook);
        FileSizeLimit limit(fileLimit);
        for (int i = 0; i < 3; ++i)
          noxLogModuleEventSimple(4, 6052, "f.c", 7, "%s", std::string(60, 'y').c_str());
        EXPECT_TRUE(writerIdle()) << c.name;
      }
      EXPECT_TRUE(hostActed) << c.name << ": the writer never looked at the cut file";
      {  // a batch that goes out not at all leaves a cut line still to be ended
        StderrIs closed(-1);
        noxLogModuleEventSimple(4, 6052, "f.c", 7, "lost");
        EXPECT_TRUE(writerIdle()) << c.name;
      }
      noxLogModuleEventSimple(4, 6052, "f.c", 7, "after");
      EXPECT_TRUE(writerIdle()) << c.name;
    }
    EXPECT_TRUE(announcedBetween(file.content(), c.before, 4, after)) << c.name;
  }
}

// The host appends to the same O_APPEND stderr at its size limit, and moves
// the shared offset as it reads back: the file holds whole lines only.
TEST_F(StandinTest, AnAppendFileSharedWithTheHostAtItsLimitHoldsWholeLinesOnly) {
  SignalHandler sigxfsz(SIGXFSZ, SIG_IGN);  // the host's own writes meet the limit
  TempFile file(O_RDWR | O_APPEND);
  constexpr int kEntries = 300;
  {
    StderrIs stderrIs(file.fd);
    FileSizeLimit limit(16 * 1024);
    std::atomic<bool> logging{true};
    std::thread host([&] {
      // Empty lines, which no limit can cut, until the file is full.
      while (write(STDERR_FILENO, "\n", 1) == 1 || logging) lseek(STDERR_FILENO, 0, SEEK_SET);
    });
    for (int i = 0; i < kEntries; ++i) {
      const std::string letters(static_cast<size_t>(i * 37 % 200), 'a');
      noxLogModuleEventSimple(4, 6052, "shared.c", 1, "n%d %s", i, letters.c_str());
    }
    EXPECT_TRUE(writerIdle());
    logging = false;  // the host fills what the writer left
    host.join();
  }
  const std::string content = file.content();
  ASSERT_EQ(content.size(), 16u * 1024);
  ASSERT_EQ(content.back(), '\n') << "the file ends inside a line";
  const Announced announced = takeNotices(content);
  std::istringstream lines(announced.rest);
  unsigned long arrived = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    int i = -1, used = 0;
    ASSERT_EQ(sscanf(line.c_str(), "[4/6052] shared.c:1 n%d %n", &i, &used), 1) << line;
    EXPECT_EQ(line.substr(static_cast<size_t>(used)),
              std::string(static_cast<size_t>(i * 37 % 200), 'a'))
        << "a line that is not whole: " << line;
    ++arrived;
  }
  EXPECT_GT(arrived, 0u);
  EXPECT_LE(arrived + announced.dropped, static_cast<unsigned long>(kEntries));
}

// An entry that cannot go out is counted, one or many, and announced once
// ahead of the next line that does: stderr closed, open read-only (a host's
// input pipe, a file opened for reading), a pty master (where a line would be
// typed into the terminal), or a device that is neither a terminal nor
// /dev/null (/dev/zero plays a watchdog or a serial line).
TEST_F(StandinTest, AnEntryStderrCannotTakeIsCountedAndAnnounced) {
  Pipe input;
  TempFile readOnly(O_RDONLY | O_APPEND);
  Terminal tty(true);
  const int device = open("/dev/zero", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(device, 0) << strerror(errno);
  struct Case {
    const char *name;
    int fd;  // -1: closed
    int entries;
  };
  const Case cases[] = {
      {"closed, one entry", -1, 1},
      {"closed, three entries", -1, 3},
      {"the read end of a pipe", input.fds[0], 2},
      {"a file open read-only", readOnly.fd, 1},
      {"a pty master", tty.master, 2},
      {"a device that is not a terminal", device, 3},
  };
  for (const Case &c : cases) {
    if (c.fd == tty.master && !tty.why.empty()) continue;  // no pty here: said below
    {
      StderrIs stderrIs(c.fd);
      // One batch at a time: each after the first carries the count's notice,
      // which fails too and must keep its count.
      for (int i = 0; i < c.entries; ++i) {
        EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 7, "lost"), 0) << c.name;
        EXPECT_TRUE(writerIdle()) << c.name;
      }
    }
    Pipe out;
    StderrIs stderrIs(out.fds[1]);
    noxLogModuleEventSimple(4, 6052, "f.c", 7, "next");
    EXPECT_EQ(readUntil(out.fds[0], "[4/6052] f.c:7 next\n"),
              dropNotice(static_cast<unsigned long>(c.entries)) + "[4/6052] f.c:7 next\n")
        << c.name;
  }
  close(device);
  EXPECT_EQ(drain(input.fds[0]), "");
  EXPECT_EQ(readOnly.content(), "");
  if (!tty.why.empty()) GTEST_SKIP() << "the pty master case: " << tty.why;
  EXPECT_EQ(drain(tty.terminal), "") << "a line was typed into the terminal";
}

// The host puts a client's socket on number 2 while the writer looks at
// stderr: the line goes to what stderr was, never into the client's stream.
SocketPair *movedOnto2 = nullptr;
std::atomic<bool> moved{false};
void moveClientOnto2(int) {
  if (!moved.exchange(true)) dup2(movedOnto2->library, STDERR_FILENO);
}
TEST_F(StandinTest, StderrChangedBetweenTheLookAndTheWriteGetsNothing) {
  SocketPair other;
  movedOnto2 = &other;
  moved = false;
  Pipe out;
  {
    StderrIs stderrIs(out.fds[1]);
    {
      BeforeFstat hook(moveClientOnto2);
      noxLogModuleEventSimple(4, 6052, "f.c", 7, "looked at");
      EXPECT_TRUE(writerIdle());
    }
    EXPECT_TRUE(moved) << "the writer never looked";
  }
  EXPECT_EQ(drain(out.fds[0]), "[4/6052] f.c:7 looked at\n");
  EXPECT_EQ(other.drainPeer().size(), 0u) << "a log line went into the client's stream";
}

// Every descriptor the writer opens is closed on exec: a host's child never
// inherits one, and a pipe's reader sees its end of file.
std::atomic<int> looked{0}, inheritable{0};
void checkCloseOnExec(int fd) {
  if (fd <= STDERR_FILENO) return;
  ++looked;
  if (!(fcntl(fd, F_GETFD) & FD_CLOEXEC)) ++inheritable;
}
TEST_F(StandinTest, WhatTheWriterOpensIsClosedOnExec) {
  Pipe pipe;
  TempFile appended(O_WRONLY | O_APPEND);
  looked = 0;
  inheritable = 0;
  {
    BeforeFstat hook(checkCloseOnExec);
    for (const int fd : {pipe.fds[1], appended.fd}) {  // a duplicate; and a description of its own
      StderrIs stderrIs(fd);
      noxLogModuleEventSimple(4, 6052, "f.c", 7, "line");
      EXPECT_TRUE(writerIdle());
    }
  }
  EXPECT_GE(looked, 3);
  EXPECT_EQ(inheritable, 0);
  EXPECT_EQ(drain(pipe.fds[0]), "[4/6052] f.c:7 line\n");
  EXPECT_EQ(appended.content(), "[4/6052] f.c:7 line\n");
}

// `words` added to the environment variable `name` for the life of the object.
class AppendedToEnvironment {
 public:
  AppendedToEnvironment(const char *name, const std::string &words) : name_(name) {
    const char *const was = getenv(name);
    if (was) saved_ = was;
    had_ = was != nullptr;
    setenv(name, (saved_ + " " + words).c_str(), 1);
  }
  ~AppendedToEnvironment() {
    if (had_)
      setenv(name_, saved_.c_str(), 1);
    else
      unsetenv(name_);
  }
  AppendedToEnvironment(const AppendedToEnvironment &) = delete;
  AppendedToEnvironment &operator=(const AppendedToEnvironment &) = delete;

 private:
  const char *name_;
  std::string saved_;
  bool had_ = false;
};

// A child after fork starts afresh (standin_probe fork checks itself): with a
// writer of its own when its parent had none; with none, its line written at
// its exit, when its parent's writer was held by stderr nobody reads.
TEST_F(StandinTest, AForkedChildStartsAfreshAndWritesOnlyItsOwnLines) {
  if (std::string(ZELRTP_PROBE_LAUNCHER).size() != 0)
    GTEST_SKIP() << "under " ZELRTP_PROBE_LAUNCHER
                    ", which fails an assertion of its own when "
                    "the forked child of a process with threads starts one";
  Pipe full;
  fillUntilFull(full.fds[1]);
  // ThreadSanitizer refuses a thread started after a multi-threaded fork
  // unless told (the first child starts one); LeakSanitizer's check in the
  // second child, a child of a threaded process, writes to its stderr, which
  // is what the probe reads, that the parent's threads could not be stopped.
  const AppendedToEnvironment tsan("TSAN_OPTIONS", "die_after_fork=0");
  const AppendedToEnvironment asan("ASAN_OPTIONS", "detect_leaks=0");
  const ProbeResult probe = runProbe({"fork"}, full.fds[1]);
  EXPECT_EQ(probe.status, 0) << probe.out;
  EXPECT_EQ(probe.out, "fork ok\n");
}

// A background job on a terminal with TOSTOP set is not stopped by a line the
// stand-in writes there, and the line arrives before the job's exit ends.
TEST_F(StandinTest, ABackgroundJobWithTostopIsNotStopped) {
  Terminal tty(false);
  SKIP_WITHOUT_TERMINAL(tty);
  const ProbeResult probe = runProbe({"tostop", tty.path}, STDERR_FILENO);
  EXPECT_EQ(probe.status, 0) << probe.out;
  EXPECT_EQ(probe.out, "exited\n");
  EXPECT_EQ(readUntil(tty.master, "\n"), "[4/6052] f.c:7 from the background\n");
}

// Many threads into a small pipe that a reader drains, on one core and on
// every core: whatever is dropped, every entry either arrives whole or is
// counted once in a notice, however the counting and the announcing meet.
TEST_F(StandinTest, DropsUnderABurstAreAllCounted) {
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  for (const cpu_set_t *cores : {&one, &all}) {
    SCOPED_TRACE(cores == &one ? "one core" : "every core");
    const int threads = std::max(8, 2 * CPU_COUNT(cores));
    constexpr int kEntries = 3000;
    Pipe out;
    fcntl(out.fds[1], F_SETPIPE_SZ, 4096);  // the smallest: it fills often
    std::string received;
    {
      Reader reader(out.fds[0], cores);
      StderrIs stderrIs(out.fds[1]);
      std::vector<std::thread> writers;
      for (int t = 0; t < threads; ++t)
        writers.emplace_back([cores, t] {
          sched_setaffinity(0, sizeof *cores, cores);
          for (int i = 0; i < kEntries; ++i)
            noxLogModuleEventSimple(4, 6052, "burst.c", 1, "t%d n%d", t, i);
        });
      for (std::thread &w : writers) w.join();
      EXPECT_TRUE(writerIdle());
      EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "burst.c", 2, "last"), 0);
      EXPECT_TRUE(writerIdle());
      received = reader.stopThenDrain(out.fds[0]);
    }
    const Announced announced = takeNotices(received);
    const unsigned long arrived =
        countEntries(announced.rest, "[4/6052] burst.c:2 last", [](const std::string &line) {
          int t = -1, i = -1;
          return sscanf(line.c_str(), "[4/6052] burst.c:1 t%d n%d", &t, &i) == 2;
        });
    EXPECT_EQ(arrived + announced.dropped, static_cast<unsigned long>(threads * kEntries))
        << arrived << " arrived, " << announced.dropped << " announced as dropped";
    const std::string last = "[4/6052] burst.c:2 last\n";
    ASSERT_GE(announced.rest.size(), last.size());
    EXPECT_EQ(announced.rest.substr(announced.rest.size() - last.size()), last);
  }
}

// A host that closed stderr, before the stand-in was loaded or after, may see
// a client's socket take number 2: the client must get its frames and nothing
// else, while the sends report their counts as usual.
TEST_F(StandinTest, AClientSocketThatTakesStderrsNumberGetsOnlyItsFrames) {
  const ProbeResult closedAtLoad = runProbe({"client-on-2"}, -1);
  EXPECT_EQ(closedAtLoad.status, 0) << closedAtLoad.out;
  Pipe stderrAtLoad;
  const ProbeResult closedAfter = runProbe({"client-on-2"}, stderrAtLoad.fds[1]);
  EXPECT_EQ(closedAfter.status, 0) << closedAfter.out;
  stderrAtLoad.closeWriter();
  EXPECT_EQ(drain(stderrAtLoad.fds[0]), "[4/6052] f.c:7 stderr still open\n");
  // A socket at load, as a journal gives a service, then closed and its number taken.
  SocketPair journal;
  const ProbeResult journalClosed = runProbe({"client-on-2"}, journal.library);
  EXPECT_EQ(journalClosed.status, 0) << journalClosed.out;
  EXPECT_EQ(drain(journal.peer), "[4/6052] f.c:7 stderr still open\n");
}

// Lines from many threads arrive whole, each thread's in its order; what the
// queue could not take is announced.
TEST_F(StandinTest, LinesFromManyThreadsArriveWhole) {
  constexpr int kThreads = 8;
  constexpr int kEntries = 200;
  Pipe out;
  ASSERT_GE(fcntl(out.fds[1], F_SETPIPE_SZ, 1 << 20), 1 << 20) << strerror(errno);
  std::string received;
  {
    StderrIs stderrIs(out.fds[1]);
    std::vector<std::thread> writers;
    // Entry i of thread t: its numbers, then (i * 37) % 900 letters 'a' + t.
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([t] {
        for (int i = 0; i < kEntries; ++i) {
          const std::string letters(static_cast<size_t>(i * 37 % 900), static_cast<char>('a' + t));
          noxLogModuleEventSimple(4, 6052, "many.c", 1, "t%d n%d %s", t, i, letters.c_str());
        }
      });
    }
    for (std::thread &w : writers) w.join();
    EXPECT_TRUE(writerIdle());  // room in the queue for the last line
    noxLogModuleEventSimple(4, 6052, "many.c", 2, "last");
    received = readUntil(out.fds[0], "[4/6052] many.c:2 last\n");
  }
  const Announced announced = takeNotices(received);
  std::vector<int> next(kThreads, 0);
  size_t start = 0, lines = 0;
  const std::string &rest = announced.rest;
  for (size_t end; (end = rest.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = rest.substr(start, end - start);
    if (line == "[4/6052] many.c:2 last") continue;
    ++lines;
    int t = -1, i = -1, used = 0;
    ASSERT_EQ(sscanf(line.c_str(), "[4/6052] many.c:1 t%d n%d %n", &t, &i, &used), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_GE(i, next[static_cast<size_t>(t)]) << "out of order: " << line;
    next[static_cast<size_t>(t)] = i + 1;
    EXPECT_EQ(line.substr(static_cast<size_t>(used)),
              std::string(static_cast<size_t>(i * 37 % 900), static_cast<char>('a' + t)))
        << "line " << lines << " is not whole";
  }
  EXPECT_EQ(start, rest.size()) << "the last line has no end";
  EXPECT_EQ(lines + announced.dropped, static_cast<size_t>(kThreads * kEntries));
}

// /dev/null and a terminal are where a person or nobody reads: they take the
// line, and nothing is announced after it.
TEST_F(StandinTest, DevNullTakesLinesAndNothingIsCounted) {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null, 0) << strerror(errno);
  {
    StderrIs stderrIs(null);
    EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 7, "into /dev/null"), 0);
    EXPECT_TRUE(writerIdle());
  }
  close(null);
  Pipe out;
  StderrIs stderrIs(out.fds[1]);
  noxLogModuleEventSimple(4, 6052, "f.c", 7, "next");
  EXPECT_EQ(readUntil(out.fds[0], "[4/6052] f.c:7 next\n"), "[4/6052] f.c:7 next\n");
}

// The library's numbers as the stand-in writes them itself: the leading
// values, the line and each %d, signed, the extremes included.
TEST_F(StandinTest, NumbersAreWrittenWithTheirSign) {
  const int32_t values[] = {0, 7, -1, -6052, INT32_MAX, INT32_MIN};
  Pipe out;
  StderrIs stderrIs(out.fds[1]);
  for (const int32_t v : values) {
    const std::string n = std::to_string(v);
    const std::string line = "[" + n + "/" + n + "] f.c:" + n + " " + n + " and " + n + "\n";
    EXPECT_EQ(noxLogModuleEventSimple(v, v, "f.c", v, "%d and %d", v, v), 0);
    EXPECT_EQ(readUntil(out.fds[0], "\n"), line) << v;
  }
}

// errno as the caller left it, even when formatting itself fails: a wide
// string the C locale cannot show makes vsnprintf set EILSEQ.
TEST_F(StandinTest, AnEntryKeepsErrnoEvenWhenItsFormattingFails) {
  Pipe out;
  StderrIs stderrIs(out.fds[1]);
  errno = ETXTBSY;
  noxLogModuleEventSimple(4, 6052, "f.c", 7, "%ls", L"\u00e9");
  EXPECT_EQ(errno, ETXTBSY);
  EXPECT_EQ(readUntil(out.fds[0], "\n"), "[4/6052] f.c:7 \n");
}

// The writer in its untimed sleep: one entry wakes it, and its line arrives
// with no other entry after it.
TEST_F(StandinTest, AnEntryWakesASleepingWriter) {
  Pipe out;
  StderrIs stderrIs(out.fds[1]);
  ASSERT_TRUE(writer_seam_wait_asleep(5000)) << "the writer never went to sleep";
  noxLogModuleEventSimple(4, 6052, "f.c", 7, "woken");
  EXPECT_EQ(readUntil(out.fds[0], "\n"), "[4/6052] f.c:7 woken\n");
}

// An entry made while the writer naps for the last time, which saw the writer
// awake and woke nobody: the writer finds it before it sleeps.
std::atomic<bool> loggedInANap{false};
void logOnceInANap() {
  if (!loggedInANap.exchange(true)) noxLogModuleEventSimple(4, 6052, "f.c", 7, "in the nap");
}
class AfterNap {
 public:
  explicit AfterNap(void (*hook)()) {
    __atomic_store_n(&writer_seam_after_nap, hook, __ATOMIC_RELEASE);
  }
  ~AfterNap() { __atomic_store_n(&writer_seam_after_nap, nullptr, __ATOMIC_RELEASE); }
  AfterNap(const AfterNap &) = delete;
  AfterNap &operator=(const AfterNap &) = delete;
};
TEST_F(StandinTest, AnEntryMadeInTheWritersLastNapIsWrittenBeforeItSleeps) {
  Pipe out;
  StderrIs stderrIs(out.fds[1]);
  ASSERT_TRUE(writer_seam_wait_asleep(5000)) << "the writer never went to sleep";
  loggedInANap = false;
  const std::string want = "[4/6052] f.c:7 first\n[4/6052] f.c:7 in the nap\n";
  {
    AfterNap hook(logOnceInANap);
    noxLogModuleEventSimple(4, 6052, "f.c", 7, "first");
    EXPECT_EQ(readUntil(out.fds[0], "in the nap\n"), want);
  }
  EXPECT_TRUE(loggedInANap);
}

// A host that logs every 40 ms: the writer sleeps between entries, a few naps
// each, rather than napping the whole time.
TEST_F(StandinTest, AHostLoggingEvery40MsCostsTheWriterAFewNapsAnEntry) {
  constexpr int kEntries = 10;
  Pipe out;
  StderrIs stderrIs(out.fds[1]);
  ASSERT_TRUE(writer_seam_wait_asleep(5000)) << "the writer never went to sleep";
  const unsigned long before = writer_seam_naps();
  for (int i = 0; i < kEntries; ++i) {
    noxLogModuleEventSimple(4, 6052, "f.c", 7, "tick %d", i);
    const std::string line = "[4/6052] f.c:7 tick " + std::to_string(i) + "\n";
    EXPECT_EQ(readUntil(out.fds[0], "\n"), line);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  EXPECT_LE(writer_seam_naps() - before, 2u * kEntries) << "naps for " << kEntries << " entries";
}

// A seccomp policy installed after the writer started answers its futex wait
// with EPERM: the writer naps longer instead of spinning on the refusal, and
// lines still arrive.
class RefusedFutexWait {
 public:
  RefusedFutexWait() { __atomic_store_n(&writer_seam_refuse_futex_wait, 1, __ATOMIC_SEQ_CST); }
  ~RefusedFutexWait() { __atomic_store_n(&writer_seam_refuse_futex_wait, 0, __ATOMIC_SEQ_CST); }
  RefusedFutexWait(const RefusedFutexWait &) = delete;
  RefusedFutexWait &operator=(const RefusedFutexWait &) = delete;
};
TEST_F(StandinTest, AWriterWhoseFutexWaitIsRefusedNapsAndStillWrites) {
  Pipe out;
  StderrIs stderrIs(out.fds[1]);
  RefusedFutexWait refused;
  noxLogModuleEventSimple(4, 6052, "f.c", 7, "before");
  EXPECT_EQ(readUntil(out.fds[0], "\n"), "[4/6052] f.c:7 before\n");
  const unsigned long before = writer_seam_naps();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // A nap of a few ms and a longer one per refusal: under 40 in 200 ms.
  EXPECT_LT(writer_seam_naps() - before, 40u) << "the writer spins on the refused wait";
  noxLogModuleEventSimple(4, 6052, "f.c", 7, "after");
  EXPECT_EQ(readUntil(out.fds[0], "\n"), "[4/6052] f.c:7 after\n");
}

// The writer's descriptors, as a pipe's reader sees them: once the host closes
// stderr and the writer is done, the reader gets its end of file, with no
// child and with a child forked while the writer was held in a slow write
// (the child closes the writer's duplicate at once).
std::atomic<bool> writerLooked{false};
void noteWriterLooked(int) {
  writerLooked = true;
}
TEST_F(StandinTest, AClosedStderrReachesEndOfFileWhileAChildForkedMidWriteLives) {
  for (const bool fork : {false, true}) {
    SCOPED_TRACE(fork ? "a child forked mid-write" : "no child");
    Pipe slow;
    const size_t filled = fork ? fillUntilFull(slow.fds[1]) : 0;
    Pipe release;  // the child lives until its write end is closed
    pid_t child = -1;
    writerLooked = false;
    {
      StderrIs stderrIs(slow.fds[1]);
      BeforeFstat hook(noteWriterLooked);
      noxLogModuleEventSimple(4, 6052, "f.c", 7, "held");
      // The hook runs once the duplicate is made; it is held until the write ends.
      for (int i = 0; i < 5000 && !writerLooked; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_TRUE(writerLooked) << "the writer never looked at stderr";
      if (fork) {
        child = ::fork();
        ASSERT_GE(child, 0) << strerror(errno);
        if (child == 0) {  // async-signal-safe calls only: the parent has threads
          close(STDERR_FILENO);
          close(slow.fds[1]);
          close(release.fds[1]);
          char byte;
          while (read(release.fds[0], &byte, 1) < 0 && errno == EINTR) {
          }
          _exit(0);
        }
      }
    }
    slow.closeWriter();
    // Read it all: the writer's write ends, and so must every copy of its end.
    std::string got;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      struct pollfd readable = {slow.fds[0], POLLIN, 0};
      if (poll(&readable, 1, 100) <= 0) continue;
      char chunk[65536];
      const ssize_t n = read(slow.fds[0], chunk, sizeof chunk);
      if (n == 0) ended = true;
      if (n > 0) got.append(chunk, static_cast<size_t>(n));
    }
    release.closeWriter();
    if (child > 0) waitpid(child, nullptr, 0);
    EXPECT_TRUE(ended) << "no end of file while the child lived: something holds stderr's pipe";
    EXPECT_EQ(got.substr(std::min(filled, got.size())), "[4/6052] f.c:7 held\n");
  }
}

// The writer takes nothing of its first caller: a thread pinned to one CPU,
// niced, SCHED_FIFO 10 where allowed and with a signal blocked, starts a
// writer at SCHED_OTHER, the process's niceness and all the process's CPUs,
// and keeps its own mask; busy on its CPU, it still sees its line arrive.
TEST_F(StandinTest, TheWriterTakesNothingOfAnUnusualFirstCaller) {
  Pipe err;
  const ProbeResult probe = runProbe({"attributes"}, err.fds[1]);
  err.closeWriter();
  ASSERT_EQ(probe.status, 0) << probe.out;
  ASSERT_EQ(probe.out.rfind("attributes ok\n", 0), 0u) << probe.out;
  EXPECT_EQ(drain(err.fds[0]), "[4/6052] f.c:7 from an unusual caller\n");
  const std::string busy = probe.out.substr(strlen("attributes ok\n"));
  if (busy.rfind("busy skipped: ", 0) == 0) GTEST_SKIP() << busy;
  EXPECT_EQ(busy, "busy ok\n");
}

// No thread to be had (RLIMIT_NPROC): nothing is lost uncounted. Allowed
// again, a later entry, the queue full, starts the writer, which writes what
// was queued before exit; never allowed, the exit handler writes it. What
// arrived, in order, and what was announced add up to what was made.
TEST_F(StandinTest, AWriterThatCannotStartLosesNothingUncounted) {
  struct Case {
    const char *mode;
    const char *said;
    unsigned long made;
  };
  for (const Case &c :
       {Case{"late-start", "late ok\n", 340}, Case{"never-start", "never ok\n", 300}}) {
    SCOPED_TRACE(c.mode);
    Pipe err;
    const ProbeResult probe = runProbe({c.mode}, err.fds[1]);
    err.closeWriter();
    const std::string text = drain(err.fds[0]);
    if (probe.out.rfind("skipped: ", 0) == 0) GTEST_SKIP() << probe.out;
    EXPECT_EQ(probe.status, 0) << probe.out;
    EXPECT_EQ(probe.out, c.said);
    const Announced announced = takeNotices(text);
    std::istringstream lines(announced.rest);
    unsigned long arrived = 0;
    int last = -1;
    for (std::string line; std::getline(lines, line);) {
      int i = -1;
      ASSERT_EQ(sscanf(line.c_str(), "[4/6052] f.c:7 entry %d", &i), 1) << line;
      EXPECT_GT(i, last) << "out of order: " << line;
      last = i;
      ++arrived;
    }
    EXPECT_GT(arrived, 0u);
    EXPECT_EQ(arrived + announced.dropped, c.made)
        << arrived << " arrived, " << announced.dropped << " announced as dropped";
  }
}

// Drops after the last line that went out are said at exit, in a notice of
// their own.
TEST_F(StandinTest, DropsAfterTheLastLineAreAnnouncedAtExit) {
  Pipe err;
  const ProbeResult probe = runProbe({"drops-at-exit"}, err.fds[1]);
  err.closeWriter();
  EXPECT_EQ(probe.status, 0) << probe.out;
  EXPECT_EQ(probe.out, "exiting\n");
  EXPECT_EQ(drain(err.fds[0]), dropNotice(10));
}

// The host writes lines of its own to the pipe that is stderr while the
// writer's batches fill it: a batch is at most PIPE_BUF bytes, which a pipe
// takes in one piece, so no line of either starts inside another.
TEST_F(StandinTest, TheHostsOwnLinesAndTheWritersNeverInterleaveInAPipe) {
  constexpr int kEntries = 600;
  Pipe out;
  fcntl(out.fds[1], F_SETPIPE_SZ, 4096);  // the smallest: a batch waits for room
  std::string received;
  {
    Reader reader(out.fds[0]);
    StderrIs stderrIs(out.fds[1]);
    std::atomic<bool> logging{true};
    std::thread host([&] {
      const std::string own = "host line\n";
      while (logging)
        if (write(out.fds[1], own.data(), own.size()) != static_cast<ssize_t>(own.size())) break;
    });
    const std::string text(400, 'z');
    for (int i = 0; i < kEntries; ++i)
      noxLogModuleEventSimple(4, 6052, "mix.c", 1, "n%d %s", i, text.c_str());
    EXPECT_TRUE(writerIdle());
    logging = false;
    host.join();
    received = reader.stopThenDrain(out.fds[0]);
  }
  const Announced announced = takeNotices(received);
  const unsigned long arrived =
      countEntries(announced.rest, "host line", [](const std::string &line) {
        int i = -1, used = 0;
        return sscanf(line.c_str(), "[4/6052] mix.c:1 n%d %n", &i, &used) == 1 &&
               line.substr(static_cast<size_t>(used)) == std::string(400, 'z');
      });
  EXPECT_EQ(arrived + announced.dropped, static_cast<unsigned long>(kEntries));
}

}  // namespace
