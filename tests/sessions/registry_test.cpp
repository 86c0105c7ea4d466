// SPDX-License-Identifier: Apache-2.0
// The session registry: order, duplicates, unlinking, and its single log entry.
#include <utility>
#include <vector>

#include "fixtures/library_fixture.h"

namespace {

using Entries = std::vector<std::pair<uint16_t, int32_t>>;

// The list as the host sees it through the exported head.
Entries walk() {
  Entries out;
  for (const SessionNode *n = sessionListHead; n != nullptr; n = n->next)
    out.emplace_back(n->sessionId, n->sockfd);
  return out;
}

class RegistryTest : public LibraryTest {};

TEST_F(RegistryTest, EmptyRegistryFindsNothing) {
  EXPECT_EQ(sessionListHead, nullptr);
  EXPECT_EQ(zelRTPGetSockfdFromSession(7), -1);
  // Removing an absent session reports -1, as a failed look-up does, and leaves no log entry.
  EXPECT_EQ(zelRTPRemoveSession(7), -1);
  EXPECT_TRUE(logTexts().empty());
}

// Uses the edges of the ranges: 65535 is the largest id a uint16_t holds, and id 0 and descriptor
// 0 must count as ordinary entries, not as "none".
TEST_F(RegistryTest, AppendsAtTheTailAndStoresValuesUnchanged) {
  zelRTPAddSession(1, 10);
  zelRTPAddSession(65535, -1);
  zelRTPAddSession(0, 0);
  EXPECT_EQ(walk(), (Entries{{1, 10}, {65535, -1}, {0, 0}}));
  EXPECT_EQ(zelRTPGetSockfdFromSession(65535), -1);  // stored -1 looks like absence
  EXPECT_EQ(zelRTPGetSockfdFromSession(0), 0);
  EXPECT_EQ(zelRTPGetSockfdFromSession(2), -1);
}

// Adding an id twice keeps both entries. Look-up gives 10 until the first removal unlinks that
// entry alone, then 11, and only a third removal finds nothing and returns -1.
TEST_F(RegistryTest, OldestDuplicateWinsLookUpAndRemove) {
  zelRTPAddSession(7, 10);
  zelRTPAddSession(7, 11);
  EXPECT_EQ(zelRTPGetSockfdFromSession(7), 10);
  EXPECT_EQ(zelRTPRemoveSession(7), 0);
  EXPECT_EQ(zelRTPGetSockfdFromSession(7), 11);
  EXPECT_EQ(zelRTPRemoveSession(7), 0);
  EXPECT_EQ(zelRTPGetSockfdFromSession(7), -1);
  EXPECT_EQ(zelRTPRemoveSession(7), -1);
  EXPECT_EQ(sessionListHead, nullptr);
}

// Each removal relinks the list, tail included: the next add lands after
// what is left, or as the head of a list emptied.
TEST_F(RegistryTest, RemoveRelinksHeadMiddleTailAndTheOnlyEntryForTheNextAdd) {
  struct Case {
    const char *what;
    Entries before;
    uint16_t removed;
    Entries left;
  };
  const Entries four = {{1, 10}, {2, 20}, {3, 30}, {4, 40}};
  const Case cases[] = {
      {"head", four, 1, {{2, 20}, {3, 30}, {4, 40}}},
      {"middle", four, 2, {{1, 10}, {3, 30}, {4, 40}}},
      {"tail", four, 4, {{1, 10}, {2, 20}, {3, 30}}},
      {"only entry", {{5, 50}}, 5, {}},
  };
  for (const Case &c : cases) {
    // Each row needs an empty registry, since the row before it left its remaining entries and
    // session 6 behind.
    resetLibrary();
    for (const auto &e : c.before) zelRTPAddSession(e.first, e.second);
    EXPECT_EQ(zelRTPRemoveSession(c.removed), 0) << c.what;
    EXPECT_EQ(walk(), c.left) << c.what;
    EXPECT_EQ(sessionListHead == nullptr, c.left.empty()) << c.what;
    // Shows up a stale tail that the walk above cannot see. After 4 is removed from the four, this
    // add must give 1, 2, 3, 6; hung on the unlinked node instead, 6 would be missing from the
    // walk.
    zelRTPAddSession(6, 60);
    Entries next = c.left;
    next.emplace_back(6, 60);
    EXPECT_EQ(walk(), next) << c.what << ", then an add";
  }
}

// Covers a look-up that hits, one that misses, a removal that misses and one that hits, all after
// a single add, so exactly one entry may appear.
TEST_F(RegistryTest, OnlyAddLogsAndWithNoArgument) {
  zelRTPAddSession(9, 3);
  zelRTPGetSockfdFromSession(9);
  zelRTPGetSockfdFromSession(8);
  zelRTPRemoveSession(8);
  zelRTPRemoveSession(9);
  const std::vector<LogEntry> log = recording_logger::entries();
  // Stops the test here on a wrong count, because the lines below index the first entry.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].module, 4);
  EXPECT_EQ(log[0].event, 6052);
  EXPECT_EQ(log[0].file, "src/sessions/registry.cpp");  // project-relative
  // Only checked to be positive, so that edits which move the call within its source file do not
  // break the test.
  EXPECT_GT(log[0].line, 0);
  EXPECT_EQ(log[0].format, "zelRTPAddSession success");
  // Equal to the format because nothing was substituted into it.
  EXPECT_EQ(log[0].text, "zelRTPAddSession success");
}

}  // namespace
