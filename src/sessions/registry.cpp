// SPDX-License-Identifier: Apache-2.0
// The session registry: a singly linked list, oldest first, whose head is
// exported so that the host walks the same list. No lock: the host keeps
// changes apart from every other registry call and every send.
#include "registry.h"

#include <stddef.h>
#include <stdlib.h>

#include "platform/noxlog.h"

// Hosts walk the list themselves, so the node layout is ABI.
static_assert(offsetof(SessionNode, sessionId) == 0, "SessionNode.sessionId");
static_assert(offsetof(SessionNode, sockfd) == 4, "SessionNode.sockfd");
static_assert(offsetof(SessionNode, next) == 8, "SessionNode.next");
static_assert(sizeof(SessionNode) == 8 + sizeof(void *), "SessionNode size");

SessionNode *sessionListHead = nullptr;

extern "C" void zelRTPAddSession(uint16_t sessionId, int32_t sockfd) noexcept {
  auto *node = static_cast<SessionNode *>(malloc(sizeof(SessionNode)));
  if (node == nullptr) return;
  node->next = nullptr;
  node->sessionId = sessionId;
  node->sockfd = sockfd;

  SessionNode **link = &sessionListHead;
  while (*link != nullptr) link = &(*link)->next;
  *link = node;
  ZELRTP_LOG("zelRTPAddSession success");
}

extern "C" int32_t zelRTPRemoveSession(uint16_t sessionId) noexcept {
  for (SessionNode **link = &sessionListHead; *link != nullptr; link = &(*link)->next) {
    SessionNode *node = *link;
    if (node->sessionId == sessionId) {
      *link = node->next;
      free(node);
      return 0;
    }
  }
  return -1;
}

extern "C" int32_t zelRTPGetSockfdFromSession(uint16_t sessionId) noexcept {
  return zelrtp::findSessionSockfd(sessionId);
}
