// SPDX-License-Identifier: Apache-2.0
// The client's stream decoder: the reference frames decoded, frames split
// across reads, several in one read, and malformed streams.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/frame_bytes.h"
#include "support/reference_frames.h"
#include "zelrtp_client.h"

namespace {

struct Frame {
  uint16_t id;
  Bytes payload;
  bool operator==(const Frame &o) const { return id == o.id && payload == o.payload; }
};

struct Collector {
  zelrtp_client_decoder decoder;
  std::vector<Frame> frames;
  Collector() { zelrtp_client_decoder_init(&decoder); }
  int feed(const uint8_t *bytes, size_t n) {
    return zelrtp_client_feed(
        &decoder, bytes, n,
        [](void *ctx, const zelrtp_client_frame *f) {
          static_cast<Collector *>(ctx)->frames.push_back(
              {f->message_id, Bytes(f->payload, f->payload + f->length)});
        },
        this);
  }
};

TEST(StreamDecoderTest, EveryReferenceFrameDecodesToItsFields) {
  for (const ReferenceFrame &r : referenceFrames()) {
    Collector c;
    EXPECT_EQ(c.feed(r.frame.data(), r.frame.size()), 0) << r.where;
    EXPECT_EQ(c.frames, (std::vector<Frame>{{r.messageId, r.payload}})) << r.where;
    EXPECT_EQ(zelrtp_client_pending(&c.decoder), 0u) << r.where;
  }
}

TEST(StreamDecoderTest, TheReferenceStreamCutAnywhereGivesEveryFrameInOrder) {
  Bytes stream;
  std::vector<Frame> want;
  for (const ReferenceFrame &r : referenceFrames()) {
    stream.insert(stream.end(), r.frame.begin(), r.frame.end());
    want.push_back({r.messageId, r.payload});
  }
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    Collector c;
    ASSERT_EQ(c.feed(stream.data(), cut), 0);
    ASSERT_EQ(c.feed(stream.data() + cut, stream.size() - cut), 0);
    ASSERT_EQ(c.frames, want) << "cut at " << cut;
    ASSERT_EQ(zelrtp_client_pending(&c.decoder), 0u) << "cut at " << cut;
    ASSERT_STREQ(zelrtp_client_error(&c.decoder), "") << "cut at " << cut;
  }
}

TEST(StreamDecoderTest, ByteByByteHoldsAnUnfinishedFrame) {
  const Bytes bytes = frameBytes(7, {1, 2, 3});
  Collector c;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    ASSERT_EQ(c.feed(&bytes[i], 1), 0);
    EXPECT_TRUE(c.frames.empty());
    EXPECT_EQ(zelrtp_client_pending(&c.decoder), i + 1);
  }
  EXPECT_EQ(c.feed(&bytes.back(), 1), 0);
  EXPECT_EQ(c.frames, (std::vector<Frame>{{7, {1, 2, 3}}}));
}

TEST(StreamDecoderTest, MalformedFrameIsReportedAndNothingAfterItIsYielded) {
  struct Case {
    const char *name;
    Bytes tail;
    std::string error;
  };
  const Case cases[] = {
      {"type byte", {0x03, 0, 0, 0, 0}, "malformed frame at stream offset 8: frame type 3"},
      {"raw text", {'h', 'e', 'l', 'l', 'o'}, "malformed frame at stream offset 8: frame type 104"},
      // Headers the encoder refuses to build: lengths 1996 and 65535.
      {"length",
       {0x02, 0, 0, 0xCC, 0x07},
       "malformed frame at stream offset 8: payload length 1996"},
      {"largest length",
       {0x02, 0, 0, 0xFF, 0xFF},
       "malformed frame at stream offset 8: payload length 65535"},
  };
  for (const Case &k : cases) {
    Bytes bytes = frameBytes(0x1234, {0xAA, 0xBB, 0xCC});
    bytes.insert(bytes.end(), k.tail.begin(), k.tail.end());
    const Bytes after = frameBytes(1, {});
    bytes.insert(bytes.end(), after.begin(), after.end());
    Collector c;
    EXPECT_EQ(c.feed(bytes.data(), bytes.size()), -1) << k.name;
    EXPECT_EQ(c.frames.size(), 1u) << k.name;
    EXPECT_EQ(zelrtp_client_error(&c.decoder), k.error) << k.name;
    EXPECT_EQ(c.feed(after.data(), after.size()), -1) << k.name << ": failure is sticky";
    EXPECT_EQ(c.frames.size(), 1u) << k.name;
  }
}

// The longest error the decoder can give: the largest length at the largest
// stream offset. No test can feed 2^64 bytes, so the offset is set where such
// a stream would have brought it; the text must arrive whole.
TEST(StreamDecoderTest, TheLongestErrorTextArrivesWhole) {
  const Bytes header = {0x02, 0x34, 0x12, 0xFF, 0xFF};
  Collector c;
  c.decoder.offset = UINT64_MAX;
  EXPECT_EQ(c.feed(header.data(), header.size()), -1);
  EXPECT_TRUE(c.frames.empty());
  EXPECT_STREQ(zelrtp_client_error(&c.decoder),
               "malformed frame at stream offset 18446744073709551615: payload length 65535");
}

}  // namespace
