// The client side's decoder: frames split across reads, several in one
// read, empty payloads, and malformed streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelrtp_client.h"

namespace {

struct Frame {
  uint16_t id;
  std::vector<uint8_t> payload;
  bool operator==(const Frame &o) const { return id == o.id && payload == o.payload; }
};

// Builds the wire form the decoder reads: type byte 2, then the id and the payload length, each
// low byte first, then the payload. Id 0x1234 with AA BB CC becomes 02 34 12 03 00 AA BB CC.
std::vector<uint8_t> encode(const std::vector<Frame> &frames) {
  std::vector<uint8_t> out;
  for (const Frame &f : frames) {
    const size_t n = f.payload.size();
    out.insert(out.end(), {2, uint8_t(f.id), uint8_t(f.id >> 8), uint8_t(n), uint8_t(n >> 8)});
    out.insert(out.end(), f.payload.begin(), f.payload.end());
  }
  return out;
}

struct Collector {
  zelrtp_client_decoder decoder;
  std::vector<Frame> frames;
  Collector() { zelrtp_client_decoder_init(&decoder); }
  int feed(const uint8_t *bytes, size_t n) {
    return zelrtp_client_feed(
        &decoder, bytes, n,
        [](void *ctx, const zelrtp_client_frame *f) {
          static_cast<Collector *>(ctx)->frames.push_back(
              {f->message_id, std::vector<uint8_t>(f->payload, f->payload + f->length)});
        },
        this);
  }
};

// Holds the largest payload, 1995 bytes, and empty ones both between frames and at the very end,
// where no later byte could trigger delivery. Encoded it is 8 + 5 + 2000 + 5 = 2018 bytes.
const std::vector<Frame> kStream = {
    {0x1234, {0xAA, 0xBB, 0xCC}},
    {0xFFFF, {}},
    {0x0001, std::vector<uint8_t>(1995, 0x5A)},
    {0x0000, {}},
};

TEST(ClientDecoderTest, WholeStreamInOneReadYieldsEveryFrameInOrder) {
  const std::vector<uint8_t> bytes = encode(kStream);
  Collector c;
  EXPECT_EQ(c.feed(bytes.data(), bytes.size()), 0);
  EXPECT_EQ(c.frames, kStream);
  EXPECT_EQ(zelrtp_client_pending(&c.decoder), 0u);
  EXPECT_STREQ(zelrtp_client_error(&c.decoder), "");
}

TEST(ClientDecoderTest, AnySplitIntoTwoReadsGivesTheSameFrames) {
  const std::vector<uint8_t> bytes = encode(kStream);
  // Both ends are included, so a read of zero bytes is tried before and after the whole stream.
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    Collector c;
    ASSERT_EQ(c.feed(bytes.data(), cut), 0);
    ASSERT_EQ(c.feed(bytes.data() + cut, bytes.size() - cut), 0);
    ASSERT_EQ(c.frames, kStream) << "cut at " << cut;
  }
}

TEST(ClientDecoderTest, ByteByByteHoldsAnUnfinishedFrame) {
  const std::vector<uint8_t> bytes = encode({{7, {1, 2, 3}}});
  Collector c;
  // Stops one byte short: of the 8 encoded bytes 7 go in, and pending counts header bytes too,
  // rising from 1 to 7.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    ASSERT_EQ(c.feed(&bytes[i], 1), 0);
    EXPECT_TRUE(c.frames.empty());
    EXPECT_EQ(zelrtp_client_pending(&c.decoder), i + 1);
  }
  c.feed(&bytes.back(), 1);
  EXPECT_EQ(c.frames, (std::vector<Frame>{{7, {1, 2, 3}}}));
}

TEST(ClientDecoderTest, MalformedFrameIsReportedAndNothingAfterItIsYielded) {
  struct Case {
    const char *name;
    std::vector<uint8_t> tail;
    std::string error;
  };
  // The good frame put first takes 5 + 3 = 8 bytes, hence offset 8 in each text; 'h' is 104, and
  // 0xCC, 0x07 read low byte first is 1996, one over the limit.
  const Case cases[] = {
      {"type byte", {0x03, 0, 0, 0, 0}, "malformed frame at stream offset 8: frame type 3"},
      {"raw text", {'h', 'e', 'l', 'l', 'o'}, "malformed frame at stream offset 8: frame type 104"},
      {"length",
       {0x02, 0, 0, 0xCC, 0x07},  // 1996
       "malformed frame at stream offset 8: payload length 1996"},
  };
  for (const Case &k : cases) {
    std::vector<uint8_t> bytes = encode({{0x1234, {0xAA, 0xBB, 0xCC}}});
    bytes.insert(bytes.end(), k.tail.begin(), k.tail.end());
    const std::vector<uint8_t> after = encode({{1, {}}});
    bytes.insert(bytes.end(), after.begin(), after.end());
    Collector c;
    EXPECT_EQ(c.feed(bytes.data(), bytes.size()), -1) << k.name;
    // The frame ahead of the bad one is still delivered, though the call as a whole returns -1.
    EXPECT_EQ(c.frames.size(), 1u) << k.name;
    EXPECT_EQ(zelrtp_client_error(&c.decoder), k.error) << k.name;
    EXPECT_EQ(c.feed(after.data(), after.size()), -1) << k.name << ": failure is sticky";
    EXPECT_EQ(c.frames.size(), 1u) << k.name;
  }
}

}  // namespace
