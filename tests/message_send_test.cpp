// The framed send: frame bytes, limits, routing, no-socket paths, log texts,
// and the guarantees that keep a stream intact and the host alive.
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/frame_bytes.h"
#include "fixtures/library_fixture.h"
#include "support/reference_frames.h"
#include "interposers/syscall_faults.h"

namespace {

// Drives zelRTPIPCMessageToApp and compares its result, the bytes that reach the peer and the
// texts the recording logger kept. Frames are read back through the fixture's client pair unless a
// test registers a descriptor of its own. Tests of partial or failed writes script send, write and
// poll on this thread, so the outcome does not hang on kernel buffer sizes or real time. Loops
// that compare log texts clear the log each round, so that one case's entry cannot pass for
// another's.
class MessageSendTest : public ClientSocketTest {};

TEST_F(MessageSendTest, EveryReferenceFrameGoesOutByteForByte) {
  for (const ReferenceFrame &r : referenceFrames()) {
    recording_logger::clear();
    // An empty payload is passed as null: it must never be read.
    const uint8_t *payload = r.payload.empty() ? nullptr : r.payload.data();
    // The result counts the header as well as the payload, so even an empty payload returns more
    // than 0.
    EXPECT_EQ(
        zelRTPIPCMessageToApp(1, r.messageId, payload, static_cast<uint16_t>(r.payload.size())),
        static_cast<int32_t>(r.frame.size()))
        << r.where;
    EXPECT_EQ(client.drainPeer(), r.frame) << r.where;
    const std::vector<LogEntry> log = recording_logger::entries();
    // Has to stop the test on failure, since log[0] is read next.
    ASSERT_EQ(log.size(), 1u) << r.where;
    EXPECT_EQ(log[0].module, 4);
    EXPECT_EQ(log[0].event, 6052);
    EXPECT_EQ(log[0].file, "src/delivery/message_send.cpp");
    EXPECT_EQ(log[0].text, "zelRTPIPCMessageToApp messageID : " + std::to_string(r.messageId) +
                               " Written " + std::to_string(r.frame.size()) + " data to client")
        << r.where;
  }
}

TEST_F(MessageSendTest, LargestPayloadGoesOutAsOneWriteOf2000Bytes) {
  // A datagram-preserving pair shows how many writes there were.
  SocketPair packets(SOCK_SEQPACKET);
  // Takes the place of the fixture's socket as the default route for this test.
  noxRegisterSendingSocket(packets.library);
  const std::vector<ReferenceFrame> frames = referenceFrames();
  const auto largest = std::find_if(frames.begin(), frames.end(), [](const ReferenceFrame &r) {
    return r.payload.size() == 1995;
  });
  ASSERT_NE(largest, frames.end()) << "no 1995-byte payload among the reference frames";
  // An empty script changes no send; it only starts this thread's count again at 0.
  syscall_faults::script(syscall_faults::kSend, {});
  EXPECT_EQ(zelRTPIPCMessageToApp(1, largest->messageId, largest->payload.data(), 1995), 2000);
  EXPECT_EQ(syscall_faults::calls(syscall_faults::kSend), 1);

  uint8_t record[4096];
  // The buffer is larger than a frame, so a record that is too long shows its real size instead of
  // being cut to 2000. Without MSG_DONTWAIT a missing record would hang the test.
  ASSERT_EQ(recv(packets.peer, record, sizeof record, MSG_DONTWAIT), 2000);
  EXPECT_EQ(Bytes(record, record + 2000), largest->frame) << largest->where;
  EXPECT_EQ(recv(packets.peer, record, sizeof record, MSG_DONTWAIT), -1);  // nothing else
}

TEST_F(MessageSendTest, RefusesWhatDoesNotFitOrIsMissing) {
  const Bytes big(65535, 0x5A);  // really that long, so only the check stops an overrun
  struct Case {
    const void *payload;
    uint16_t length;
    const char *text;
  };
  // 1996 is the first length past the limit and 65535 the largest a uint16_t holds. The null cases
  // use lengths that are within the limit, so only the null check can refuse them.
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

TEST_F(MessageSendTest, RoutingSelectorReadsOnlyTheFirstByte) {
  SocketPair session;
  // Session 7 gets a pair of its own, so the peer that receives the bytes tells which route was
  // taken.
  zelRTPAddSession(7, session.library);
  struct Case {
    std::string selector;
    bool perSession;
  };
  const Case cases[] = {
      {"", false},
      {"0", false},
      {"true", false},
      {" 1", false},
      {"1", true},
      {"10", true},
      {"1 and more text", true},
      {std::string(92, '1'), true},
      {std::string(92, 'x'), false},
  };
  for (const Case &c : cases) {
    // An empty selector copies nothing below, so without this its first byte would be the one left
    // by the case before.
    memset(sessionidEnable, 0, sizeof sessionidEnable);
    memcpy(sessionidEnable, c.selector.data(), c.selector.size());  // no NUL when 92 long
    recording_logger::clear();
    const uint8_t byte = 0x42;
    // Five header bytes and one of payload make 6 on either route, so the result alone cannot tell
    // them apart; the two drains do.
    EXPECT_EQ(zelRTPIPCMessageToApp(7, 3, &byte, 1), 6) << '"' << c.selector << '"';
    EXPECT_EQ(session.drainPeer().size(), c.perSession ? 6u : 0u) << c.selector;
    EXPECT_EQ(client.drainPeer().size(), c.perSession ? 0u : 6u) << c.selector;
    EXPECT_EQ(logTexts(),
              std::vector<std::string>{
                  c.perSession ? "zelRTPIPCMessageToApp sessionidEnable with messageID 3 Written 6 "
                                 "data to client"
                               : "zelRTPIPCMessageToApp messageID : 3 Written 6 data to client"})
        << c.selector;
  }
}

TEST_F(MessageSendTest, NoSocketWritesNothingOnEitherRouting) {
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
    // Session 7 may still hold the socket the previous case stored, which would spoil the cases
    // that want none.
    resetLibrary();
    setRouting(c.selector);
    // Asks whether a value is present, not whether it is nonzero, so the case with socket 0 does
    // register it.
    if (c.registered) zelRTPAddSession(7, *c.registered);
    zelRTPAddSession(8, client.library);  // another session's socket is never used
    // Under per-session routing the default is a working socket, so a wrong fallback to it would
    // show up as bytes at the client's peer.
    defaultClientHandle = c.selector[0] == '1' ? client.library : c.fallback;
    recording_logger::clear();
    EXPECT_EQ(zelRTPIPCMessageToApp(7, 9, &byte, 1), -1) << c.text;
    EXPECT_TRUE(client.drainPeer().empty()) << c.text;
    EXPECT_EQ(logTexts(), std::vector<std::string>{c.text});
  }
}

TEST_F(MessageSendTest, EveryEntryIsLoggedWithTheSocketMutexHeld) {
  // On only around the three sends, whose entries cover a frame sent, a refused payload and a
  // missing socket.
  recording_logger::probeSocketMutex(true);
  const uint8_t byte = 0;
  zelRTPIPCMessageToApp(1, 1, &byte, 1);    // sent
  zelRTPIPCMessageToApp(1, 1, nullptr, 4);  // refused
  defaultClientHandle = 0;
  zelRTPIPCMessageToApp(1, 1, &byte, 1);  // no socket
  recording_logger::probeSocketMutex(false);
  const std::vector<LogEntry> log = recording_logger::entries();
  ASSERT_EQ(log.size(), 3u);
  for (const LogEntry &e : log) EXPECT_TRUE(e.socketMutexHeld) << e.text;
  // And it was released: a second lock from this thread would deadlock otherwise.
  EXPECT_EQ(pthread_mutex_trylock(&rtp_socket_write_mutex), 0);
  // Gives back what the trylock took; otherwise the next send would block on it.
  pthread_mutex_unlock(&rtp_socket_write_mutex);
}

TEST_F(MessageSendTest, ClosedPeerReturnsMinusOneAndTheProcessLives) {
  // The default action of SIGPIPE ends the process, so reaching the checks below already shows
  // that none was delivered.
  SignalHandler sigpipe(SIGPIPE, SIG_DFL);
  client.closePeer();
  const uint8_t byte = 7;
  EXPECT_EQ(zelRTPIPCMessageToApp(1, 5, &byte, 1), -1);
  EXPECT_EQ(logTexts(), std::vector<std::string>{
                            "zelRTPIPCMessageToApp messageID : 5 Written -1 data to client"});
}

TEST_F(MessageSendTest, PipesAreWrittenAndAGoneReaderDoesNotKill) {
  SignalHandler sigpipe(SIGPIPE, SIG_DFL);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // send(2) fails on a pipe with ENOTSOCK, so the frame can only arrive here through another call
  // such as write(2).
  noxRegisterSendingSocket(fds[1]);
  const uint8_t payload[] = {0xAA, 0xBB, 0xCC};
  EXPECT_EQ(zelRTPIPCMessageToApp(1, 0x1234, payload, 3), 8);
  uint8_t got[16];
  ASSERT_EQ(read(fds[0], got, sizeof got), 8);
  EXPECT_EQ(Bytes(got, got + 8), frameBytes(0x1234, {0xAA, 0xBB, 0xCC}));

  close(fds[0]);
  // With the read end closed, a write raises SIGPIPE as well as failing with EPIPE. The default
  // handler set above would let it kill the test.
  EXPECT_EQ(zelRTPIPCMessageToApp(1, 0x1234, payload, 3), -1);
  sigset_t pending;
  // A signal that was merely blocked during the write would still be pending here, and would
  // strike once unblocked.
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));  // no signal left behind either
  close(fds[1]);
}

// A 100-byte frame, message 0x10, and the bytes it must put on the wire.
struct HundredByteFrame {
  Bytes payload = Bytes(100);
  Bytes wire;
  HundredByteFrame() {
    // The values 0 to 99 are all different, so a byte lost, repeated or out of place changes the
    // comparison.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
    wire = frameBytes(0x10, payload);
  }
  int32_t send() const { return zelRTPIPCMessageToApp(1, 0x10, payload.data(), 100); }
};

TEST_F(MessageSendTest, AFrameToAPipeIsFinishedAcrossShortAndInterruptedWrites) {
  using namespace syscall_faults;
  const HundredByteFrame frame;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  noxRegisterSendingSocket(fds[1]);
  // Two bytes go out, then an interruption, then 40 more; the fourth write has no step and takes
  // the remaining 63, which makes 105.
  script(kWrite, {shortWrite(2), fail(EINTR), shortWrite(40)});
  EXPECT_EQ(frame.send(), 105);
  EXPECT_EQ(calls(kWrite), 4);
  uint8_t got[256];
  EXPECT_EQ(read(fds[0], got, sizeof got), 105);
  EXPECT_EQ(Bytes(got, got + 105), frame.wire);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(MessageSendTest, NothingWrittenLeavesTheStreamIntact) {
  using namespace syscall_faults;
  const uint8_t byte = 9;
  for (int error : {EAGAIN, EINTR, ENOBUFS}) {
    script(kSend, {fail(error)});
    // Cleared first, so the value checked below was set during this call. The recording logger
    // sets errno to EDOM after each entry, so the write's own error has to outlive the logging.
    errno = 0;
    EXPECT_EQ(zelRTPIPCMessageToApp(1, 1, &byte, 1), -1) << error;
    EXPECT_EQ(errno, error);
    // With no byte of the frame out, the reader is still at a frame boundary and the caller may
    // drop or resend the message.
    EXPECT_EQ(calls(kSend), 1) << "no retry before the first byte, errno " << error;
    EXPECT_EQ(calls(kPoll), 0) << "no wait before the first byte, errno " << error;
  }
  EXPECT_TRUE(client.drainPeer().empty());
}

// `head`, then `step` `times` more.
std::vector<syscall_faults::Step> followedBy(std::vector<syscall_faults::Step> head,
                                             syscall_faults::Step step, size_t times) {
  // One head step with 101 more gives 102 sends.
  head.insert(head.end(), times, step);
  return head;
}

// Once a frame's first byte is out, the rest follows across interruptions,
// short writes and waits, until the frame is whole or a real error or the end
// of the wait stops it; the call returns the bytes out and errno says why. The
// waits run on this thread's scripted clock: one second in all for the frame,
// and every poll asks for no more than is left of it.
TEST_F(MessageSendTest, AStartedFrameIsFinishedOrStopsWithTheBytesOutAndWhy) {
  using namespace syscall_faults;
  const HundredByteFrame frame;
  // Five header bytes and 100 of payload.
  constexpr int32_t kWhole = 105;
  struct Case {
    const char *name;
    // A frame that goes whole needs one send beyond these steps: it is unscripted and takes all
    // the bytes left.
    std::vector<Step> sends;
    // A poll with no step left goes to the kernel, which finds room in the emptied socket at once.
    // That is why one case lists a timeout of 1000 with 0 ms elapsed.
    std::vector<Step> polls;
    int32_t result;
    int error;                  // errno after a stopped frame; unread when it went whole
    std::vector<int> timeouts;  // of every poll made
    long long elapsedMs;        // on the scripted clock
  };
  // In the case with room three times, the polls ask for 1000, then 1000 - 400 = 600, then 200.
  // The third wait needs 400 and runs out at 1000 in all, with 3 + 10 + 10 = 23 bytes out. Lack of
  // buffers is waited out in pauses of 10 ms: 100 of them fill the second, and the 101st failed
  // send ends the frame. After a wait of 995 only 5 ms are left, so the pause is cut from 10 to 5.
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
    // Both scripts are set even when empty, since that also resets the call counts and the
    // timeouts seen in the case before.
    script(kSend, c.sends);
    script(kPoll, c.polls);
    // Starts the clock afresh, so each case has its full second and elapsedMs() counts from 0.
    startClock();
    EXPECT_EQ(frame.send(), c.result) << c.name;
    // After a whole frame errno carries no promise, so it is compared only for frames that
    // stopped.
    if (c.result != kWhole) {
      EXPECT_EQ(errno, c.error) << c.name << ": " << strerror(errno);
    }
    // Every scripted step was taken; a whole frame needed one more send.
    EXPECT_EQ(calls(kSend), static_cast<int>(c.sends.size()) + (c.result == kWhole ? 1 : 0))
        << c.name;
    EXPECT_EQ(pollTimeouts(), c.timeouts) << c.name;
    EXPECT_EQ(elapsedMs(), c.elapsedMs) << c.name;
    // What arrived must be exactly the first c.result bytes of the frame, with nothing skipped or
    // sent twice. Draining also empties the socket for the next case.
    EXPECT_EQ(client.drainPeer(), Bytes(frame.wire.begin(), frame.wire.begin() + c.result))
        << c.name;
    // The text gives message 0x10 in decimal, and a stopped frame is logged with the bytes that
    // went out, not with -1.
    EXPECT_EQ(logTexts(), std::vector<std::string>{"zelRTPIPCMessageToApp messageID : 16 Written " +
                                                   std::to_string(c.result) + " data to client"})
        << c.name;
  }
}

}  // namespace
