// SPDX-License-Identifier: Apache-2.0
// The test executable's own malloc, calloc and realloc: they count and, when
// told to, fail the calling thread's allocations. The library's calls land here
// first at symbol resolution; nothing in the library knows.
#ifndef ZELRTP_TESTS_ALLOC_SEAM_H
#define ZELRTP_TESTS_ALLOC_SEAM_H

namespace alloc_seam {
void failAllocations(bool on);  // this thread only
long allocations();             // made by this thread so far, failed ones included
}  // namespace alloc_seam

#endif
