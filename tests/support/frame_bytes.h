// SPDX-License-Identifier: Apache-2.0
// Whole frames as a client builds them, with the client codec's header
// encoder: what the tests and fuzzers expect the library to put on the wire.
#ifndef ZELRTP_TESTS_FRAME_BYTES_H
#define ZELRTP_TESTS_FRAME_BYTES_H

#include <stdint.h>

#include "support/bytes.h"
#include "zelrtp_client.h"

// The header, then the payload; empty when the encoder refuses the length.
inline Bytes frameBytes(uint16_t messageId, const Bytes &payload) {
  Bytes frame(ZELRTP_CLIENT_HEADER_SIZE);
  if (zelrtp_client_encode_header(frame.data(), messageId, payload.size()) != 0) return {};
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

#endif
