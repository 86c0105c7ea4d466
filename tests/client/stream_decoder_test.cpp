// SPDX-License-Identifier: Apache-2.0
// The client's stream decoder: the reference frames decoded, frames split
// across reads, several in one read, where each frame's payload is handed
// over from, and malformed streams.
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
  std::vector<const uint8_t *> payloadAt;  // where each frame's payload was handed over from
  Collector() { zelrtp_client_decoder_init(&decoder); }
  int feed(const uint8_t *bytes, size_t n) {
    return zelrtp_client_feed(
        &decoder, bytes, n,
        [](void *ctx, const zelrtp_client_frame *f) {
          Collector *c = static_cast<Collector *>(ctx);
          c->frames.push_back({f->message_id, Bytes(f->payload, f->payload + f->length)});
          c->payloadAt.push_back(f->payload);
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

// A frame lying whole in one read reaches the callback from the caller's
// bytes, at its place there; only one split across reads comes from the
// decoder's buffer. Each read is a buffer of its own, so a payload handed over
// from the wrong read, or from the right one at the wrong place, shows.
TEST(StreamDecoderTest, AWholeFrameIsHandedOverFromTheReadAndASplitOneFromTheDecoder) {
  struct From {
    int read;   // which read's bytes; -1 for the decoder's buffer
    size_t at;  // the payload's place in that read
  };
  const From gathered = {-1, 0};
  struct Case {
    const char *name;
    std::vector<size_t> lengths;  // payload lengths; frame i has id 0x100 + i
    std::vector<size_t> cuts;     // stream offsets where one read ends and the next begins
    std::vector<From> from;       // for each frame
  };
  const Case cases[] = {
      {"one frame ending at the read's end", {3}, {}, {{0, 5}}},
      {"an empty frame ending at the read's end, then a frame in the next read",
       {3, 0, 4},
       {13},
       {{0, 5}, {0, 13}, {1, 5}}},
      {"a frame whole after a split one in the same read", {3, 4}, {4}, {gathered, {1, 9}}},
      {"a split header, then two whole frames", {3, 4, 0}, {2}, {gathered, {1, 11}, {1, 20}}},
      {"a whole header with its payload in the next read, then a whole frame",
       {3, 2},
       {6},
       {gathered, {1, 7}}},
      {"whole frames, then a frame split at its header",
       {1, 1, 2},
       {14},
       {{0, 5}, {0, 11}, gathered}},
      {"one frame across three reads, then a whole one", {10, 0}, {3, 9}, {gathered, {2, 11}}},
      {"the largest frame whole", {1995}, {}, {{0, 5}}},
      {"the largest frame split before its last byte", {1995}, {1999}, {gathered}},
      {"the largest frame whole after a split one", {1, 1995}, {3}, {gathered, {1, 8}}},
      {"the largest frame whole, then one split", {1995, 1995}, {2001}, {{0, 5}, gathered}},
  };
  for (const Case &k : cases) {
    Bytes stream;
    std::vector<Frame> want;
    for (size_t i = 0; i < k.lengths.size(); ++i) {
      Frame f{static_cast<uint16_t>(0x100 + i), Bytes(k.lengths[i])};
      for (size_t j = 0; j < f.payload.size(); ++j) f.payload[j] = static_cast<uint8_t>(i * 31 + j);
      const Bytes bytes = frameBytes(f.id, f.payload);
      stream.insert(stream.end(), bytes.begin(), bytes.end());
      want.push_back(f);
    }
    std::vector<Bytes> reads;
    size_t start = 0;
    for (size_t cut : k.cuts) {
      reads.emplace_back(stream.begin() + start, stream.begin() + cut);
      start = cut;
    }
    reads.emplace_back(stream.begin() + start, stream.end());

    Collector c;
    for (const Bytes &r : reads) ASSERT_EQ(c.feed(r.data(), r.size()), 0) << k.name;
    EXPECT_EQ(c.frames, want) << k.name;
    EXPECT_EQ(zelrtp_client_pending(&c.decoder), 0u) << k.name;
    ASSERT_EQ(c.payloadAt.size(), k.from.size()) << k.name;
    for (size_t i = 0; i < k.from.size(); ++i) {
      const From &f = k.from[i];
      const uint8_t *expected = f.read < 0 ? c.decoder.buffer + ZELRTP_CLIENT_HEADER_SIZE
                                           : reads[static_cast<size_t>(f.read)].data() + f.at;
      EXPECT_EQ(c.payloadAt[i], expected) << k.name << ": frame " << i;
    }
  }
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

    // The same stream in two reads cut anywhere: the bad header found whole in
    // a read or gathered across two, after a frame whole or split, gives the
    // same answers, with the bad header held.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
      Collector s;
      const int first = s.feed(bytes.data(), cut);
      EXPECT_EQ(first, cut >= 13 ? -1 : 0) << k.name << ", cut at " << cut;
      EXPECT_EQ(s.feed(bytes.data() + cut, bytes.size() - cut), -1) << k.name << ", cut at " << cut;
      EXPECT_EQ(s.frames, c.frames) << k.name << ", cut at " << cut;
      EXPECT_EQ(zelrtp_client_error(&s.decoder), k.error) << k.name << ", cut at " << cut;
      EXPECT_EQ(zelrtp_client_pending(&s.decoder), 5u) << k.name << ", cut at " << cut;
      EXPECT_EQ(s.feed(after.data(), after.size()), -1) << k.name << ", cut at " << cut;
    }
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
