/* SPDX-License-Identifier: Apache-2.0 */
/* The stand-in's bounded queue of lines: fixed static memory, lock-free for
 * any number of producers, one consumer (the writer). A producer never waits
 * and never makes a system call: a full queue refuses the line. */
#ifndef ZELRTP_PLATFORM_NOXLOG_QUEUE_H
#define ZELRTP_PLATFORM_NOXLOG_QUEUE_H

#include <stddef.h>
#include <stdint.h>

/* The longest line an entry becomes, its '\n' included: a cell's size. */
#define NOXLOG_LINE_MAX 1024

/* Lines the queue holds. A burst of the library's (an entry per send or
 * registration, a few hundred when a host sets up or tears down its sessions)
 * fits while the writer sleeps; 256 cells of 1 KiB are 260 KiB of zeroed
 * memory, touched only as far as the queue has been used. A power of two. */
#define NOXLOG_QUEUE_CELLS 256

struct noxlog_line {
  int32_t module; /* the entry's first leading value */
  uint32_t length;
  char text[NOXLOG_LINE_MAX];
};

/* Copies the line in: 0, or -1 when the queue is full. Any thread. */
int noxlog_queue_push(int32_t module, const char *text, size_t length);

/* The oldest line, or NULL when there is none; valid until noxlog_queue_pop.
 * The consumer only. */
const struct noxlog_line *noxlog_queue_front(void);

/* Frees the line noxlog_queue_front gave. The consumer only. */
void noxlog_queue_pop(void);

/* 1 when every place a producer has claimed has been popped: no line queued,
 * none being copied in. The consumer only. Its look at the producers' side is
 * sequentially consistent, as a producer's claim is, so that a consumer that
 * says it sleeps and then looks, and a producer that claims and then looks
 * whether it sleeps, cannot both miss the other (noxlog_writer.c). */
int noxlog_queue_empty(void);

/* Empties the queue, for a child after fork: no other thread then exists. */
void noxlog_queue_reset(void);

#endif /* ZELRTP_PLATFORM_NOXLOG_QUEUE_H */
