// Faults from outside: descriptors that are not client sockets, sockets that
// are full, and sends interrupted by signals. Each has one exact outcome, and
// none may crash the host or leave a broken frame on a stream.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/frame_bytes.h"
#include "fixtures/library_fixture.h"
#include "interposers/syscall_faults.h"
#include "zelrtp_client.h"

namespace {

class FaultTest : public LibraryTest {};

TEST_F(FaultTest, DescriptorsThatAreNotClientSocketsNeverCrash) {
  struct Case {
    const char *name;
    std::function<int()> open;
    int32_t framed;  // result for a 3-byte payload (an 8-byte frame)
    int32_t raw;     // result for 3 raw bytes
  };
  std::vector<int> opened;
  auto keep = [&](int fd) {
    opened.push_back(fd);
    return fd;
  };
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
         keep(fds[0]);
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
  for (int fd : opened) close(fd);
}

// Fills a non-blocking socket until it takes nothing more.
size_t fillUntilFull(int fd) {
  static const uint8_t filler[4096] = {};
  size_t total = 0;
  ssize_t n;
  while ((n = send(fd, filler, sizeof filler, MSG_DONTWAIT)) > 0) total += static_cast<size_t>(n);
  return total;
}

TEST_F(FaultTest, AFullNonBlockingSocketRefusesTheWholeFrame) {
  SocketPair client;
  fcntl(client.library, F_SETFL, O_NONBLOCK);
  noxRegisterSendingSocket(client.library);
  const size_t filled = fillUntilFull(client.library);
  ASSERT_GT(filled, 0u);

  EXPECT_EQ(zelRTPIPCMessageToApp(1, 0x0A0B, "xyz", 3), -1);
  EXPECT_EQ(logTexts().back(), "zelRTPIPCMessageToApp messageID : 2571 Written -1 data to client");
  Bytes arrived = client.drainPeer();
  EXPECT_EQ(arrived.size(), filled);  // the filler alone: no piece of a frame
  EXPECT_EQ(zelRTPIPCMessageToApp(1, 0x0A0B, "xyz", 3), 8);
  EXPECT_EQ(client.drainPeer(), frameBytes(0x0A0B, {'x', 'y', 'z'}));
}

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
  void readAll(int fd, size_t bite, std::chrono::microseconds pause = {}) {
    uint8_t buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, bite < sizeof buf ? bite : sizeof buf)) > 0) {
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
// `wanted` of them short (each cut shows as a second send call) or a minute
// has passed. A frame that found no room at all (-1, nothing written) is sent
// again once the socket has room.
struct CutRun {
  int cuts = 0;
  int frames = 0;
};

CutRun sendUntilFramesAreCut(int fd, int wanted) {
  using namespace syscall_faults;
  CutRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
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

TEST_F(FaultTest, AFrameCutShortByAFullBufferIsFinishedOnceTheReaderDrains) {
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

TEST_F(FaultTest, ABlockingSendInterruptedBySignalsStillDeliversWholeFrames) {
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

// What sending into a peer that does not read ends in.
struct StalledSend {
  int32_t result = 0;
  int error = 0;
  std::chrono::duration<double> took{};
  int framesWhole = 0;
};

// Sends numbered frames until one of them makes the library wait for room
// (the kernel took only part of it), or, with `untilCut`, until one is cut
// short for good. A frame that found no room at all was never started:
// `makeRoom` lets some bytes out and it goes again.
StalledSend sendUntilAFrameWaits(bool untilCut, const std::function<void()> &makeRoom) {
  using namespace syscall_faults;
  StalledSend s;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    script(kPoll, {});
    const auto start = std::chrono::steady_clock::now();
    s.result = sendNumberedFrame(static_cast<uint16_t>(s.framesWhole));
    s.error = errno;
    s.took = std::chrono::steady_clock::now() - start;
    const bool waited = calls(kPoll) > 0;
    if (waited && !untilCut) return s;
    if (s.result == kWholeFrame) {
      ++s.framesWhole;
      continue;
    }
    if (s.result != -1) {
      EXPECT_TRUE(waited) << "frame " << s.framesWhole << " cut without a wait";
      return s;
    }
    makeRoom();
  }
  ADD_FAILURE() << "no frame made the library wait in a minute";
  return s;
}

// After a frame was cut for good: the mutex is free, and the next frame to the
// same full socket is refused at once, without a wait.
void expectTheNextFrameRefusedAtOnce() {
  using namespace syscall_faults;
  ASSERT_EQ(pthread_mutex_trylock(&rtp_socket_write_mutex), 0) << "the mutex was left held";
  pthread_mutex_unlock(&rtp_socket_write_mutex);
  script(kSend, {});
  script(kPoll, {});
  EXPECT_EQ(sendNumberedFrame(0xBEEF), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(calls(kSend), 1);
  EXPECT_EQ(calls(kPoll), 0);
}

// A stalled reader costs the call the library's one second of waiting (the
// clock is read in whole milliseconds, so a hair less may show), and a busy
// machine may add some: three times the bound is past any of that.
constexpr std::chrono::milliseconds kTheBound{999};
constexpr std::chrono::seconds kWellPastTheBound{3};

TEST_F(FaultTest, AReaderThatStopsForGoodCutsTheFrameAfterABoundedWait) {
  LoopbackTcp tcp(4096, 500);  // frames span several segments
  fcntl(tcp.library, F_SETFL, O_NONBLOCK);
  noxRegisterSendingSocket(tcp.library);
  const StalledSend s = sendUntilAFrameWaits(true, [&] {
    drainNow(tcp.peer);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_GE(s.result, 1) << "after " << s.framesWhole << " whole frames";
  EXPECT_LT(s.result, kWholeFrame);
  EXPECT_EQ(s.error, EAGAIN);
  EXPECT_GE(s.took, kTheBound);
  EXPECT_LT(s.took, kWellPastTheBound);
  EXPECT_EQ(logTexts().back(),
            "zelRTPIPCMessageToApp messageID : " + std::to_string(s.framesWhole) + " Written " +
                std::to_string(s.result) + " data to client");
  expectTheNextFrameRefusedAtOnce();
}

TEST_F(FaultTest, AReaderThatResumesWithinTheBoundGetsTheFrameWhole) {
  LoopbackTcp tcp(4096, 500);
  fcntl(tcp.library, F_SETFL, O_NONBLOCK);
  noxRegisterSendingSocket(tcp.library);
  NumberedFrameReader reader;  // fed by this thread until the reader takes over
  const int waitsBefore = syscall_faults::waitsStarted();
  std::thread readThread([&] {
    // Starts reading once the library waits for room in the middle of a frame.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (syscall_faults::waitsStarted() == waitsBefore &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    reader.readAll(tcp.peer, 4096);
  });
  const StalledSend s = sendUntilAFrameWaits(false, [&] {
    reader.feed(drainNow(tcp.peer));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  shutdown(tcp.library, SHUT_WR);
  readThread.join();
  EXPECT_EQ(s.result, kWholeFrame);
  reader.expectFrames(static_cast<size_t>(s.framesWhole) + 1);
}

TEST_F(FaultTest, ASendTimeoutTheHostSetIsKeptAndTheFrameCutAfterTheBound) {
  LoopbackTcp tcp(4096, 500);
  const struct timeval sendTimeout = {0, 100 * 1000};
  setsockopt(tcp.library, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
  noxRegisterSendingSocket(tcp.library);
  const StalledSend s = sendUntilAFrameWaits(true, [&] { drainNow(tcp.peer); });
  EXPECT_GE(s.result, 1) << "after " << s.framesWhole << " whole frames";
  EXPECT_LT(s.result, kWholeFrame);
  EXPECT_EQ(s.error, EAGAIN);
  EXPECT_GE(s.took, kTheBound);
  EXPECT_LT(s.took, kWellPastTheBound);
  expectTheNextFrameRefusedAtOnce();
}

}  // namespace
