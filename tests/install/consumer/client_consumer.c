/* SPDX-License-Identifier: Apache-2.0 */
/* Uses the installed client codec: one frame encoded, then decoded. */
#include <stdio.h>
#include <string.h>

#include <zelrtp_client.h>

/* Adds to the int behind ctx only when id, length and payload all match, so main's check for whole
   == 1 fails on a lost, altered or repeated frame. The length is tested before memcmp reads three
   bytes of payload. */
static void on_frame(void *ctx, const struct zelrtp_client_frame *frame) {
  if (frame->message_id == 0x1234 && frame->length == 3 && memcmp(frame->payload, "abc", 3) == 0)
    ++*(int *)ctx;
}

int main(void) {
  uint8_t frame[ZELRTP_CLIENT_HEADER_SIZE + 3];
  struct zelrtp_client_decoder decoder;
  int whole = 0;
  if (zelrtp_client_encode_header(frame, 0x1234, 3) != 0) return 1;
  memcpy(frame + ZELRTP_CLIENT_HEADER_SIZE, "abc", 3);
  zelrtp_client_decoder_init(&decoder);
  if (zelrtp_client_feed(&decoder, frame, sizeof frame, on_frame, &whole) != 0 || whole != 1)
    return 1;
  puts("client consumer: frame encoded and decoded");
  return 0;
}
