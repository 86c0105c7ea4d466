/* SPDX-License-Identifier: Apache-2.0 */
/* One counter of entries not gone out. Adding is a fetch-and-add and taking an
 * exchange, each one atomic read-modify-write, so that a drop counted on one
 * core while another takes the count is announced once, never lost. */
#include "noxlog_drops.h"

#include <stdio.h>

static unsigned long dropped_entries;

void noxlog_drops_add(unsigned long entries) {
  __atomic_fetch_add(&dropped_entries, entries, __ATOMIC_RELAXED);
}

unsigned long noxlog_drops_take(void) {
  return __atomic_exchange_n(&dropped_entries, 0, __ATOMIC_RELAXED);
}

void noxlog_drops_reset(void) {
  __atomic_store_n(&dropped_entries, 0, __ATOMIC_RELAXED);
}

size_t noxlog_drops_notice(char *notice, unsigned long entries) {
  const int n = snprintf(notice, NOXLOG_NOTICE_MAX + 1, "noxlog: dropped entries: %lu\n", entries);
  return n > 0 && n <= NOXLOG_NOTICE_MAX ? (size_t)n : 0;
}
