/* SPDX-License-Identifier: Apache-2.0 */
/* The client application's side of the control-message stream: a decoder that
 * takes bytes as they arrive from the socket, in pieces of any size, and hands
 * back each whole frame, and an encoder of the frame header. Nothing here
 * allocates, locks or keeps global state; a decoder belongs to one stream.
 *
 *   offset 0  frame type     1 byte, always ZELRTP_CLIENT_FRAME_TYPE (0x02)
 *   offset 1  messageId      2 bytes, little-endian
 *   offset 3  payloadLength  2 bytes, little-endian, N <= ZELRTP_CLIENT_MAX_PAYLOAD
 *   offset 5  payload        N bytes
 *
 *   struct zelrtp_client_decoder d;
 *   uint8_t buf[4096];
 *   ssize_t n;
 *   zelrtp_client_decoder_init(&d);
 *   while ((n = read(fd, buf, sizeof buf)) > 0)
 *     if (zelrtp_client_feed(&d, buf, (size_t)n, on_frame, ctx) != 0) {
 *       puts(zelrtp_client_error(&d));
 *       break;
 *     }
 */
#ifndef ZELRTP_CLIENT_H
#define ZELRTP_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZELRTP_CLIENT_FRAME_TYPE 0x02
#define ZELRTP_CLIENT_HEADER_SIZE 5
#define ZELRTP_CLIENT_MAX_PAYLOAD 1995
#define ZELRTP_CLIENT_MAX_FRAME (ZELRTP_CLIENT_HEADER_SIZE + ZELRTP_CLIENT_MAX_PAYLOAD) /* 2000 */

/* ---- Encoding ------------------------------------------------------------ */

/* Writes the five header bytes of a frame carrying payload_length bytes, least
 * significant byte first whatever the host's byte order. Returns 0, or -1 and
 * writes nothing when payload_length is over ZELRTP_CLIENT_MAX_PAYLOAD. */
int zelrtp_client_encode_header(uint8_t *header, uint16_t message_id, size_t payload_length);

/* ---- Decoding ------------------------------------------------------------ */

/* A frame that lies whole in the bytes of one feed is handed over from them
 * (payload points into those bytes); only a frame split across feeds is
 * gathered in the decoder's buffer first. */
struct zelrtp_client_frame {
  uint16_t message_id;
  uint16_t length;        /* payload bytes */
  const uint8_t *payload; /* valid during the callback only */
};

typedef void (*zelrtp_client_frame_fn)(void *ctx, const struct zelrtp_client_frame *frame);

/* Holds one unfinished frame; its fields are the decoder's own. */
struct zelrtp_client_decoder {
  uint8_t buffer[ZELRTP_CLIENT_MAX_FRAME];
  size_t held;     /* bytes of the current, unfinished frame */
  uint64_t offset; /* stream offset of buffer[0] */
  int failed;      /* set once a malformed frame was seen; sticky */
  char error[96];
};

void zelrtp_client_decoder_init(struct zelrtp_client_decoder *d);

/* Consumes n bytes, calling on_frame for every frame they complete. Returns 0,
 * or -1 once the stream holds a malformed frame (a type byte other than 2, or a
 * length over 1995): no frame at or after it is reported, every later call
 * returns -1 at once, and zelrtp_client_error says what was found where. */
int zelrtp_client_feed(struct zelrtp_client_decoder *d, const uint8_t *bytes, size_t n,
                       zelrtp_client_frame_fn on_frame, void *ctx);

/* Bytes of an unfinished frame still held (0 at a frame boundary). */
size_t zelrtp_client_pending(const struct zelrtp_client_decoder *d);

/* Why the stream was rejected, or "" while it is well formed. */
const char *zelrtp_client_error(const struct zelrtp_client_decoder *d);

#ifdef __cplusplus
}
#endif

#endif
