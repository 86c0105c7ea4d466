// Whether the two exported mutexes are in service (initialised and not yet
// destroyed). Delivery reads it before locking; the proxy registration moves it.
#ifndef ZELRTP_SHARED_SHARED_MUTEXES_H
#define ZELRTP_SHARED_SHARED_MUTEXES_H

namespace zelrtp {

// True from load (the mutexes are statically initialised) until a proxy
// deregistration destroys them; true again after the next registration.
bool sharedMutexesInService() noexcept;

// Initialises both mutexes, socket mutex first, unless already in service:
// re-initialising a mutex someone may hold is undefined behaviour.
void bringSharedMutexesIntoService() noexcept;

// Destroys both mutexes, socket mutex first, unless already out of service.
void takeSharedMutexesOutOfService() noexcept;

}  // namespace zelrtp

#endif
