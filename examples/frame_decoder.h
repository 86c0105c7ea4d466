/* Client-side decoder of the control-message stream: feed it bytes as they
 * arrive from the socket, in pieces of any size, and it hands back each whole
 * frame. It allocates nothing; a frame is at most 2000 bytes.
 *
 *   struct zfd_decoder d;
 *   zfd_init(&d);
 *   while ((n = read(fd, buf, sizeof buf)) > 0)
 *     if (zfd_feed(&d, buf, n, on_frame, ctx) != 0) { puts(zfd_error(&d)); break; }
 */
#ifndef ZELRTP_EXAMPLES_FRAME_DECODER_H
#define ZELRTP_EXAMPLES_FRAME_DECODER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZFD_FRAME_TYPE 2
#define ZFD_HEADER_SIZE 5
#define ZFD_MAX_PAYLOAD 1995

struct zfd_frame {
  uint16_t message_id;
  uint16_t length;        /* payload bytes */
  const uint8_t *payload; /* valid during the callback only */
};

typedef void (*zfd_frame_fn)(void *ctx, const struct zfd_frame *frame);

struct zfd_decoder {
  uint8_t buffer[ZFD_HEADER_SIZE + ZFD_MAX_PAYLOAD];
  size_t held;     /* bytes of the current, unfinished frame */
  uint64_t offset; /* stream offset of buffer[0] */
  int failed;      /* set once a malformed frame was seen; sticky */
  char error[96];
};

void zfd_init(struct zfd_decoder *decoder);

/* Consumes n bytes, calling on_frame for every frame they complete. Returns 0,
 * or -1 once the stream holds a malformed frame (a type byte other than 2, or a
 * length over 1995): no frame at or after it is reported, and zfd_error says
 * what was found where. */
int zfd_feed(struct zfd_decoder *decoder, const uint8_t *bytes, size_t n, zfd_frame_fn on_frame,
             void *ctx);

/* Bytes of an unfinished frame still held (0 at a frame boundary). */
size_t zfd_pending(const struct zfd_decoder *decoder);

/* Why the stream was rejected, or "" while it is well formed. */
const char *zfd_error(const struct zfd_decoder *decoder);

#ifdef __cplusplus
}
#endif

#endif
