// SPDX-License-Identifier: Apache-2.0
// The two exported mutexes and their service state.
#include "shared_mutexes.h"

#include <pthread.h>

#include "zelrtp.h"

pthread_mutex_t rtp_socket_write_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t rtp_ion_memory_write_mutex = PTHREAD_MUTEX_INITIALIZER;

namespace zelrtp {

// False must agree with the static initialisers above: the first registration then returns early
// instead of initialising live mutexes again.
bool detail::sharedMutexesOutOfService = false;

void bringSharedMutexesIntoService() noexcept {
  if (sharedMutexesInService()) return;
  pthread_mutex_init(&rtp_socket_write_mutex, nullptr);
  pthread_mutex_init(&rtp_ion_memory_write_mutex, nullptr);
  // Relaxed, so this store alone does not order the two initialisations for other threads.
  __atomic_store_n(&detail::sharedMutexesOutOfService, false, __ATOMIC_RELAXED);
}

void takeSharedMutexesOutOfService() noexcept {
  // A repeated deregistration stops here, as destroying a mutex twice is undefined behaviour.
  if (!sharedMutexesInService()) return;
  pthread_mutex_destroy(&rtp_socket_write_mutex);
  pthread_mutex_destroy(&rtp_ion_memory_write_mutex);
  __atomic_store_n(&detail::sharedMutexesOutOfService, true, __ATOMIC_RELAXED);
}

}  // namespace zelrtp
