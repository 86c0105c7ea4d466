/* SPDX-License-Identifier: Apache-2.0 */
/* A bounded multi-producer ring after Dmitry Vyukov's: each cell carries a
 * sequence number saying whose turn it is. A producer claims a position with
 * a CAS on the tail, fills the cell, and publishes it with a release store of
 * the sequence; the consumer reads the cell once its sequence says it is full
 * and hands it back with a release store. No lock, no allocation; a producer
 * that finds the cell of its position still unread reports the queue full.
 * The claim is sequentially consistent: noxlog_queue_empty says why.
 *
 * Each cell stores its sequence less its index, so that zeroed memory is the
 * empty queue and nothing runs at load. */
#include "noxlog_queue.h"

#include <string.h>

#define MASK ((size_t)NOXLOG_QUEUE_CELLS - 1)
_Static_assert((NOXLOG_QUEUE_CELLS & (NOXLOG_QUEUE_CELLS - 1)) == 0, "cells: a power of two");

struct cell {
  size_t turn; /* sequence - index: position + 1 once full, + CELLS once read */
  struct noxlog_line line;
};

/* Tail and head on lines of their own: producers and the consumer do not
 * pass one line back and forth. */
static struct {
  _Alignas(64) size_t tail;
  _Alignas(64) size_t head;
  _Alignas(64) struct cell cells[NOXLOG_QUEUE_CELLS];
} queue;

static size_t sequence_of(const struct cell *c, size_t index) {
  return __atomic_load_n(&c->turn, __ATOMIC_ACQUIRE) + index;
}

int noxlog_queue_push(int32_t module, const char *text, size_t length) {
  size_t position = __atomic_load_n(&queue.tail, __ATOMIC_RELAXED);
  struct cell *c;
  for (;;) {
    c = &queue.cells[position & MASK];
    const intptr_t turn = (intptr_t)(sequence_of(c, position & MASK) - position);
    if (turn == 0) {
      if (__atomic_compare_exchange_n(&queue.tail, &position, position + 1, 1, __ATOMIC_SEQ_CST,
                                      __ATOMIC_RELAXED))
        break;
    } else if (turn < 0) {
      return -1; /* the cell a lap ago is not read yet: full */
    } else {
      position = __atomic_load_n(&queue.tail, __ATOMIC_RELAXED);
    }
  }
  if (length > NOXLOG_LINE_MAX) length = NOXLOG_LINE_MAX;
  c->line.module = module;
  c->line.length = (uint32_t)length;
  memcpy(c->line.text, text, length);
  __atomic_store_n(&c->turn, position + 1 - (position & MASK), __ATOMIC_RELEASE);
  return 0;
}

const struct noxlog_line *noxlog_queue_front(void) {
  const size_t position = __atomic_load_n(&queue.head, __ATOMIC_RELAXED);
  const struct cell *c = &queue.cells[position & MASK];
  return sequence_of(c, position & MASK) == position + 1 ? &c->line : NULL;
}

void noxlog_queue_pop(void) {
  const size_t position = __atomic_load_n(&queue.head, __ATOMIC_RELAXED);
  struct cell *c = &queue.cells[position & MASK];
  __atomic_store_n(&c->turn, position + NOXLOG_QUEUE_CELLS - (position & MASK), __ATOMIC_RELEASE);
  __atomic_store_n(&queue.head, position + 1, __ATOMIC_RELAXED);
}

int noxlog_queue_empty(void) {
  return __atomic_load_n(&queue.tail, __ATOMIC_SEQ_CST) ==
         __atomic_load_n(&queue.head, __ATOMIC_RELAXED);
}

void noxlog_queue_reset(void) {
  for (size_t i = 0; i < NOXLOG_QUEUE_CELLS; ++i)
    __atomic_store_n(&queue.cells[i].turn, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&queue.tail, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&queue.head, 0, __ATOMIC_RELAXED);
}
