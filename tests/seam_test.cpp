// SPDX-License-Identifier: Apache-2.0
// What only a seam can show: allocation failure in each allocating call, the
// exact order of mutex initialisations and destructions, and that no send ever
// allocates. The seams are the test executable's own malloc and
// pthread_mutex_init/destroy, which the library reaches first.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "interposers/alloc_seam.h"
#include "interposers/counting_logger.h"
#include "interposers/mutex_seam.h"
#include "fixtures/library_state.h"
#include "support/sockets.h"

namespace {

using Calls = std::vector<std::string>;

// Has the same body as handlerB but its own address, so the value in a handler slot tells which
// registration set it last.
int32_t handlerA(void *, void *, void *) {
  return 0;
}
int32_t handlerB(void *, void *, void *) {
  return 0;
}

// Starts each test from reset library globals and an empty record of mutex calls. The reset comes
// before the clear, so whatever it does to the mutexes stays out of the test's record.
class SeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetLibraryGlobals();
    mutex_seam::clear();
  }
  void TearDown() override {
    // Switched off before the reset, so that neither the reset nor a later test runs with
    // allocations failing, however this test ended.
    alloc_seam::failAllocations(false);
    resetLibraryGlobals();
  }
  // Framed sends work only while the shared mutexes are in service.
  static bool framedSendsWork() {
    SocketPair client;
    noxRegisterSendingSocket(client.library);
    // An empty payload makes the smallest frame, the 5-byte header alone, so a send that works
    // returns 0 + 5 = 5.
    const bool works = zelRTPIPCMessageToApp(1, 1, nullptr, 0) == 5;
    // The pair ends with this scope, so the library must not keep its descriptor.
    noxRegisterSendingSocket(0);
    return works;
  }
};

TEST_F(SeamTest, AllocationFailureAddsNothingAndChangesNoSlotOrMutex) {
  zelRTPAddSession(1, 11);
  CallbackRegistration *app = zelRTPIPCRegisterCallBack(1, nullptr, handlerA);
  CallbackRegistration *bcx = zelRTPBcxProxyRegisterCallBack(1, nullptr, handlerA);
  zelRTPBcxProxyDeRegisterCallBack(nullptr);  // out of service: a registration would init
  BcxMessageHandler = handlerA;               // and a slot to keep
  mutex_seam::clear();
  const long logged = counting_logger::entries();

  // Only the three calls under test run while allocations fail. The checks wait until afterwards,
  // since gtest and the vectors they build may allocate too.
  alloc_seam::failAllocations(true);
  zelRTPAddSession(2, 22);
  CallbackRegistration *appFailed = zelRTPIPCRegisterCallBack(2, nullptr, handlerB);
  CallbackRegistration *bcxFailed = zelRTPBcxProxyRegisterCallBack(2, nullptr, handlerB);
  alloc_seam::failAllocations(false);

  EXPECT_EQ(appFailed, nullptr);
  EXPECT_EQ(bcxFailed, nullptr);
  ASSERT_NE(sessionListHead, nullptr);
  EXPECT_EQ(sessionListHead->next, nullptr);  // only session 1
  EXPECT_EQ(zelRTPGetSockfdFromSession(2), -1);
  // handlerB here, or in the slot below, would mean that a failed registration had still written
  // its handler.
  EXPECT_EQ(AppMessageHandler, handlerA);
  EXPECT_EQ(BcxMessageHandler, handlerA);
  // With the mutexes out of service, a proxy registration that succeeds inits both. This one has
  // to fail before it touches either.
  EXPECT_EQ(mutex_seam::calls(), Calls{});
  // Runs before the log count is read, because its refused send is the one entry that count allows
  // for.
  EXPECT_FALSE(framedSendsWork());                    // still out of service
  EXPECT_EQ(counting_logger::entries(), logged + 1);  // only the refused send logged

  zelRTPIPCUnRegisterCallBack(app);
  // Deregistering null released no record, so this one is still the test's to free.
  free(bcx);
}

// The rows form one sequence, each starting from the state the row before it left, so their order
// matters. A mutex call is expected only when service changes: the second deregistration in a row
// and the second registration in a row both expect none. A null handler still brings the mutexes
// into service, and a null record still takes them out.
TEST_F(SeamTest, ProxyCallsInitAndDestroyBothMutexesSocketFirstOnlyWhenNeeded) {
  struct Step {
    const char *what;
    bool registering;
    // In a registering row this passes a null handler; in a deregistering row it passes a null
    // record.
    bool nullHandler;
    Calls expected;
    bool sendsAfter;
  };
  const Step steps[] = {
      {"register while in service from load", true, false, {}, true},
      {"deregister", false, false, {"destroy socket", "destroy ion"}, false},
      {"deregister again", false, false, {}, false},
      {"register a null handler", true, true, {"init socket", "init ion"}, true},
      {"register again", true, false, {}, true},
      {"deregister null", false, true, {"destroy socket", "destroy ion"}, false},
      {"register", true, false, {"init socket", "init ion"}, true},
  };
  std::vector<CallbackRegistration *> records;
  for (const Step &s : steps) {
    mutex_seam::clear();
    if (s.registering) {
      CallbackRegistration *r =
          zelRTPBcxProxyRegisterCallBack(0, nullptr, s.nullHandler ? nullptr : handlerA);
      ASSERT_NE(r, nullptr) << s.what;
      records.push_back(r);
    } else {
      CallbackRegistration *r = nullptr;
      // "deregister again" finds the list empty, its only record having gone in the row before,
      // and so passes null as well.
      if (!s.nullHandler && !records.empty()) {
        r = records.back();
        records.pop_back();
      }
      EXPECT_EQ(zelRTPBcxProxyDeRegisterCallBack(r), 0) << s.what;
    }
    EXPECT_EQ(mutex_seam::calls(), s.expected) << s.what;
    EXPECT_EQ(framedSendsWork(), s.sendsAfter) << s.what;
    // Read after the trial send, so that a lock taken by that send counts too.
    EXPECT_EQ(mutex_seam::locksOfDestroyedMutexes(), 0) << s.what << ": locked a destroyed mutex";
  }
  // Five registrations less the one record handed back leave four at most; here four rows register
  // and one record is popped, so three are freed.
  for (CallbackRegistration *r : records) free(r);
}

TEST_F(SeamTest, SendsAllocateNothingHoweverManyMessagesGo) {
  SocketPair client;
  SocketPair session;
  zelRTPAddSession(5, session.library);
  noxRegisterSendingSocket(client.library);
  const uint8_t payload[100] = {1, 2, 3};
  uint8_t sink[4096];

  // Returns how many allocations the whole loop made. setRouting runs inside the measured span, so
  // it must not allocate either.
  auto allocationsFor = [&](int messages) {
    const long before = alloc_seam::allocations();
    for (int i = 0; i < messages; ++i) {
      setRouting(i % 2 ? "1" : "0");
      // Odd messages are routed with "1" and read from the session's peer, even ones with "0" and
      // read from the client's.
      const int fd = i % 2 ? session.peer : client.peer;
      zelRTPIPCMessageToApp(5, static_cast<uint16_t>(i), payload, sizeof payload);
      zelRTPIPCDataToApp(5, payload, sizeof payload);
      // Emptied every round, so the 105-byte frame and the 100 raw bytes never pile up until the
      // socket is full. MSG_DONTWAIT ends the loop once nothing is left.
      while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
      }
    }
    return alloc_seam::allocations() - before;
  };
  EXPECT_EQ(allocationsFor(10), 0);
  EXPECT_EQ(allocationsFor(100000), 0);
}

}  // namespace
