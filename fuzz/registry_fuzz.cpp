// SPDX-License-Identifier: Apache-2.0
// The registry against a reference model: after every add, remove and look-up
// the results, and the list as the host walks it from sessionListHead, must
// match a plain vector kept oldest first.
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "fuzz_require.h"
#include "fuzz_input.h"
#include "zelrtp.h"

namespace {
using Model = std::vector<std::pair<uint16_t, int32_t>>;

void expectListIs(const Model &model) {
  size_t i = 0;
  for (const SessionNode *n = sessionListHead; n != nullptr; n = n->next, ++i) {
    FUZZ_REQUIRE(i < model.size());
    FUZZ_REQUIRE(n->sessionId == model[i].first && n->sockfd == model[i].second);
  }
  FUZZ_REQUIRE(i == model.size());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput in{data, size};
  Model model;
  while (!in.done()) {
    const uint8_t op = in.byte();
    // A small identifier space so that duplicates are common; now and then any.
    const uint16_t id = (op & 0x80) ? in.u16() : static_cast<uint16_t>(in.byte() % 8);
    auto first =
        std::find_if(model.begin(), model.end(), [id](const auto &e) { return e.first == id; });
    switch (op % 3) {
      case 0: {
        const int32_t fd = static_cast<int8_t>(in.byte());
        zelRTPAddSession(id, fd);
        model.emplace_back(id, fd);
        break;
      }
      case 1: {
        const int32_t want = first == model.end() ? -1 : 0;
        if (first != model.end()) model.erase(first);
        FUZZ_REQUIRE(zelRTPRemoveSession(id) == want);
        break;
      }
      case 2:
        FUZZ_REQUIRE(zelRTPGetSockfdFromSession(id) == (first == model.end() ? -1 : first->second));
        break;
    }
    expectListIs(model);
  }
  while (sessionListHead != nullptr) zelRTPRemoveSession(sessionListHead->sessionId);
  return 0;
}
