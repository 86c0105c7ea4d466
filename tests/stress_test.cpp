// SPDX-License-Identifier: Apache-2.0
// Many threads on one client socket: framed senders racing each other, and raw
// senders holding the exported socket mutex around their writes as the host
// contract allows. A reader decodes the stream and checks that every frame and
// every raw block arrived whole, in each sender's order, with none lost.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "zelrtp_client.h"
#include "fixtures/library_state.h"
#include "support/real_time.h"
#include "support/sockets.h"

namespace {

constexpr int kFramedSenders = 16;
constexpr int kRawSenders = 4;
constexpr uint16_t kRawIdBase = 0x8000;

// The build sets the count, smaller where threads run slowly (ThreadSanitizer).
constexpr int kMessagesPerSender = ZELRTP_STRESS_MESSAGES;

// Sender `who`'s message number `seq` is fully determined by the two, so the
// reader can tell exactly what must come next from each sender.
uint16_t lengthOf(int who, uint32_t seq) {
  return static_cast<uint16_t>((seq * 7919u + who * 131u) % 1996u);
}

void fillPayload(uint8_t *out, int who, uint32_t seq, uint16_t length) {
  for (uint16_t i = 0; i < length; ++i)
    out[i] = i < 4 ? static_cast<uint8_t>(seq >> (8 * i))
                   : static_cast<uint8_t>(seq * 31u + who * 7u + i);
}

struct Reader {
  zelrtp_client_decoder decoder;
  std::vector<uint32_t> next;  // next expected seq per sender
  long frames = 0;
  long mismatches = 0;
  uint8_t scratch[ZELRTP_CLIENT_MAX_PAYLOAD];

  Reader() : next(kFramedSenders + kRawSenders, 0) { zelrtp_client_decoder_init(&decoder); }

  static void onFrame(void *ctx, const zelrtp_client_frame *f) {
    auto *r = static_cast<Reader *>(ctx);
    ++r->frames;
    const int who =
        f->message_id >= kRawIdBase ? kFramedSenders + (f->message_id - kRawIdBase) : f->message_id;
    if (who < 0 || who >= kFramedSenders + kRawSenders) {
      ++r->mismatches;
      return;
    }
    const uint32_t seq = r->next[who]++;
    const uint16_t length = lengthOf(who, seq);
    fillPayload(r->scratch, who, seq, length);
    if (f->length != length || memcmp(f->payload, r->scratch, length) != 0) ++r->mismatches;
  }
};

// What the test waits for comes steadily: a sender's next message goes out, the
// reader's next bytes arrive. Past this long without any of it the run fails
// (a refusal the senders spin on, a lock never released, a decoder that never
// returns) instead of waiting for CTest's limit.
const auto kStall = scaledLimit(std::chrono::seconds(10));

using Clock = std::chrono::steady_clock;

// Whether a sender waiting for room should give up: only once nobody has sent
// a message or read a byte for kStall. One sender may wait its turn behind the
// others for long (the mutex is not fair, and under emulation less so), which
// is no fault of the library's.
class Stall {
 public:
  explicit Stall(const std::atomic<long> &progress)
      : progress_(progress), seen_(progress.load()), since_(Clock::now()) {}
  bool over() {
    const long now = progress_.load();
    if (now != seen_) {
      seen_ = now;
      since_ = Clock::now();
      return false;
    }
    return Clock::now() - since_ >= kStall;
  }

 private:
  const std::atomic<long> &progress_;
  long seen_;
  Clock::time_point since_;
};

// Runs every sender against `library` while one thread reads `peer`. On a
// non-blocking socket a framed send may find no room at all (-1, nothing
// written) and a raw write may be short; senders then retry or finish the block
// themselves, still under the mutex, as a host would, giving up only when
// nothing has moved for kStall.
void runStress(int library, int peer, int messages, size_t readSize) {
  resetLibraryGlobals();
  noxRegisterSendingSocket(library);

  Reader reader;
  std::atomic<long> progress{0};  // messages sent and reads done, by anyone
  std::atomic<int> finished{0};   // threads that have returned
  std::thread readThread([&] {
    uint8_t buf[1 << 16];
    const size_t want = readSize < sizeof buf ? readSize : sizeof buf;
    ssize_t n;
    // Past a malformed frame it keeps draining, so that no sender blocks forever.
    while ((n = read(peer, buf, want)) > 0) {
      zelrtp_client_feed(&reader.decoder, buf, static_cast<size_t>(n), Reader::onFrame, &reader);
      ++progress;
    }
    ++finished;
  });

  std::atomic<long> badResults{0};
  std::atomic<long> stalled{0};
  std::vector<std::thread> senders;
  for (int who = 0; who < kFramedSenders; ++who) {
    senders.emplace_back([&, who] {
      uint8_t payload[ZELRTP_CLIENT_MAX_PAYLOAD];
      for (int seq = 0; seq < messages; ++seq) {
        const uint16_t length = lengthOf(who, seq);
        fillPayload(payload, who, seq, length);
        int32_t sent;
        // No room yet (EAGAIN): nothing went out, so wait for room and send it
        // again. Any other failure is a fault, not something to spin on.
        Stall stall(progress);
        while ((sent = zelRTPIPCMessageToApp(1, static_cast<uint16_t>(who), payload, length)) ==
                   -1 &&
               errno == EAGAIN && !stall.over()) {
          pollfd writable = {library, POLLOUT, 0};
          poll(&writable, 1, 10);
        }
        if (sent == -1 && errno == EAGAIN) {
          ++stalled;
          break;
        }
        if (sent != length + 5) ++badResults;
        ++progress;
      }
      ++finished;
    });
  }
  for (int r = 0; r < kRawSenders; ++r) {
    senders.emplace_back([&, r] {
      const int who = kFramedSenders + r;
      const uint16_t id = static_cast<uint16_t>(kRawIdBase + r);
      uint8_t block[ZELRTP_CLIENT_HEADER_SIZE + ZELRTP_CLIENT_MAX_PAYLOAD];
      for (int seq = 0; seq < messages && stalled == 0; ++seq) {
        // A raw block laid out like a frame, so that the reader can check it.
        const uint16_t length = lengthOf(who, seq);
        if (zelrtp_client_encode_header(block, id, length) != 0) {
          ++badResults;
          break;
        }
        fillPayload(block + ZELRTP_CLIENT_HEADER_SIZE, who, seq, length);
        const uint32_t total = ZELRTP_CLIENT_HEADER_SIZE + length;
        uint32_t done = 0;
        Stall stall(progress);
        pthread_mutex_lock(&rtp_socket_write_mutex);
        while (done < total) {
          const int32_t sent = zelRTPIPCDataToApp(1, block + done, total - done);
          if (sent > 0) {
            done += static_cast<uint32_t>(sent);
          } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            ++badResults;
            break;
          } else if (stall.over()) {
            ++stalled;
            break;
          } else {  // no room: wait for the reader rather than spin against it
            pollfd writable = {library, POLLOUT, 0};
            poll(&writable, 1, 10);
          }
        }
        pthread_mutex_unlock(&rtp_socket_write_mutex);
        if (done == total) ++progress;
      }
      ++finished;
    });
  }

  // Joins each thread once it has returned; a thread that is stuck where the
  // test cannot reach it (in the library, or the decoder) ends the run, since
  // it holds this frame's locals.
  const int threads = static_cast<int>(senders.size());
  auto awaitThreads = [&](int count, const char *what) {
    long seen = progress.load();
    Clock::time_point lastProgress = Clock::now();
    while (finished.load() < count) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (progress.load() != seen) {
        seen = progress.load();
        lastProgress = Clock::now();
      } else if (Clock::now() - lastProgress > kStall) {
        fprintf(stderr,
                "StressTest: no message sent and no byte read for %lld s, %d of %d %s still "
                "running (stuck in the library or the decoder)\n",
                static_cast<long long>(kStall.count()), count - finished.load(), count, what);
        fflush(stderr);
        _exit(1);
      }
    }
  };
  awaitThreads(threads, "senders");
  for (std::thread &t : senders) t.join();
  shutdown(library, SHUT_WR);
  awaitThreads(threads + 1, "readers");
  readThread.join();

  EXPECT_EQ(stalled.load(), 0) << "no message went out and no byte was read for " << kStall.count()
                               << " s";
  EXPECT_EQ(badResults.load(), 0);
  EXPECT_STREQ(zelrtp_client_error(&reader.decoder), "");
  EXPECT_EQ(zelrtp_client_pending(&reader.decoder), 0u);
  EXPECT_EQ(reader.mismatches, 0);
  EXPECT_EQ(reader.frames, static_cast<long>(kFramedSenders + kRawSenders) * messages);
  for (int who = 0; who < kFramedSenders + kRawSenders; ++who)
    EXPECT_EQ(reader.next[who], static_cast<uint32_t>(messages)) << "sender " << who;
  resetLibraryGlobals();
}

TEST(StressTest, UnixStreamSocketCarriesEveryMessageWholeAndInOrder) {
  SocketPair client;
  runStress(client.library, client.peer, kMessagesPerSender, 1 << 16);
}

// A full non-blocking socket refuses whole frames (-1, nothing written) that
// their senders then retry; raw senders finish short writes under the mutex.
TEST(StressTest, NonBlockingTcpThatIsOftenFullLosesNothing) {
  LoopbackTcp tcp(4096);
  ASSERT_GE(tcp.library, 0);
  fcntl(tcp.library, F_SETFL, fcntl(tcp.library, F_GETFL) | O_NONBLOCK);
  // A reader taking small bites keeps the buffer nearly full, where sends split.
  runStress(tcp.library, tcp.peer, kMessagesPerSender / 10, 512);
}

}  // namespace
