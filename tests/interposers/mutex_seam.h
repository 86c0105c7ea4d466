// SPDX-License-Identifier: Apache-2.0
// Records every pthread_mutex_init and pthread_mutex_destroy made in the
// process, in order, and every lock of a shared mutex that stands destroyed,
// before passing them on to the C library (which would not complain).
#ifndef ZELRTP_TESTS_MUTEX_SEAM_H
#define ZELRTP_TESTS_MUTEX_SEAM_H

#include <pthread.h>

#include <string>
#include <vector>

namespace mutex_seam {
// "init socket", "destroy ion", ...: calls on the two shared mutexes, by name;
// calls on other mutexes are passed on unrecorded.
std::vector<std::string> calls();
void clear();
// Locks of either shared mutex between its destroy and its next init.
int locksOfDestroyedMutexes();
}  // namespace mutex_seam

#endif
