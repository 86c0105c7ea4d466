// Faults from outside: descriptors that are not client sockets, sockets that
// are full, and sends interrupted by signals. Each has one exact outcome, and
// none may crash the host or leave a broken frame on a stream.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "frame_decoder.h"
#include "support/library_fixture.h"
#include "support/send_faults.h"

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
         int fds[2];
         pipe(fds);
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
  EXPECT_EQ(client.drainPeer(), (Bytes{0x02, 0x0B, 0x0A, 0x03, 0x00, 'x', 'y', 'z'}));
}

// Sends numbered frames through `tcp` while a reader drains slowly, until the
// kernel has cut some of them short (each cut shows as an extra send call) or
// `limit` frames went. Returns the number of frames cut short and checks that
// the reader decoded every frame whole, in order.
struct SlowReaderRun {
  int cuts = 0;
  int frames = 0;
};

SlowReaderRun sendThroughSlowReader(LoopbackTcp &tcp, int limit) {
  noxRegisterSendingSocket(tcp.library);
  std::vector<uint16_t> decodedIds;
  std::string decodeError;
  std::thread reader([&] {
    zfd_decoder d;
    zfd_init(&d);
    uint8_t buf[512];  // small bites: the reader lags the sender
    ssize_t n;
    while ((n = read(tcp.peer, buf, sizeof buf)) > 0) {
      zfd_feed(
          &d, buf, static_cast<size_t>(n),
          [](void *ctx, const zfd_frame *f) {
            bool whole = f->length == 1995;
            for (uint16_t i = 0; i < f->length; ++i)
              whole = whole && f->payload[i] == static_cast<uint8_t>(f->message_id + i);
            static_cast<std::vector<uint16_t> *>(ctx)->push_back(whole ? f->message_id : 0xFFFF);
          },
          &decodedIds);
    }
    decodeError = zfd_error(&d);
  });

  SlowReaderRun run;
  uint8_t payload[1995];
  bool broken = false;
  for (uint16_t id = 0; !broken && id < limit && (run.cuts < 5 || id < 100); ++id) {
    for (int i = 0; i < 1995; ++i) payload[i] = static_cast<uint8_t>(id + i);
    for (;;) {
      send_faults::script({});
      const int32_t sent = zelRTPIPCMessageToApp(1, id, payload, sizeof payload);
      if (send_faults::calls() > 1 && sent == 2000) ++run.cuts;
      if (sent == 2000) break;
      EXPECT_EQ(sent, -1) << "frame " << id << " left half-written";
      if (sent != -1) {
        broken = true;  // the stream is lost from here; only the reader's checks remain
        break;
      }
      pollfd writable = {tcp.library, POLLOUT, 0};  // nothing went out: wait, send it again
      poll(&writable, 1, 100);
    }
    if (!broken) ++run.frames;
  }
  shutdown(tcp.library, SHUT_WR);
  reader.join();
  EXPECT_EQ(decodeError, "");
  EXPECT_EQ(static_cast<int>(decodedIds.size()), run.frames);
  for (size_t i = 0; i < decodedIds.size(); ++i) {
    EXPECT_EQ(decodedIds[i], i) << "frame " << i << " arrived broken or out of order";
    if (decodedIds[i] != i) break;
  }
  return run;
}

TEST_F(FaultTest, AFrameCutShortByAFullBufferIsFinishedOnceTheReaderDrains) {
  LoopbackTcp tcp(4096);
  fcntl(tcp.library, F_SETFL, O_NONBLOCK);
  const SlowReaderRun run = sendThroughSlowReader(tcp, 20000);
  EXPECT_GT(run.cuts, 0) << "the kernel never cut a frame short in " << run.frames << " frames";

  recording_logger::clear();
}

std::atomic<int> interruptions{0};
void countInterruption(int) {
  ++interruptions;
}

TEST_F(FaultTest, ABlockingSendInterruptedBySignalsStillDeliversWholeFrames) {
  SignalHandler onSignal(SIGUSR1, countInterruption, 0);  // no SA_RESTART: calls return early
  interruptions = 0;

  LoopbackTcp tcp(4096);
  std::atomic<bool> sending{true};
  const pthread_t sender = pthread_self();
  std::thread signaller([&] {
    while (sending) {
      pthread_kill(sender, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  const SlowReaderRun run = sendThroughSlowReader(tcp, 20000);
  sending = false;
  signaller.join();
  EXPECT_GT(interruptions.load(), 0);
  EXPECT_GT(run.cuts, 0) << "no frame was cut short in " << run.frames << " frames";

  recording_logger::clear();
}

}  // namespace
