// SPDX-License-Identifier: Apache-2.0
// The stand-in logger as a host meets it: linked for real, its stderr a pipe, a
// terminal, a file or a socket. Whatever stderr is, a send returns as it would
// without a logger, the host lives with its signal state as it was, every line
// that arrives is whole, and what was dropped is said.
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
#include "platform/noxlog.h"
#include "support/file_size_limit.h"
#include "support/signals.h"
#include "support/overdue.h"
#include "support/sockets.h"

extern char **environ;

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

// Where /proc is not mounted, the stand-in's per-line open of /proc/self/fd/2
// fails; a test sets this to make it so. Every other open passes through.
std::atomic<bool> procMissing{false};

int openUnlessProcMissing(const char *path, int flags, va_list args) {
  const mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(args, int)) : 0;
  if (procMissing.load() && strcmp(path, "/proc/self/fd/2") == 0) {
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

// Why this machine has no pseudo-terminal (a build chroot whose /dev has no
// /dev/pts), or empty when it has one.
std::string noPseudoTerminal() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  const char *step = "posix_openpt";
  int terminal = -1;
  if (master >= 0 && (step = "grantpt", grantpt(master) == 0) &&
      (step = "unlockpt", unlockpt(master) == 0))
    terminal = open(ptsname(master), O_RDWR | O_NOCTTY), step = "open";
  const int error = errno;
  if (terminal >= 0) close(terminal);
  if (master >= 0) close(master);
  if (terminal >= 0) return "";
  return std::string("no pseudo-terminal here (") + step + ": " + strerror(error) + ")";
}

// A pseudo-terminal whose master nobody reads unless a test does: cooked as a
// shell gives it ("\n" shown as "\r\n"), or raw.
struct Terminal {
  explicit Terminal(bool raw) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      ADD_FAILURE() << "no pseudo-terminal: " << strerror(errno);
      return;
    }
    terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    struct termios mode;
    if (terminal < 0 || tcgetattr(terminal, &mode) != 0) {
      ADD_FAILURE() << "cannot open the terminal: " << strerror(errno);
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
};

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
      EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 1, "dropped"), -1) << c.name;
      EXPECT_EQ(errno, ETXTBSY) << c.name;
    }
    EXPECT_EQ(wholeSignalState(), before) << c.name;
    EXPECT_EQ(client.drainPeer().size(), 20u * (8 + 3)) << c.name;
  }
  pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
  fclose(file);

  // A socket whose peer has gone, stderr from the host's start.
  SocketPair gonePeer;
  gonePeer.closePeer();
  const ProbeResult probe = runProbe({"log", "20", "3"}, gonePeer.library);
  EXPECT_EQ(probe.status, 0) << probe.out;
  EXPECT_EQ(probe.out, "written 0\n");
}

TEST_F(StandinTest, AFullStderrNobodyReadsDropsTheLineAndTheSendReturnsAtOnce) {
  constexpr int kSends = 50;
  {  // a pipe
    Pipe pipe;
    const int flags = fcntl(pipe.fds[1], F_GETFL);
    const size_t filled = fillUntilFull(pipe.fds[1]);
    std::vector<int32_t> returned;
    std::vector<bool> mutexFree;
    {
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
    }
    EXPECT_EQ(returned, std::vector<int32_t>(kSends, 8));
    EXPECT_EQ(mutexFree, std::vector<bool>(kSends, true));
    EXPECT_EQ(fcntl(pipe.fds[1], F_GETFL), flags) << "stderr's status flags changed";
    EXPECT_EQ(drain(pipe.fds[0]), std::string(filled, '\0')) << "part of a line went out";
    EXPECT_EQ(client.drainPeer().size(), kSends * 8u);
  }
  {  // a stream socket, stderr from the host's start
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
void terminalNobodyReads(SocketPair &client, bool raw) {
  Terminal tty(raw);
  ASSERT_GE(tty.terminal, 0);
  constexpr int kSends = 2000;  // a line each: far more than a terminal holds
  const std::string whole = "zelRTPIPCMessageToApp messageID : 2 Written 8 data to client";
  std::string shown;
  bool allReturned = true;
  {
    StderrIs stderrIs(tty.terminal);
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
    shown += drain(tty.master);
    EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 7, "last"), 0);
    shown += drain(tty.master);
  }
  EXPECT_TRUE(allReturned);

  shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
  const Announced announced = takeNotices(shown);
  std::istringstream lines(announced.rest);
  int wholeLines = 0, cutLines = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line == "[4/6052] f.c:7 last") continue;
    ASSERT_EQ(line.rfind("[4/6052] ", 0), 0u) << "a line starts inside another: " << line;
    ASSERT_EQ(line.find("[4/6052]", 1), std::string::npos) << "two entries in one line: " << line;
    const bool isWhole = line.size() >= whole.size() &&
                         line.compare(line.size() - whole.size(), whole.size(), whole) == 0;
    isWhole ? ++wholeLines : ++cutLines;
  }
  EXPECT_GT(wholeLines, 0);
  EXPECT_LT(wholeLines, kSends) << "the terminal never filled";
  EXPECT_EQ(announced.dropped, static_cast<unsigned long>(kSends - wholeLines))
      << cutLines << " cut lines";
  EXPECT_EQ(announced.rest.substr(announced.rest.size() - 20), "[4/6052] f.c:7 last\n");
}

// A terminal nobody reads takes lines until it is full, then parts of one, then
// nothing: the sends never wait, no line starts inside a cut one, and every
// entry that did not arrive whole is announced once the terminal has room.
TEST_F(StandinTest, ATerminalNobodyReadsNeverHoldsASendAndCutLinesAreEnded) {
  if (const std::string why = noPseudoTerminal(); !why.empty()) GTEST_SKIP() << why;
  for (const bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw" : "cooked");
    terminalNobodyReads(client, raw);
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
    }
    EXPECT_EQ(drain(pipe.fds[0]), line) << "pipe, " << length;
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

// A file that can take only part of a line keeps whole lines only, and the
// entries that did not fit are announced once it has room.
TEST_F(StandinTest, AFileNearItsSizeLimitKeepsWholeLinesOnly) {
  SignalHandler sigxfsz(SIGXFSZ, SIG_DFL);
  FILE *file = tmpfile();
  ASSERT_NE(file, nullptr);
  const int fd = fileno(file);
  const std::string first = "[4/6052] f.c:7 first\n";
  ASSERT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  {
    StderrIs stderrIs(fd);
    {
      FileSizeLimit limit(first.size() + 37);  // room for 37 bytes, not a line
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 7, "%s", std::string(60, 'y').c_str()),
                  -1);
    }
    EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 7, "after"), 0);
  }
  std::string content(4096, '\0');
  content.resize(static_cast<size_t>(pread(fd, &content[0], content.size(), 0)));
  EXPECT_EQ(content, first + dropNotice(3) + "[4/6052] f.c:7 after\n");
  fclose(file);
}

TEST_F(StandinTest, DroppedEntriesAreAnnouncedOnceAheadOfTheNextLine) {
  Pipe pipe;
  {
    StderrIs stderrIs(pipe.fds[1]);
    const size_t filled = fillUntilFull(pipe.fds[1]);
    std::string drained;
    EXPECT_TRUE(finishesWithin(
        std::chrono::seconds(3),
        [] {
          for (int i = 0; i < 5; ++i)
            EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 7, "lost"), -1);
        },
        [&] { drained += drain(pipe.fds[0]); }))
        << "an entry waited for stderr's reader";
    EXPECT_EQ(drained + drain(pipe.fds[0]), std::string(filled, '\0'));
    EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 7, "next"), 0);
    EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 7, "after"), 0);
  }
  EXPECT_EQ(drain(pipe.fds[0]), dropNotice(5) + "[4/6052] f.c:7 next\n[4/6052] f.c:7 after\n");
}

// Many threads on one core into a small pipe that a reader drains: whatever
// is dropped, every entry either arrives whole or is counted in a notice.
TEST_F(StandinTest, DropsUnderAOneCoreBurstAreAllCounted) {
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  constexpr int kThreads = 8;
  constexpr int kEntries = 3000;
  Pipe out;
  fcntl(out.fds[1], F_SETPIPE_SZ, 4096);  // the smallest: it fills often
  std::string received;
  std::atomic<bool> writing{true};
  std::thread reader([&] {
    sched_setaffinity(0, sizeof one, &one);
    while (writing.load()) received += drain(out.fds[0]);
  });
  {
    StderrIs stderrIs(out.fds[1]);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
      writers.emplace_back([&one, t] {
        sched_setaffinity(0, sizeof one, &one);
        for (int i = 0; i < kEntries; ++i)
          noxLogModuleEventSimple(4, 6052, "burst.c", 1, "t%d n%d", t, i);
      });
    for (std::thread &w : writers) w.join();
    writing = false;
    reader.join();
    received += drain(out.fds[0]);
    EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "burst.c", 2, "last"), 0);
    received += drain(out.fds[0]);
  }
  const Announced announced = takeNotices(received);
  std::istringstream lines(announced.rest);
  unsigned long arrived = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line == "[4/6052] burst.c:2 last") continue;
    int t = -1, i = -1;
    ASSERT_EQ(sscanf(line.c_str(), "[4/6052] burst.c:1 t%d n%d", &t, &i), 2) << line;
    ++arrived;
  }
  EXPECT_EQ(arrived + announced.dropped, static_cast<unsigned long>(kThreads * kEntries))
      << arrived << " arrived, " << announced.dropped << " announced as dropped";
  const std::string last = "[4/6052] burst.c:2 last\n";
  ASSERT_GE(announced.rest.size(), last.size());
  EXPECT_EQ(announced.rest.substr(announced.rest.size() - last.size()), last);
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

// Without /proc a pipe is written when poll reports room for a line, and a
// terminal, which reports room for any byte, gets nothing: never a wait.
TEST_F(StandinTest, WithoutProcAPipeIsStillWrittenAndATerminalIsLeftAlone) {
  if (const std::string why = noPseudoTerminal(); !why.empty()) GTEST_SKIP() << why;
  struct ProcMissing {
    ProcMissing() { procMissing = true; }
    ~ProcMissing() { procMissing = false; }
  } missing;
  Pipe pipe;
  Terminal tty(false);
  ASSERT_GE(tty.terminal, 0);
  {
    StderrIs stderrIs(pipe.fds[1]);
    EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 7, "room"), 0);
    const size_t filled = fillUntilFull(pipe.fds[1]);
    EXPECT_TRUE(finishesWithin(
        std::chrono::seconds(3),
        [] { EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 7, "full"), -1); },
        [&] { drain(pipe.fds[0]); }))
        << "an entry waited for the pipe's reader";
    EXPECT_EQ(drain(pipe.fds[0]), "[4/6052] f.c:7 room\n" + std::string(filled, '\0'));
  }
  {
    StderrIs stderrIs(tty.terminal);
    EXPECT_EQ(noxLogModuleEventSimple(4, 6052, "f.c", 7, "terminal"), -1);
  }
  EXPECT_EQ(drain(tty.master), "");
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
