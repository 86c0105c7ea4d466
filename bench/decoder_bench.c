/* SPDX-License-Identifier: Apache-2.0 */
/* Frames decoded per second by the C client decoder, on the stream that
 * DecoderBench.java decodes in Java: frames of one payload size, message
 * identifiers counting up, byte i of a payload (id + i) mod 256, fed in 4 KiB
 * pieces as a client's reads give them. Each of 7 rounds decodes for at least
 * a second; the median round is printed.
 * Usage: zelrtp_decoder_bench [PAYLOAD_BYTES...] (default 100 1995) */
#define _POSIX_C_SOURCE 200809L /* clock_gettime under strict C */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zelrtp_client.h"

enum { STREAM_BYTES = 1 << 20, PIECE = 4096, ROUNDS = 7 };

struct sink {
  uint64_t frames;
  uint64_t sum; /* what the frames were read for, so none is skipped */
};

static void on_frame(void *ctx, const struct zelrtp_client_frame *f) {
  struct sink *s = ctx;
  ++s->frames;
  s->sum += f->message_id + (f->length ? f->payload[f->length - 1] : 0u);
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static int bench(unsigned payload) {
  const size_t frame = ZELRTP_CLIENT_HEADER_SIZE + payload;
  const size_t count = STREAM_BYTES / frame;
  const size_t size = count * frame;
  uint8_t *stream = malloc(size);
  struct zelrtp_client_decoder d;
  struct sink s = {0, 0};
  double rates[ROUNDS];
  size_t i, j;
  int r;
  if (stream == NULL) return 1;
  for (i = 0; i < count; ++i) {
    uint8_t *f = stream + i * frame;
    if (zelrtp_client_encode_header(f, (uint16_t)i, payload) != 0) return 1;
    for (j = 0; j < payload; ++j) f[ZELRTP_CLIENT_HEADER_SIZE + j] = (uint8_t)(i + j);
  }
  zelrtp_client_decoder_init(&d);
  for (r = 0; r < ROUNDS; ++r) {
    uint64_t before = s.frames;
    double start = now(), elapsed;
    do {
      for (i = 0; i < size; i += PIECE) {
        size_t n = size - i < PIECE ? size - i : PIECE;
        if (zelrtp_client_feed(&d, stream + i, n, on_frame, &s) != 0) return 1;
      }
      elapsed = now() - start;
    } while (elapsed < 1.0);
    rates[r] = (double)(s.frames - before) / elapsed;
  }
  qsort(rates, ROUNDS, sizeof rates[0], by_value);
  printf("C decoder, %4u-byte frames, 4 KiB reads: %6.2f M frames/s, %7.1f ns a frame\n", payload,
         rates[ROUNDS / 2] / 1e6, 1e9 / rates[ROUNDS / 2]);
  if (s.sum == 0) return 1; /* read, so that no frame's work is skipped */
  free(stream);
  return 0;
}

int main(int argc, char **argv) {
  int i;
  if (argc < 2) return bench(100) || bench(1995);
  for (i = 1; i < argc; ++i)
    if (bench((unsigned)strtoul(argv[i], NULL, 10)) != 0) return 1;
  return 0;
}
