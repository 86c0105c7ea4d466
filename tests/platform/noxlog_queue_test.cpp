// SPDX-License-Identifier: Apache-2.0
// The stand-in's queue of lines through its header: how many it holds, lap
// after lap, a line cut at the cell's size, producers on several threads each
// coming out in its order beside one consumer, and the reset a child makes
// after fork. The executable has the queue's code compiled in, a copy of its
// own apart from libnoxlog's, so that no writer thread reads it meanwhile.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/real_time.h"

extern "C" {
#include "platform/standin/noxlog_queue.h"
}

namespace {

constexpr size_t kCells = NOXLOG_QUEUE_CELLS;

// Line `seq` of producer `who`: its first bytes say whose and which, the rest
// is a pattern of both, and its length runs over the whole range a cell holds.
std::string lineOf(int who, uint32_t seq) {
  const size_t length = 8 + (seq * 37u + static_cast<uint32_t>(who) * 101u) % (NOXLOG_LINE_MAX - 8);
  std::string line(length, '\0');
  char head[16];
  snprintf(head, sizeof head, "%02d%05u", who % 100, seq % 100000);
  memcpy(&line[0], head, 7);
  for (size_t i = 7; i < length; ++i) line[i] = static_cast<char>('a' + (seq + i + who) % 26);
  return line;
}

int push(int32_t module, const std::string &line) {
  return noxlog_queue_push(module, line.data(), line.size());
}

// What the consumer sees at the front, as a string; "" with no line.
std::string frontText(int32_t *module = nullptr) {
  const noxlog_line *l = noxlog_queue_front();
  if (l == nullptr) return "";
  if (module != nullptr) *module = l->module;
  return std::string(l->text, l->length);
}

class NoxlogQueueTest : public ::testing::Test {
 protected:
  // Each test starts from an empty queue wherever the last left its positions,
  // so that none relies on starting at cell 0.
  void SetUp() override {
    while (noxlog_queue_front() != nullptr) noxlog_queue_pop();
  }
  void TearDown() override { SetUp(); }
};

TEST_F(NoxlogQueueTest, HoldsItsCellsAndRefusesTheNextLineUntilOneIsRead) {
  for (uint32_t i = 0; i < kCells; ++i) ASSERT_EQ(push(1, lineOf(1, i)), 0) << "line " << i;
  EXPECT_EQ(push(1, lineOf(1, 9999)), -1) << "a full queue took a line";
  EXPECT_EQ(push(1, lineOf(1, 9998)), -1) << "a full queue took a line";
  EXPECT_EQ(frontText(), lineOf(1, 0));
  noxlog_queue_pop();
  EXPECT_EQ(push(1, lineOf(1, kCells)), 0) << "the cell read was not handed back";
  EXPECT_EQ(push(1, lineOf(1, 9997)), -1);
  for (uint32_t i = 1; i <= kCells; ++i) {
    ASSERT_EQ(frontText(), lineOf(1, i)) << "line " << i;
    noxlog_queue_pop();
  }
  EXPECT_EQ(noxlog_queue_front(), nullptr);
}

// Lap after lap, with the queue anywhere from empty to full: every line comes
// out once, whole, in the order it went in.
TEST_F(NoxlogQueueTest, EveryLineComesOutWholeAndInOrderLapAfterLap) {
  constexpr uint32_t kLines = 7 * kCells + 3;
  uint32_t in = 0, out = 0;
  size_t held = 0;
  size_t level = 1;  // how full the queue gets before the consumer reads, step by step
  while (out < kLines) {
    while (in < kLines && held < level) {
      ASSERT_EQ(push(static_cast<int32_t>(in), lineOf(2, in)), 0)
          << "line " << in << " with " << held << " held";
      ++in;
      ++held;
    }
    const size_t reads = std::max<size_t>(1, held / 2);
    for (size_t r = 0; r < reads && held > 0; ++r) {
      int32_t module = -1;
      ASSERT_EQ(frontText(&module), lineOf(2, out)) << "line " << out;
      EXPECT_EQ(module, static_cast<int32_t>(out));
      noxlog_queue_pop();
      ++out;
      --held;
    }
    level = level % kCells + 37;
    if (level > kCells) level = kCells;
  }
  EXPECT_EQ(noxlog_queue_front(), nullptr);
}

TEST_F(NoxlogQueueTest, ALineLongerThanACellIsCutAtTheCellsSize) {
  const size_t lengths[] = {
      0, 1, NOXLOG_LINE_MAX - 1, NOXLOG_LINE_MAX, NOXLOG_LINE_MAX + 1, 3 * NOXLOG_LINE_MAX};
  for (size_t length : lengths) {
    // Exactly `length` bytes of the caller's (a real pointer even for none),
    // so that ASan sees a read past them.
    std::unique_ptr<char[]> text(new char[length]);
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('A' + i % 23);
    ASSERT_EQ(noxlog_queue_push(4, text.get(), length), 0) << length;
    const noxlog_line *l = noxlog_queue_front();
    ASSERT_NE(l, nullptr) << length;
    const size_t kept = std::min<size_t>(length, NOXLOG_LINE_MAX);
    EXPECT_EQ(l->length, kept) << length;
    EXPECT_EQ(std::string(l->text, l->length), std::string(text.get(), kept)) << length;
    noxlog_queue_pop();
  }
}

// Producers on several threads and the consumer on another, as the writer
// reads them: each producer's lines come out in its order, none lost, none
// mixed with another's. A producer that finds the queue full tries again (the
// stand-in counts the line dropped instead). Under ThreadSanitizer this is what
// shows a cell published or handed back without its release.
TEST_F(NoxlogQueueTest, LinesFromSeveralProducersComeOutEachInItsOrderNoneLostOrMixed) {
  constexpr int kProducers = 4;
  constexpr uint32_t kEach = 3000;
  std::atomic<long> refused{0};
  std::vector<std::thread> producers;
  for (int who = 0; who < kProducers; ++who)
    producers.emplace_back([&, who] {
      for (uint32_t seq = 0; seq < kEach; ++seq) {
        const std::string line = lineOf(who, seq);
        while (push(who, line) != 0) {
          ++refused;
          sched_yield();
        }
      }
    });
  std::vector<uint32_t> next(kProducers, 0);
  long taken = 0, wrong = 0;
  const auto deadline = std::chrono::steady_clock::now() + scaledLimit(std::chrono::seconds(20));
  while (taken < kProducers * static_cast<long>(kEach) &&
         std::chrono::steady_clock::now() < deadline) {
    const noxlog_line *l = noxlog_queue_front();
    if (l == nullptr) {
      sched_yield();
      continue;
    }
    const int who = l->module;
    if (who < 0 || who >= kProducers || next[who] >= kEach ||
        std::string(l->text, l->length) != lineOf(who, next[who]))
      ++wrong;
    else
      ++next[who];
    noxlog_queue_pop();
    ++taken;
  }
  for (std::thread &t : producers) t.join();
  EXPECT_EQ(wrong, 0) << "lines out of their producer's order, cut or mixed";
  for (int who = 0; who < kProducers; ++who) EXPECT_EQ(next[who], kEach) << "producer " << who;
  EXPECT_EQ(noxlog_queue_front(), nullptr) << "more lines came out than went in";
  RecordProperty("refused", static_cast<int>(refused.load()));
}

// A forked child has only the thread that forked, and the stand-in empties its
// queue there: lines its parent had queued are not the child's to write. Here
// the queue is mid-lap (neither position at 0), some lines unread, when the
// child resets it; the child then has the whole queue, from its first cell.
TEST_F(NoxlogQueueTest, TheResetForAForkedChildLeavesAnEmptyQueueThatFillsFromItsStart) {
  for (uint32_t i = 0; i < kCells / 2 + 5; ++i) ASSERT_EQ(push(3, lineOf(3, i)), 0);
  for (uint32_t i = 0; i < kCells / 2; ++i) noxlog_queue_pop();  // 5 left unread
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only the queue's calls and a write here: the child of a threaded parent.
    close(report[0]);
    noxlog_queue_reset();
    const char *fault = "";
    if (noxlog_queue_front() != nullptr) fault = "a parent's line still at the front";
    for (uint32_t i = 0; *fault == '\0' && i < kCells; ++i)
      if (noxlog_queue_push(static_cast<int32_t>(i), "child", 5) != 0)
        fault = "refused a line of an emptied queue";
    if (*fault == '\0' && noxlog_queue_push(5, "over", 4) != -1) fault = "took one line too many";
    for (uint32_t i = 0; *fault == '\0' && i < kCells; ++i) {
      const noxlog_line *l = noxlog_queue_front();
      if (l == nullptr || l->module != static_cast<int32_t>(i) || l->length != 5 ||
          memcmp(l->text, "child", 5) != 0)
        fault = "the child's lines did not come out from its first, in order";
      else
        noxlog_queue_pop();
    }
    if (*fault == '\0' && noxlog_queue_front() != nullptr)
      fault = "more lines than the child pushed";
    (void)!write(report[1], fault, strlen(fault));
    _exit(*fault == '\0' ? 0 : 1);
  }
  close(report[1]);
  char fault[128] = {};
  (void)!read(report[0], fault, sizeof fault - 1);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child: " << fault;
  // The parent's queue is its own: its 5 unread lines are still there.
  for (uint32_t i = kCells / 2; i < kCells / 2 + 5; ++i) {
    ASSERT_EQ(frontText(), lineOf(3, i)) << "the parent's line " << i;
    noxlog_queue_pop();
  }
  EXPECT_EQ(noxlog_queue_front(), nullptr);
}

}  // namespace
