// SPDX-License-Identifier: Apache-2.0
// The two handler slots and their records, and the BCX send-function slot.
#include <errno.h>
#include <linux/hw_breakpoint.h>
#include <linux/perf_event.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures/library_fixture.h"
#include "support/real_time.h"

namespace {

struct Call {
  int handler;
  void *a, *b, *c;
};
std::vector<Call> calls;

template <int Id>
int32_t handler(void *a, void *b, void *c) {
  calls.push_back({Id, a, b, c});
  return -99;  // ignored
}

void *ptr(uintptr_t v) {
  return reinterpret_cast<void *>(v);
}

class BridgeTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    calls.clear();
  }
};

TEST_F(BridgeTest, DispatchWithAnEmptySlotLogsOnceAndCallsNothing) {
  zelRTPIPCHandler(ptr(1), ptr(2), ptr(3));
  zelRTPBCXMsgHandler(ptr(1), ptr(2));
  EXPECT_TRUE(calls.empty());
  const std::vector<LogEntry> log = recording_logger::entries();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].text, "ERROR in zelRTPIPCHandler");
  EXPECT_EQ(log[0].file, "src/bridge/app_handler_slot.cpp");
  EXPECT_EQ(log[1].text, "ERROR in zelRTPBCXMsgHandler no callback registered yet by App");
  EXPECT_EQ(log[1].file, "src/bridge/proxy_handler_slot.cpp");
  for (const LogEntry &e : log) EXPECT_EQ(e.format, e.text);  // no argument behind the format
}

TEST_F(BridgeTest, HandlersGetTheDispatchArgumentsAndNeverTheTagOrUserData) {
  CallbackRegistration *app = zelRTPIPCRegisterCallBack(0x7A, ptr(0xDA7A), handler<1>);
  CallbackRegistration *bcx = zelRTPBcxProxyRegisterCallBack(0x7B, ptr(0xDA7B), handler<2>);
  ASSERT_NE(app, nullptr);
  ASSERT_NE(bcx, nullptr);
  zelRTPIPCHandler(ptr(0xA1), ptr(0xA2), ptr(UINTPTR_MAX));
  zelRTPBCXMsgHandler(ptr(0xB1), ptr(0xB2));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].handler, 1);
  EXPECT_EQ(calls[0].a, ptr(0xA1));
  EXPECT_EQ(calls[0].b, ptr(0xA2));
  EXPECT_EQ(calls[0].c, ptr(UINTPTR_MAX));
  EXPECT_EQ(calls[1].handler, 2);
  EXPECT_EQ(calls[1].a, ptr(0xB1));
  EXPECT_EQ(calls[1].b, ptr(0xB2));
  EXPECT_EQ(calls[1].c, nullptr);  // the proxy's third argument is always null
  EXPECT_TRUE(logTexts().empty());
  EXPECT_EQ(zelRTPIPCUnRegisterCallBack(app), 0);
  EXPECT_EQ(zelRTPBcxProxyDeRegisterCallBack(bcx), 0);
}

// The two handler slots, each with its register, deregister and dispatch calls.
struct Slot {
  const char *name;
  CallbackRegistration *(*reg)(int32_t, void *, AppMessageHandlerFn);
  int32_t (*dereg)(CallbackRegistration *);
  void (*dispatch)();
};
const Slot slots[] = {
    {"app", zelRTPIPCRegisterCallBack, zelRTPIPCUnRegisterCallBack,
     [] { zelRTPIPCHandler(ptr(1), ptr(2), ptr(3)); }},
    {"proxy", zelRTPBcxProxyRegisterCallBack, zelRTPBcxProxyDeRegisterCallBack,
     [] { zelRTPBCXMsgHandler(ptr(1), ptr(2)); }},
};

TEST_F(BridgeTest, ALaterRegistrationReplacesAndAnyDeregistrationEmptiesTheSlot) {
  for (const Slot &s : slots) {
    calls.clear();
    recording_logger::clear();
    CallbackRegistration *a = s.reg(1, ptr(10), handler<1>);
    CallbackRegistration *b = s.reg(2, ptr(20), handler<2>);
    s.dispatch();
    ASSERT_EQ(calls.size(), 1u) << s.name;
    EXPECT_EQ(calls[0].handler, 2) << s.name;

    // A null handler is stored like any other: a record, and an empty slot
    // where B's handler stood.
    CallbackRegistration *n = s.reg(3, nullptr, nullptr);
    ASSERT_NE(n, nullptr) << s.name;
    EXPECT_EQ(n->handler, nullptr) << s.name;
    s.dispatch();
    EXPECT_EQ(calls.size(), 1u) << s.name;
    EXPECT_EQ(logTexts().size(), 1u) << s.name;
    // B again, so that A's deregistration below has a handler to empty.
    CallbackRegistration *again = s.reg(2, ptr(20), handler<2>);
    s.dispatch();
    EXPECT_EQ(calls.size(), 2u) << s.name;
    free(again);
    recording_logger::clear();

    EXPECT_EQ(s.dereg(a), 0) << s.name;  // A's record, yet B's handler goes too
    s.dispatch();
    EXPECT_EQ(calls.size(), 2u) << s.name;
    EXPECT_EQ(logTexts().size(), 1u) << s.name;
    EXPECT_EQ(b->tag, 2) << s.name;  // B's record is untouched and still B's to free
    EXPECT_EQ(b->handler, &handler<2>) << s.name;
    EXPECT_EQ(b->userData, ptr(20)) << s.name;

    EXPECT_EQ(s.dereg(b), 0) << s.name;
    CallbackRegistration *kept = s.reg(4, nullptr, handler<1>);
    EXPECT_EQ(s.dereg(nullptr), 0) << s.name;  // empties the slot all the same
    s.dispatch();
    EXPECT_EQ(calls.size(), 2u) << s.name;
    free(kept);  // records the library was never given back are the owner's
    free(n);
  }
}

// Dispatch racing registration and deregistration on another thread: each
// dispatcher reads its slot once, so it calls the handler or logs an empty
// slot, and never calls null. TSan reports a plain read of the slot here. The
// race runs until the dispatcher has seen both, many times over.
std::atomic<int> racedCalls{0};
int32_t countRacedCall(void *, void *, void *) {
  ++racedCalls;
  return 0;
}

TEST_F(BridgeTest, DispatchRacingRegistrationCallsTheHandlerOrLogsButNeverCallsNull) {
  constexpr int kEachWanted = 1000;  // handler calls, and empty slots seen
  for (const Slot &s : slots) {
    racedCalls = 0;
    std::atomic<bool> racing{true};
    std::thread registrar([&] {
      // Each state is held across a yield, so that the dispatcher sees both
      // even where threads take turns (memcheck runs one at a time, and hands
      // the turn over only at a yield or a blocking call).
      while (racing) {
        CallbackRegistration *record = s.reg(1, nullptr, countRacedCall);
        std::this_thread::yield();
        s.dereg(record);
        std::this_thread::yield();
      }
    });
    int dispatches = 0;
    int emptySeen = 0;
    const auto deadline = std::chrono::steady_clock::now() + scaledLimit(std::chrono::seconds(10));
    while ((racedCalls < kEachWanted || emptySeen < kEachWanted) &&
           std::chrono::steady_clock::now() < deadline) {
      s.dispatch();
      emptySeen = ++dispatches - racedCalls;
      // A short sleep now and then: the registrar gets turns where threads
      // take them one at a time, which a yield alone does not promise.
      if (dispatches % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(1));
      if (dispatches % 1024 == 0) recording_logger::clear();  // the log stays small
    }
    racing = false;
    registrar.join();
    EXPECT_GE(racedCalls.load(), kEachWanted) << s.name << " in " << dispatches << " dispatches";
    EXPECT_GE(emptySeen, kEachWanted) << s.name << " in " << dispatches << " dispatches";
  }
}

// A send racing the send function's deregistration calls the function or
// drops the message, never a null function: the slot is read once.
std::atomic<int> racedSends{0};
int32_t countRacedSend(int32_t, void *) {
  ++racedSends;
  return 0;
}
TEST_F(BridgeTest, SendRacingDeregistrationOfTheSendFunctionNeverCallsNull) {
  constexpr int kEachWanted = 20000;  // messages sent, and dropped
  racedSends = 0;
  std::atomic<bool> racing{true};
  std::thread registrar([&] {
    // Mostly back to back, for the window between two reads on another core;
    // a yield now and then, so that one core too sees both states.
    for (unsigned i = 0; racing; ++i) {
      zelRegisterBCXSendFunction(countRacedSend);
      zelRegisterBCXSendFunction(nullptr);
      if (i % 16 == 0) {
        zelRegisterBCXSendFunction(countRacedSend);
        std::this_thread::yield();
        zelRegisterBCXSendFunction(nullptr);
        std::this_thread::yield();
      }
    }
  });
  int sent = 0, dropped = 0;
  const auto deadline = std::chrono::steady_clock::now() + scaledLimit(std::chrono::seconds(10));
  while ((sent < kEachWanted || dropped < kEachWanted) &&
         std::chrono::steady_clock::now() < deadline) {
    zelRTPSendBCXMessage(nullptr, 7, nullptr) == 0 ? ++sent : ++dropped;
    if ((sent + dropped) % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(1));
    if ((sent + dropped) % 1024 == 0) recording_logger::clear();  // the log stays small
  }
  racing = false;
  registrar.join();
  EXPECT_EQ(racedSends.load(), sent);
  EXPECT_GE(sent, kEachWanted);
  EXPECT_GE(dropped, kEachWanted);
}

// A hardware data watchpoint on the send function's slot, for this thread
// only (perf_event_open): the first access to the slot once armed traps, and
// the trap's handler, which runs right after that access, disables the
// watchpoint and stores `after` in the slot. A send that read the slot a second
// time would then call `after` (or null), never what its first read saw. The
// race test above needs free cores to land between two reads; this lands there
// every time.
#ifndef TRAP_PERF
#define TRAP_PERF 6  // the si_code of a perf event's SIGTRAP (Linux 5.13)
#endif
class SlotWatch {
 public:
  SlotWatch() {
    struct sigaction trap = {};
    trap.sa_sigaction = onTrap;
    trap.sa_flags = SA_SIGINFO;
    sigemptyset(&trap.sa_mask);
    sigaction(SIGTRAP, &trap, &previous_);
    perf_event_attr attr = {};
    attr.type = PERF_TYPE_BREAKPOINT;
    attr.size = sizeof attr;
    attr.bp_type = HW_BREAKPOINT_RW;  // x86 watches no read alone
    attr.bp_addr = reinterpret_cast<uintptr_t>(&BcxSendFunc);
    attr.bp_len = HW_BREAKPOINT_LEN_8;
    static_assert(sizeof BcxSendFunc == 8, "the watched length");
    attr.sample_period = 1;
    attr.sigtrap = 1;  // a SIGTRAP to this thread, synchronous with the access
    attr.remove_on_exec = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    attr.disabled = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
    if (fd_ < 0) {
      const int e = errno;
      why_ = std::string("perf_event_open gives no hardware watchpoint: ") + strerror(e) +
             (e == ENOSYS ? " (an emulator such as qemu-user has none)"
              : e == EACCES || e == EPERM
                  ? " (kernel.perf_event_paranoid, or a container's seccomp policy)"
              : e == EINVAL ? " (a kernel before 5.13 has no synchronous perf signal)"
                            : " (a machine or hypervisor without debug registers)");
      return;
    }
    // What the machine does, seen on a read of our own: one trap, after the
    // read. Under memcheck the trap lands before the read completes.
    zelRegisterBCXSendFunction(sendA);
    arm(sendB);
    const BcxSendFn seen = __atomic_load_n(&BcxSendFunc, __ATOMIC_RELAXED);
    if (disarm() != 1)
      why_ = "the watchpoint was armed, but a read of the slot raised no trap";
    else if (seen != sendA)
      why_ =
          "the trap came before the read that raised it finished (memcheck does this), so "
          "the handler cannot act between two reads";
    zelRegisterBCXSendFunction(nullptr);
  }
  ~SlotWatch() {
    if (fd_ >= 0) close(fd_);
    sigaction(SIGTRAP, &previous_, nullptr);
  }
  SlotWatch(const SlotWatch &) = delete;
  SlotWatch &operator=(const SlotWatch &) = delete;
  // Empty when the watchpoint works here; else why not.
  const std::string &why() const { return why_; }
  // The next access to the slot stores `after` in it.
  void arm(BcxSendFn after) {
    after_ = after;
    hits_ = 0;
    watching_ = fd_;
    ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
  }
  // How many accesses trapped since arm(): 1 when the slot was read at all.
  int disarm() {
    ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    return hits_;
  }

  static std::vector<std::pair<char, int32_t>> sends;  // which function, which message
  static int32_t sendA(int32_t message, void *) {
    sends.emplace_back('A', message);
    return 0;
  }
  static int32_t sendB(int32_t message, void *) {
    sends.emplace_back('B', message);
    return 0;
  }

 private:
  static void onTrap(int, siginfo_t *info, void *) {
    if (info->si_code != TRAP_PERF || watching_ < 0) return;
    const int saved = errno;
    ioctl(watching_, PERF_EVENT_IOC_DISABLE, 0);  // before the store, which would trap again
    ++hits_;
    __atomic_store_n(&BcxSendFunc, after_, __ATOMIC_RELAXED);
    errno = saved;
  }
  static volatile sig_atomic_t hits_;
  static volatile int watching_;
  static BcxSendFn after_;
  struct sigaction previous_ = {};
  int fd_ = -1;
  std::string why_;
};
std::vector<std::pair<char, int32_t>> SlotWatch::sends;
volatile sig_atomic_t SlotWatch::hits_ = 0;
volatile int SlotWatch::watching_ = -1;
BcxSendFn SlotWatch::after_ = nullptr;

TEST_F(BridgeTest, ASendCallsWhatItReadFromTheSlotThoughTheSlotChangesRightAfterTheRead) {
  SlotWatch watch;
  if (!watch.why().empty()) GTEST_SKIP() << watch.why();
  const struct {
    const char *name;
    BcxSendFn after;
  } cases[] = {
      {"replaced by another function", SlotWatch::sendB},  // a second read calls B
      {"emptied", nullptr},                                // a second read calls null
  };
  for (const auto &c : cases) {
    SlotWatch::sends.clear();
    zelRegisterBCXSendFunction(SlotWatch::sendA);
    watch.arm(c.after);
    const int32_t result = zelRTPSendBCXMessage(ptr(0xBAD), 7, nullptr);
    EXPECT_EQ(watch.disarm(), 1) << c.name << ": the send never read the slot";
    EXPECT_EQ(result, 0) << c.name;
    EXPECT_EQ(SlotWatch::sends, (std::vector<std::pair<char, int32_t>>{{'A', 7}})) << c.name;
    EXPECT_EQ(BcxSendFunc, c.after) << c.name;
  }
  EXPECT_TRUE(logTexts().empty());
}

TEST_F(BridgeTest, SendPathForwardsTheSecondAndThirdArgumentsOnly) {
  static std::vector<std::pair<int32_t, void *>> sent;
  static int32_t verdict;
  sent.clear();
  BcxSendFn first = [](int32_t m, void *d) -> int32_t {
    sent.emplace_back(m, d);
    return verdict;
  };
  BcxSendFn second = [](int32_t m, void *d) -> int32_t {
    sent.emplace_back(-m, d);
    return 0;
  };
  const char *const drop = "Send function not registered yet hence dropping bcx message";

  EXPECT_EQ(zelRTPSendBCXMessage(ptr(0xBAD), 1, ptr(2)), -1);  // nothing registered
  zelRegisterBCXSendFunction(first);
  for (int32_t v : {0, -1, 12345}) {
    verdict = v;
    EXPECT_EQ(zelRTPSendBCXMessage(ptr(0xBAD), 42, ptr(0xD0)), 0) << "send function gave " << v;
  }
  // A proxy registration or deregistration never touches the send function.
  zelRTPBcxProxyDeRegisterCallBack(zelRTPBcxProxyRegisterCallBack(0, nullptr, nullptr));
  EXPECT_EQ(BcxSendFunc, first);
  EXPECT_EQ(zelRTPSendBCXMessage(nullptr, 43, nullptr), 0);
  zelRegisterBCXSendFunction(second);
  EXPECT_EQ(zelRTPSendBCXMessage(nullptr, 44, ptr(0xD1)), 0);
  zelRegisterBCXSendFunction(nullptr);
  EXPECT_EQ(zelRTPSendBCXMessage(nullptr, 45, ptr(0xD2)), -1);

  const std::vector<std::pair<int32_t, void *>> expected = {
      {42, ptr(0xD0)}, {42, ptr(0xD0)}, {42, ptr(0xD0)}, {43, nullptr}, {-44, ptr(0xD1)}};
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(logTexts(), (std::vector<std::string>{drop, drop}));
}

}  // namespace
