/* SPDX-License-Identifier: Apache-2.0 */
#include "zelrtp_client.h"

#include <stdio.h>
#include <string.h>

/* Multi-byte fields go byte by byte, so the host's byte order never shows. */
static void put_le16(uint8_t *p, unsigned value) {
  p[0] = (uint8_t)(value & 0xFFU);
  p[1] = (uint8_t)((value >> 8) & 0xFFU);
}

static unsigned get_le16(const uint8_t *p) {
  return (unsigned)p[0] | ((unsigned)p[1] << 8);
}

int zelrtp_client_encode_header(uint8_t *header, uint16_t message_id, size_t payload_length) {
  if (payload_length > ZELRTP_CLIENT_MAX_PAYLOAD) return -1;
  header[0] = ZELRTP_CLIENT_FRAME_TYPE;
  put_le16(header + 1, message_id);
  put_le16(header + 3, (unsigned)payload_length);
  return 0;
}

void zelrtp_client_decoder_init(struct zelrtp_client_decoder *d) {
  d->held = 0;
  d->offset = 0;
  d->failed = 0;
  d->error[0] = '\0';
}

static int reject(struct zelrtp_client_decoder *d, const char *what, unsigned value) {
  d->failed = 1;
  /* The buffer holds the longest text; a cut one would still name the frame. */
  (void)snprintf(d->error, sizeof d->error, "malformed frame at stream offset %llu: %s %u",
                 (unsigned long long)d->offset, what, value);
  return -1;
}

static size_t frame_size(const uint8_t *header) {
  return ZELRTP_CLIENT_HEADER_SIZE + (size_t)get_le16(header + 3);
}

/* Judges a whole header; the header is then held, so pending() says 5 however it arrived. */
static int check_header(struct zelrtp_client_decoder *d, const uint8_t *header) {
  unsigned length = get_le16(header + 3);
  if (header[0] == ZELRTP_CLIENT_FRAME_TYPE && length <= ZELRTP_CLIENT_MAX_PAYLOAD) return 0;
  if (header != d->buffer) memcpy(d->buffer, header, ZELRTP_CLIENT_HEADER_SIZE);
  d->held = ZELRTP_CLIENT_HEADER_SIZE;
  if (header[0] != ZELRTP_CLIENT_FRAME_TYPE) return reject(d, "frame type", header[0]);
  return reject(d, "payload length", length);
}

/* The frame at frame[0]: its payload is handed over from wherever it lies. */
static void deliver(struct zelrtp_client_decoder *d, const uint8_t *frame, size_t size,
                    zelrtp_client_frame_fn on_frame, void *ctx) {
  struct zelrtp_client_frame f;
  f.message_id = (uint16_t)get_le16(frame + 1);
  f.length = (uint16_t)(size - ZELRTP_CLIENT_HEADER_SIZE);
  f.payload = frame + ZELRTP_CLIENT_HEADER_SIZE;
  d->offset += size;
  d->held = 0;
  on_frame(ctx, &f);
}

int zelrtp_client_feed(struct zelrtp_client_decoder *d, const uint8_t *bytes, size_t n,
                       zelrtp_client_frame_fn on_frame, void *ctx) {
  if (d->failed) return -1;
  if (n == 0) return 0; /* bytes may then be null */

  /* A frame split from an earlier read: gathered in the buffer, its header first. */
  if (d->held > 0) {
    if (d->held < ZELRTP_CLIENT_HEADER_SIZE) {
      size_t take =
          ZELRTP_CLIENT_HEADER_SIZE - d->held < n ? ZELRTP_CLIENT_HEADER_SIZE - d->held : n;
      memcpy(d->buffer + d->held, bytes, take);
      d->held += take;
      bytes += take;
      n -= take;
      if (d->held < ZELRTP_CLIENT_HEADER_SIZE) return 0;
      if (check_header(d, d->buffer) != 0) return -1;
    }
    const size_t size = frame_size(d->buffer);
    const size_t take = size - d->held < n ? size - d->held : n;
    memcpy(d->buffer + d->held, bytes, take);
    d->held += take;
    bytes += take;
    n -= take;
    if (d->held < size) return 0;
    deliver(d, d->buffer, size, on_frame, ctx);
  }

  /* Frames lying whole in this read go to the callback from the caller's bytes. */
  while (n >= ZELRTP_CLIENT_HEADER_SIZE) {
    if (check_header(d, bytes) != 0) return -1;
    const size_t size = frame_size(bytes);
    if (size > n) break;
    bytes += size;
    n -= size;
    deliver(d, bytes - size, size, on_frame, ctx);
  }

  /* What is left starts a frame that a later read finishes; its header, if whole, was judged. */
  if (n > 0) memcpy(d->buffer, bytes, n);
  d->held = n;
  return 0;
}

size_t zelrtp_client_pending(const struct zelrtp_client_decoder *d) {
  return d->held;
}

const char *zelrtp_client_error(const struct zelrtp_client_decoder *d) {
  return d->error;
}
