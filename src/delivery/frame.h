// SPDX-License-Identifier: Apache-2.0
// Byte layout of a control-message frame, encoded explicitly: little-endian
// fields at odd offsets, independent of host byte order and struct packing.
#ifndef ZELRTP_DELIVERY_FRAME_H
#define ZELRTP_DELIVERY_FRAME_H

#include <stddef.h>
#include <stdint.h>

#include "zelrtp.h"

namespace zelrtp {

// Fixes where each header field sits and writes those five bytes into a caller's buffer; the
// payload, from kPayloadOffset on, is left to the caller.
constexpr size_t kFrameTypeOffset = 0;
constexpr size_t kMessageIdOffset = 1;
constexpr size_t kPayloadLengthOffset = 3;
constexpr size_t kPayloadOffset = ZELRTP_FRAME_HEADER_SIZE;
constexpr size_t kFrameCapacity = ZELRTP_FRAME_CAPACITY;
constexpr size_t kMaxPayload = ZELRTP_MAX_PAYLOAD;

// Each offset must equal the previous one plus that field's width, so resizing one field alone
// stops the build.
static_assert(kMessageIdOffset == kFrameTypeOffset + 1, "frameType is one byte");
static_assert(kPayloadLengthOffset == kMessageIdOffset + 2, "messageId is two bytes");
static_assert(kPayloadOffset == kPayloadLengthOffset + 2, "payloadLength is two bytes");
static_assert(kPayloadOffset + kMaxPayload == kFrameCapacity, "header plus payload fill the frame");
static_assert(kMaxPayload == 1995, "clients rely on the 1995-byte payload limit");

// Byte stores need no alignment; 1995 (0x07CB) goes out as CB, then 07.
inline void storeLe16(uint8_t *at, uint16_t value) noexcept {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// Checks nothing: frame needs room for five bytes, and a payloadLength above kMaxPayload would be
// encoded as given.
inline void encodeFrameHeader(uint8_t *frame, uint16_t messageId, uint16_t payloadLength) noexcept {
  frame[kFrameTypeOffset] = ZELRTP_FRAME_TYPE;
  storeLe16(frame + kMessageIdOffset, messageId);
  storeLe16(frame + kPayloadLengthOffset, payloadLength);
}

}  // namespace zelrtp

#endif
