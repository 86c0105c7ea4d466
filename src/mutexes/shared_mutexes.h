// SPDX-License-Identifier: Apache-2.0
// The two exported mutexes' service state, and the one way the library takes
// the socket mutex: only while it is in service (initialised, not destroyed).
// The proxy registration moves the state; framed sends lock through here.
#ifndef ZELRTP_MUTEXES_SHARED_MUTEXES_H
#define ZELRTP_MUTEXES_SHARED_MUTEXES_H

#include <pthread.h>

#include "platform/compiler.h"
#include "zelrtp.h"

namespace zelrtp {

namespace detail {
// Owned by shared_mutexes.cpp; everyone else reads it through the calls below.
// Zero at load like every other global, beside the mutexes in .bss.
extern bool sharedMutexesOutOfService;
}  // namespace detail

// True from load (the mutexes are statically initialised) until a proxy
// deregistration destroys them; true again after the next registration. The
// host keeps proxy (de)registration apart from framed sends. The relaxed atomic
// makes only the flag's own read and write race-free; it does not make such a
// race safe: a send that has just read "in service" may still lock a mutex that
// a racing deregistration destroys.
inline bool sharedMutexesInService() noexcept {
  return !__atomic_load_n(&detail::sharedMutexesOutOfService, __ATOMIC_RELAXED);
}

// Locks rtp_socket_write_mutex and returns true, or returns false without
// touching it while it is out of service: a destroyed mutex is never locked.
// Inline: every framed send comes through here.
inline bool lockSocketMutexIfInService() noexcept {
  if (ZELRTP_UNLIKELY(!sharedMutexesInService())) return false;
  pthread_mutex_lock(&rtp_socket_write_mutex);
  return true;
}

inline void unlockSocketMutex() noexcept {
  pthread_mutex_unlock(&rtp_socket_write_mutex);
}

// Initialises both mutexes, socket mutex first, unless already in service:
// re-initialising a mutex someone may hold is undefined behaviour.
void bringSharedMutexesIntoService() noexcept;

// Destroys both mutexes, socket mutex first, unless already out of service.
void takeSharedMutexesOutOfService() noexcept;

}  // namespace zelrtp

#endif
