// SPDX-License-Identifier: Apache-2.0
// The client's frame header encoder: the reference frames built from their
// fields, and a payload over the limit refused with nothing written.
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdint.h>

#include "support/bytes.h"
#include "support/frame_bytes.h"
#include "support/reference_frames.h"
#include "zelrtp_client.h"

namespace {

TEST(HeaderEncoderTest, EveryReferenceFrameEncodesFromItsFields) {
  for (const ReferenceFrame &r : referenceFrames())
    EXPECT_EQ(frameBytes(r.messageId, r.payload), r.frame) << r.where;
}

TEST(HeaderEncoderTest, APayloadOverTheLimitIsRefusedAndNothingWritten) {
  for (const size_t length : {size_t{1996}, size_t{0xFFFF}, size_t{0x10000 + 3}, SIZE_MAX}) {
    uint8_t header[ZELRTP_CLIENT_HEADER_SIZE] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(zelrtp_client_encode_header(header, 0x1234, length), -1) << length;
    EXPECT_EQ(Bytes(header, header + sizeof header), Bytes(sizeof header, 0xEE)) << length;
  }
}

}  // namespace
