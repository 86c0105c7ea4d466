// Whether the two exported mutexes are in service (initialised and not yet
// destroyed). Delivery reads it before locking; the proxy registration moves it.
#ifndef ZELRTP_SHARED_SHARED_MUTEXES_H
#define ZELRTP_SHARED_SHARED_MUTEXES_H

namespace zelrtp {

namespace detail {
// Owned by shared_mutexes.cpp; everyone else reads it through the call below.
// Zero at load like every other global, beside the mutexes in .bss.
extern bool sharedMutexesOutOfService;
}  // namespace detail

// True from load (the mutexes are statically initialised) until a proxy
// deregistration destroys them; true again after the next registration.
// Inline: every framed send asks. The host keeps proxy (de)registration apart
// from framed sends. The relaxed atomic makes only the flag's own read and
// write race-free; it does not make such a race safe: a send that has just
// read "in service" may still lock a mutex that a racing deregistration
// destroys.
inline bool sharedMutexesInService() noexcept {
  return !__atomic_load_n(&detail::sharedMutexesOutOfService, __ATOMIC_RELAXED);
}

// Initialises both mutexes, socket mutex first, unless already in service:
// re-initialising a mutex someone may hold is undefined behaviour.
void bringSharedMutexesIntoService() noexcept;

// Destroys both mutexes, socket mutex first, unless already out of service.
void takeSharedMutexesOutOfService() noexcept;

}  // namespace zelrtp

#endif
