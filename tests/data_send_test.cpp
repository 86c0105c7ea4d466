// The raw data send: bytes unchanged, one write, no lock, its own log texts.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <string>
#include <thread>
#include <vector>

#include "fixtures/library_fixture.h"
#include "interposers/syscall_faults.h"

namespace {

class DataSendTest : public ClientSocketTest {};

TEST_F(DataSendTest, WritesTheBytesAsGivenOnEitherRouting) {
  SocketPair session;
  zelRTPAddSession(3, session.library);
  const uint8_t data[] = {0x02, 0x00, 0xFF};  // looks like a frame; still no header added
  recording_logger::clear();

  EXPECT_EQ(zelRTPIPCDataToApp(3, data, 3), 3);
  EXPECT_EQ(client.drainPeer(), (Bytes{0x02, 0x00, 0xFF}));
  // Until now session id 3 went to the default client although it has a socket of its own; with
  // "1" it goes to that socket.
  setRouting("1");
  EXPECT_EQ(zelRTPIPCDataToApp(3, data, 3), 3);
  EXPECT_EQ(session.drainPeer(), (Bytes{0x02, 0x00, 0xFF}));
  EXPECT_EQ(logTexts(), (std::vector<std::string>{
                            "zelRTPIPCDataToApp Written 3 data to client",
                            "zelRTPIPCDataToApp sessionidEnabled Written 3 data to client"}));
  EXPECT_EQ(recording_logger::entries()[0].file, "src/delivery/data_send.cpp");
}

TEST_F(DataSendTest, ZeroLengthIsStillOneWriteAndLogged) {
  // An empty script injects no fault and restarts the count that calls() reports.
  syscall_faults::script(syscall_faults::kSend, {});
  EXPECT_EQ(zelRTPIPCDataToApp(1, nullptr, 0), 0);
  EXPECT_EQ(syscall_faults::calls(syscall_faults::kSend), 1);
  EXPECT_EQ(logTexts(), std::vector<std::string>{"zelRTPIPCDataToApp Written 0 data to client"});
}

TEST_F(DataSendTest, NoSocketWritesNothing) {
  struct Case {
    const char *selector;
    int32_t fallback;
    const char *text;
  };
  const Case cases[] = {
      {"1", 0, "zelRTPIPCDataToApp socfd is null"},  // no entry for the session
      {"", 0, "zelRTPIPCDataToApp defaultClientHandle is null"},
      {"", -1, "zelRTPIPCDataToApp defaultClientHandle is null"},
  };
  for (const Case &c : cases) {
    setRouting(c.selector);
    // When routing by session, the default is a live socket, so a wrong fallback to it would leave
    // a byte for the final drain to find; session 4 is never added.
    defaultClientHandle = c.selector[0] == '1' ? client.library : c.fallback;
    recording_logger::clear();
    syscall_faults::script(syscall_faults::kSend, {});
    EXPECT_EQ(zelRTPIPCDataToApp(4, "x", 1), -1) << c.text;
    EXPECT_EQ(syscall_faults::calls(syscall_faults::kSend), 0) << c.text;
    EXPECT_EQ(logTexts(), std::vector<std::string>{c.text});
  }
  EXPECT_TRUE(client.drainPeer().empty());
}

TEST_F(DataSendTest, RegisteringNoSocketDetachesTheDefaultClient) {
  for (int32_t none : {0, -1}) {
    // Attached afresh each round, so that 0 and -1 are each shown to detach a live socket rather
    // than leave an empty default empty.
    noxRegisterSendingSocket(client.library);
    noxRegisterSendingSocket(none);
    EXPECT_EQ(zelRTPIPCMessageToApp(1, 2, "abc", 3), -1) << none;
    EXPECT_EQ(zelRTPIPCDataToApp(1, "abc", 3), -1) << none;
  }
  EXPECT_TRUE(client.drainPeer().empty());
}

TEST_F(DataSendTest, SixtyFourKibibytesAndMoreGoOutWhole) {
  // 70000 does not fit in 16 bits: a length cut to them would send only 4464 bytes.
  Bytes data(70000);
  // The pattern repeats every 251 bytes, which does not divide any power-of-two block size, so a
  // lost or swapped block shows up in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 % 251);
  Bytes received;
  // Draining has to run beside the send, since a blocking write larger than the socket buffer
  // waits until the peer reads.
  std::thread reader([&] {  // reads until the library's end is shut
    uint8_t chunk[16384];
    ssize_t n;
    while ((n = recv(client.peer, chunk, sizeof chunk, 0)) > 0)
      received.insert(received.end(), chunk, chunk + n);
  });
  const int32_t written = zelRTPIPCDataToApp(1, data.data(), static_cast<uint32_t>(data.size()));
  // Ends the reader's loop by making recv return 0; without it the join would wait forever, and
  // received may be read here only after the join.
  shutdown(client.library, SHUT_WR);
  reader.join();
  EXPECT_EQ(written, 70000);
  EXPECT_EQ(received, data);
}

TEST_F(DataSendTest, TakesNoLockSoTheHostMayHoldTheSocketMutexAroundIt) {
  pthread_mutex_lock(&rtp_socket_write_mutex);
  EXPECT_EQ(zelRTPIPCDataToApp(1, "abc", 3), 3);  // would deadlock if it locked
  pthread_mutex_unlock(&rtp_socket_write_mutex);
  EXPECT_EQ(client.drainPeer(), (Bytes{'a', 'b', 'c'}));
}

TEST_F(DataSendTest, AShortWriteIsReportedNotRetried) {
  syscall_faults::script(syscall_faults::kSend, {syscall_faults::shortWrite(2)});
  EXPECT_EQ(zelRTPIPCDataToApp(1, "abcdef", 6), 2);
  EXPECT_EQ(syscall_faults::calls(syscall_faults::kSend), 1);
  EXPECT_EQ(client.drainPeer(), (Bytes{'a', 'b'}));
}

TEST_F(DataSendTest, ClosedPeerReturnsMinusOneAndTheProcessLives) {
  // With the default action a SIGPIPE would end the process, so reaching the checks shows that the
  // send did not let one through.
  SignalHandler sigpipe(SIGPIPE, SIG_DFL);
  client.closePeer();
  EXPECT_EQ(zelRTPIPCDataToApp(1, "abc", 3), -1);
  EXPECT_EQ(logTexts(), std::vector<std::string>{"zelRTPIPCDataToApp Written -1 data to client"});
}

}  // namespace
