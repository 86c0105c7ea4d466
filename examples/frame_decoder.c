/*
 * Rebuilds frames from a byte stream cut at arbitrary points, copying everything through one
 * buffer. zfd_feed first gathers the five header bytes, checks them, then gathers the payload they
 * announce and calls back. Call zfd_init first; after a rejection only another zfd_init makes the
 * decoder usable again.
 */
#include "frame_decoder.h"

#include <stdio.h>
#include <string.h>

void zfd_init(struct zfd_decoder *d) {
  d->held = 0;
  d->offset = 0;
  d->failed = 0;
  d->error[0] = '\0';
}

static int reject(struct zfd_decoder *d, const char *what, unsigned value) {
  d->failed = 1;
  snprintf(d->error, sizeof d->error, "malformed frame at stream offset %llu: %s %u",
           (unsigned long long)d->offset, what, value);
  return -1;
}

static size_t frame_size(const uint8_t *header) {
  /* The length is little-endian: 03 00 gives 3, so a frame of 8 bytes. */
  return ZFD_HEADER_SIZE + (size_t)(header[3] | (header[4] << 8));
}

int zfd_feed(struct zfd_decoder *d, const uint8_t *bytes, size_t n, zfd_frame_fn on_frame,
             void *ctx) {
  if (d->failed) return -1;
  while (n > 0) {
    /* Gather the header, then the rest of the frame, into the buffer. */
    size_t want = d->held < ZFD_HEADER_SIZE ? ZFD_HEADER_SIZE : frame_size(d->buffer);
    /* Never takes more than the current stage needs, so the length is checked before any payload
       is copied. */
    size_t take = want - d->held < n ? want - d->held : n;
    memcpy(d->buffer + d->held, bytes, take);
    d->held += take;
    bytes += take;
    n -= take;
    if (d->held < want) break;

    if (want == ZFD_HEADER_SIZE) {
      if (d->buffer[0] != ZFD_FRAME_TYPE) return reject(d, "frame type", d->buffer[0]);
      want = frame_size(d->buffer);
      if (want - ZFD_HEADER_SIZE > ZFD_MAX_PAYLOAD)
        return reject(d, "payload length", (unsigned)(want - ZFD_HEADER_SIZE));
      if (want > d->held) continue; /* payload still to come */
    }

    struct zfd_frame frame;
    frame.message_id = (uint16_t)(d->buffer[1] | (d->buffer[2] << 8));
    frame.length = (uint16_t)(want - ZFD_HEADER_SIZE);
    frame.payload = d->buffer + ZFD_HEADER_SIZE;
    /* State moves on before the callback, but the payload stays in the buffer until the loop
       copies again. */
    d->offset += want;
    d->held = 0;
    on_frame(ctx, &frame);
  }
  return 0;
}

size_t zfd_pending(const struct zfd_decoder *d) {
  return d->held;
}

const char *zfd_error(const struct zfd_decoder *d) {
  return d->error;
}
