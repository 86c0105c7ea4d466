// SPDX-License-Identifier: Apache-2.0
// drainNow, which every suite's tests read their descriptors with: what is
// there, from each kind of descriptor they read, and never a wait, even where
// another reader took the bytes a poll had seen.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "interposers/syscall_faults.h"
#include "support/overdue.h"
#include "support/real_time.h"
#include "support/sockets.h"

namespace {

// A descriptor a test reads (`reader`) and one that fills it (`writer`).
struct Pair {
  int reader = -1;
  int writer = -1;
  ~Pair() {
    if (reader >= 0) close(reader);
    if (writer >= 0) close(writer);
  }
};

bool openPty(Pair &p, bool readMaster) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    if (master >= 0) close(master);
    return false;
  }
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (terminal < 0) {
    close(master);
    return false;
  }
  termios raw;  // bytes as written, no line discipline in between
  tcgetattr(terminal, &raw);
  cfmakeraw(&raw);
  tcsetattr(terminal, TCSANOW, &raw);
  p.reader = readMaster ? master : terminal;
  p.writer = readMaster ? terminal : master;
  return true;
}

const struct Kind {
  const char *name;
  std::function<bool(Pair &)> open;
} kinds[] = {
    {"stream socket",
     [](Pair &p) {
       int fds[2];
       if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
       p.reader = fds[0];
       p.writer = fds[1];
       return true;
     }},
    {"pipe",
     [](Pair &p) {
       int fds[2];
       if (pipe(fds) != 0) return false;
       p.reader = fds[0];
       p.writer = fds[1];
       return true;
     }},
    {"file",
     [](Pair &p) {
       char path[] = "/tmp/zelrtp-drain-XXXXXX";
       p.writer = mkstemp(path);
       if (p.writer < 0) return false;
       p.reader = open(path, O_RDONLY);
       unlink(path);
       return p.reader >= 0;
     }},
    {"pty master", [](Pair &p) { return openPty(p, true); }},
    {"pty terminal", [](Pair &p) { return openPty(p, false); }},
};

std::string text(const Bytes &b) {
  return std::string(b.begin(), b.end());
}

// drainNow with a rescuer behind it that ends `writer`'s side (so that a read
// that waits finds the end) if it has not returned within its bound: true
// when it returned by itself.
bool drainsAtOnce(Pair &p, Bytes &got) {
  return finishesWithin(
      realTimeBound(std::chrono::milliseconds(500)), [&] { got = drainNow(p.reader); },
      [&] {
        if (p.writer < 0) return;
        shutdown(p.writer, SHUT_WR);  // a socket's end; anything else's at its close
        close(p.writer);
        p.writer = -1;
      });
}

// Runs `check` on a fresh pair of each kind.
template <typename Check>
void forEachKind(Check check) {
  for (const Kind &k : kinds) {
    Pair p;
    if (!k.open(p)) {
      ADD_FAILURE() << k.name << ": could not be made";
      continue;
    }
    check(k, p);
  }
}

TEST(DrainNowTest, TakesWhatIsThereAndReturnsAtOnceWhenNothingIsLeft) {
  forEachKind([](const Kind &k, Pair &p) {
    const int flags = fcntl(p.reader, F_GETFL);
    ASSERT_EQ(write(p.writer, "line\n", 5), 5) << k.name;
    Bytes got;
    EXPECT_TRUE(drainsAtOnce(p, got)) << k.name;
    EXPECT_EQ(text(got), "line\n") << k.name;
    EXPECT_TRUE(drainsAtOnce(p, got)) << k.name << ": waited on an empty descriptor";
    EXPECT_EQ(text(got), "") << k.name;
    EXPECT_EQ(fcntl(p.reader, F_GETFL), flags) << k.name << ": its flags changed";
  });
}

// A poll that says the descriptor is readable when its bytes are gone (another
// thread read them in between), scripted with the suite's poll: a read that
// trusts it waits for good.
TEST(DrainNowTest, NeverWaitsThoughAPollSaidBytesWereThereThatAnotherReaderTook) {
  forEachKind([](const Kind &k, Pair &p) {
    syscall_faults::script(syscall_faults::kPoll,
                           {syscall_faults::roomAfter(0), syscall_faults::roomAfter(0)});
    Bytes got;
    EXPECT_TRUE(drainsAtOnce(p, got)) << k.name << ": blocked in a read of an empty descriptor";
    syscall_faults::clear();
  });
}

}  // namespace
