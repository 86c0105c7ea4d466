// SPDX-License-Identifier: Apache-2.0
#include "interposers/alloc_seam.h"

#include <stddef.h>

// glibc's own entry points behind the public names.
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *old, size_t size);

namespace {
// Both start from constants, so malloc can use them before constructors have run.
thread_local bool failing = false;
thread_local long count = 0;
}  // namespace

namespace alloc_seam {
void failAllocations(bool on) {
  failing = on;
}
long allocations() {
  return count;
}
}  // namespace alloc_seam

extern "C" void *malloc(size_t size) {
  ++count;
  // A refused call returns a bare null and leaves errno as it was.
  return failing ? nullptr : __libc_malloc(size);
}

extern "C" void *calloc(size_t n, size_t size) {
  ++count;
  return failing ? nullptr : __libc_calloc(n, size);
}

extern "C" void *realloc(void *old, size_t size) {
  ++count;
  // When refused, old is neither freed nor moved, so the caller still owns that block.
  return failing ? nullptr : __libc_realloc(old, size);
}
