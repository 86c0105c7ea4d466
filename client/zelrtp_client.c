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

int zelrtp_client_feed(struct zelrtp_client_decoder *d, const uint8_t *bytes, size_t n,
                       zelrtp_client_frame_fn on_frame, void *ctx) {
  if (d->failed) return -1;
  while (n > 0) {
    /* Gather the header, then the rest of the frame, into the buffer. */
    size_t want =
        d->held < ZELRTP_CLIENT_HEADER_SIZE ? ZELRTP_CLIENT_HEADER_SIZE : frame_size(d->buffer);
    size_t take = want - d->held < n ? want - d->held : n;
    memcpy(d->buffer + d->held, bytes, take);
    d->held += take;
    bytes += take;
    n -= take;
    if (d->held < want) break;

    if (want == ZELRTP_CLIENT_HEADER_SIZE) {
      if (d->buffer[0] != ZELRTP_CLIENT_FRAME_TYPE) return reject(d, "frame type", d->buffer[0]);
      want = frame_size(d->buffer);
      if (want - ZELRTP_CLIENT_HEADER_SIZE > ZELRTP_CLIENT_MAX_PAYLOAD)
        return reject(d, "payload length", (unsigned)(want - ZELRTP_CLIENT_HEADER_SIZE));
      if (want > d->held) continue; /* payload still to come */
    }

    struct zelrtp_client_frame frame;
    frame.message_id = (uint16_t)get_le16(d->buffer + 1);
    frame.length = (uint16_t)(want - ZELRTP_CLIENT_HEADER_SIZE);
    frame.payload = d->buffer + ZELRTP_CLIENT_HEADER_SIZE;
    d->offset += want;
    d->held = 0;
    on_frame(ctx, &frame);
  }
  return 0;
}

size_t zelrtp_client_pending(const struct zelrtp_client_decoder *d) {
  return d->held;
}

const char *zelrtp_client_error(const struct zelrtp_client_decoder *d) {
  return d->error;
}
