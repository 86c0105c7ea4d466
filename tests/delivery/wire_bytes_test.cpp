// SPDX-License-Identifier: Apache-2.0
// What a framed or raw send puts on the wire when it succeeds: every reference
// frame byte for byte, the largest in one write, raw bytes exactly as given,
// the routing selector's choice of socket, and the log entry of each.
#include <string.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/library_fixture.h"
#include "interposers/syscall_faults.h"
#include "support/real_time.h"
#include "support/reference_frames.h"

namespace {

// Each test sends through the library, then reads the far end of a socket pair and compares the
// return value, the bytes received and usually the log text. Sends arrive at the fixture's client
// socket unless a test registers another one or the routing selector picks a session's socket. A
// framed send returns the payload length plus 5, a raw send just the length it was given. Loops
// clear the log before each send, so a pass sees only its own entry.
class WireBytesTest : public ClientSocketTest {};

TEST_F(WireBytesTest, EveryReferenceFrameGoesOutByteForByte) {
  for (const ReferenceFrame &r : referenceFrames()) {
    recording_logger::clear();
    // An empty payload is passed as null: it must never be read.
    const uint8_t *payload = r.payload.empty() ? nullptr : r.payload.data();
    EXPECT_EQ(
        zelRTPIPCMessageToApp(1, r.messageId, payload, static_cast<uint16_t>(r.payload.size())),
        static_cast<int32_t>(r.frame.size()))
        << r.where;
    EXPECT_EQ(client.drainPeer(), r.frame) << r.where;
    const std::vector<LogEntry> log = recording_logger::entries();
    // An assertion that stops the test, because the lines below index log[0], which an empty log
    // does not have.
    ASSERT_EQ(log.size(), 1u) << r.where;
    EXPECT_EQ(log[0].module, 4);
    EXPECT_EQ(log[0].event, 6052);
    EXPECT_EQ(log[0].file, "src/delivery/message_send.cpp");
    EXPECT_EQ(log[0].text, "zelRTPIPCMessageToApp messageID : " + std::to_string(r.messageId) +
                               " Written " + std::to_string(r.frame.size()) + " data to client")
        << r.where;
  }
}

TEST_F(WireBytesTest, LargestPayloadGoesOutAsOneWriteOf2000Bytes) {
  // A datagram-preserving pair shows how many writes there were.
  SocketPair packets(SOCK_SEQPACKET);
  // Takes the place of the fixture's client socket, whose byte stream would merge several writes
  // into one run of bytes.
  noxRegisterSendingSocket(packets.library);
  // Held in a named vector because largest is an iterator into it and is used to the end of the
  // test.
  const std::vector<ReferenceFrame> frames = referenceFrames();
  const auto largest = std::find_if(frames.begin(), frames.end(), [](const ReferenceFrame &r) {
    return r.payload.size() == 1995;
  });
  ASSERT_NE(largest, frames.end()) << "no 1995-byte payload among the reference frames";
  syscall_faults::script(syscall_faults::kSend, {});
  EXPECT_EQ(zelRTPIPCMessageToApp(1, largest->messageId, largest->payload.data(), 1995), 2000);
  EXPECT_EQ(syscall_faults::calls(syscall_faults::kSend), 1);

  uint8_t record[4096];
  // One recv returns one record here, so a frame split over two writes would give fewer than 2000.
  // The 4096-byte buffer leaves room for an overlong record to show its real size.
  ASSERT_EQ(recv(packets.peer, record, sizeof record, MSG_DONTWAIT), 2000);
  EXPECT_EQ(Bytes(record, record + 2000), largest->frame) << largest->where;
  EXPECT_EQ(recv(packets.peer, record, sizeof record, MSG_DONTWAIT), -1);  // nothing else
}

TEST_F(WireBytesTest, RoutingSelectorReadsOnlyTheFirstByte) {
  SocketPair session;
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
    // Wipes the previous selector, since the copy below writes only as many bytes as the new one
    // has; the empty case copies none and relies on this.
    memset(sessionidEnable, 0, sizeof sessionidEnable);
    memcpy(sessionidEnable, c.selector.data(), c.selector.size());  // no NUL when 92 long
    recording_logger::clear();
    const uint8_t byte = 0x42;
    // One payload byte plus 5 bytes of framing gives 6, whichever socket is chosen.
    EXPECT_EQ(zelRTPIPCMessageToApp(7, 3, &byte, 1), 6) << '"' << c.selector << '"';
    // Both sockets are drained on every pass, so a frame sent to the wrong one, or to both, fails
    // here.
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

TEST_F(WireBytesTest, RawBytesGoOutAsGivenOnEitherRouting) {
  SocketPair session;
  // The id matches the first argument of the sends below; the session's socket is used only once
  // routing is switched on.
  zelRTPAddSession(3, session.library);
  const uint8_t data[] = {0x02, 0x00, 0xFF};  // looks like a frame; still no header added
  recording_logger::clear();

  EXPECT_EQ(zelRTPIPCDataToApp(3, data, 3), 3);
  EXPECT_EQ(client.drainPeer(), (Bytes{0x02, 0x00, 0xFF}));
  setRouting("1");
  EXPECT_EQ(zelRTPIPCDataToApp(3, data, 3), 3);
  EXPECT_EQ(session.drainPeer(), (Bytes{0x02, 0x00, 0xFF}));
  // The log was cleared once before both sends, so it holds their two entries in order.
  EXPECT_EQ(logTexts(), (std::vector<std::string>{
                            "zelRTPIPCDataToApp Written 3 data to client",
                            "zelRTPIPCDataToApp sessionidEnabled Written 3 data to client"}));
  EXPECT_EQ(recording_logger::entries()[0].file, "src/delivery/data_send.cpp");
}

TEST_F(WireBytesTest, RawZeroLengthIsStillOneWriteAndLogged) {
  syscall_faults::script(syscall_faults::kSend, {});
  // Zero is the success result here, not an error: no bytes to move, yet the write is still made.
  EXPECT_EQ(zelRTPIPCDataToApp(1, nullptr, 0), 0);
  EXPECT_EQ(syscall_faults::calls(syscall_faults::kSend), 1);
  EXPECT_EQ(logTexts(), std::vector<std::string>{"zelRTPIPCDataToApp Written 0 data to client"});
}

TEST_F(WireBytesTest, RawSixtyFourKibibytesAndMoreGoOutWhole) {
  Bytes data(70000);
  // The pattern repeats only every 251 bytes, so a lost, repeated or swapped chunk shows up unless
  // it happens to line up with that period.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 % 251);
  Bytes received;
  // Reads while the send is in progress, because 70000 bytes may not fit in the socket's buffer
  // and the send could then wait for space.
  std::thread reader([&] {  // what it must see, or a deadline that fails the test
    received = readFor(client.peer, data.size(), scaledLimit(std::chrono::seconds(10)));
  });
  const int32_t written = zelRTPIPCDataToApp(1, data.data(), static_cast<uint32_t>(data.size()));
  // Must come before received is looked at, as the reader thread writes to it until it ends.
  reader.join();
  EXPECT_EQ(written, 70000);
  EXPECT_EQ(received, data);
  EXPECT_TRUE(client.drainPeer().empty());
}

}  // namespace
