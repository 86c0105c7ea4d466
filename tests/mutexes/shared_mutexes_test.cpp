// SPDX-License-Identifier: Apache-2.0
// The two exported mutexes as a host can observe them: the framed send logs
// every entry with the socket mutex held and releases it, the raw send takes no
// lock, and the proxy (de)registration puts them in or out of service without
// ever re-initialising one that is held.
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include "fixtures/library_fixture.h"

namespace {

// A proxy handler that is registered but never dispatched.
int32_t neverCalled(void *, void *, void *) {
  return 0;
}

class SharedMutexesTest : public ClientSocketTest {
 protected:
  int32_t sendFrame() {
    noxRegisterSendingSocket(client.library);
    const uint8_t byte = 0x11;
    const int32_t sent = zelRTPIPCMessageToApp(1, 2, &byte, 1);
    client.drainPeer();
    return sent;
  }
};

TEST_F(SharedMutexesTest, AFramedSendLogsEveryEntryWithTheSocketMutexHeld) {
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
  pthread_mutex_unlock(&rtp_socket_write_mutex);
}

TEST_F(SharedMutexesTest, ARawSendTakesNoLockSoTheHostMayHoldTheSocketMutexAroundIt) {
  pthread_mutex_lock(&rtp_socket_write_mutex);
  EXPECT_EQ(zelRTPIPCDataToApp(1, "abc", 3), 3);  // would deadlock if it locked
  pthread_mutex_unlock(&rtp_socket_write_mutex);
  EXPECT_EQ(client.drainPeer(), (Bytes{'a', 'b', 'c'}));
}

TEST_F(SharedMutexesTest, FramedSendsAreRefusedWhileTheMutexesAreOutOfService) {
  CallbackRegistration *r = zelRTPBcxProxyRegisterCallBack(0, nullptr, neverCalled);
  zelRTPBcxProxyDeRegisterCallBack(r);
  recording_logger::clear();

  noxRegisterSendingSocket(client.library);
  const uint8_t byte = 0x11;
  EXPECT_EQ(zelRTPIPCMessageToApp(1, 2, &byte, 1), -1);
  EXPECT_TRUE(client.drainPeer().empty());
  EXPECT_EQ(logTexts(), std::vector<std::string>{"zelRTPIPCMessageToApp rtp_socket_write_mutex "
                                                 "out of service, messageID 2 dropped"});

  // A second deregistration in a row changes nothing; raw data, dispatch and
  // the send path do not depend on the mutexes at all.
  EXPECT_EQ(zelRTPBcxProxyDeRegisterCallBack(nullptr), 0);
  EXPECT_EQ(sendFrame(), -1);
  EXPECT_EQ(zelRTPIPCDataToApp(1, "r", 1), 1);
  EXPECT_EQ(client.drainPeer(), Bytes{'r'});

  // A registration, even of a null handler, brings framed sends back.
  CallbackRegistration *again = zelRTPBcxProxyRegisterCallBack(0, nullptr, nullptr);
  EXPECT_EQ(sendFrame(), 6);
  zelRTPBcxProxyDeRegisterCallBack(again);
}

TEST_F(SharedMutexesTest, ASecondRegistrationLeavesAHeldMutexHeld) {
  CallbackRegistration *first = zelRTPBcxProxyRegisterCallBack(1, nullptr, neverCalled);
  pthread_mutex_lock(&rtp_ion_memory_write_mutex);
  CallbackRegistration *second = zelRTPBcxProxyRegisterCallBack(2, nullptr, neverCalled);
  int fromOtherThread = 0;
  std::thread([&] { fromOtherThread = pthread_mutex_trylock(&rtp_ion_memory_write_mutex); }).join();
  EXPECT_EQ(fromOtherThread, EBUSY);  // re-initialising would have unlocked it
  pthread_mutex_unlock(&rtp_ion_memory_write_mutex);
  EXPECT_EQ(sendFrame(), 6);
  free(first);
  zelRTPBcxProxyDeRegisterCallBack(second);
}

}  // namespace
