// SPDX-License-Identifier: Apache-2.0
// The client codec on arbitrary streams fed in arbitrary pieces: the decoder
// must yield exactly the frames a one-pass reading of the whole stream finds,
// stop at the first malformed frame, and never crash; the encoder must agree
// with every header that reading accepts.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_require.h"
#include "zelrtp_client.h"

namespace {
struct Frame {
  uint16_t id;
  std::vector<uint8_t> payload;
  bool operator==(const Frame &o) const { return id == o.id && payload == o.payload; }
};

// The reference: frames read front to back until one is malformed or cut off.
// A header is judged once all five of its bytes are there. Along the way the
// encoder must rebuild every well-formed header from its fields, byte for
// byte, and refuse exactly the lengths over 1995.
std::vector<Frame> reference(const uint8_t *p, size_t n, bool *malformed) {
  std::vector<Frame> out;
  size_t at = 0;
  *malformed = false;
  while (n - at >= 5) {
    const uint16_t id = static_cast<uint16_t>(p[at + 1] | (p[at + 2] << 8));
    const size_t len = p[at + 3] | (p[at + 4] << 8);
    uint8_t header[ZELRTP_CLIENT_HEADER_SIZE];
    const int encoded = zelrtp_client_encode_header(header, id, len);
    FUZZ_REQUIRE((encoded == 0) == (len <= 1995));
    if (p[at] != 2 || len > 1995) {
      *malformed = true;
      break;
    }
    FUZZ_REQUIRE(memcmp(header, p + at, sizeof header) == 0);
    if (n - at - 5 < len) break;
    out.push_back({id, std::vector<uint8_t>(p + at + 5, p + at + 5 + len)});
    at += 5 + len;
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the piece size, so that splits land everywhere.
  const size_t piece = 1 + data[0] % 64;
  const uint8_t *stream = data + 1;
  const size_t n = size - 1;

  zelrtp_client_decoder decoder;
  zelrtp_client_decoder_init(&decoder);
  std::vector<Frame> got;
  int result = 0;
  for (size_t at = 0; at < n; at += piece) {
    const size_t take = n - at < piece ? n - at : piece;
    result = zelrtp_client_feed(
        &decoder, stream + at, take,
        [](void *ctx, const zelrtp_client_frame *f) {
          static_cast<std::vector<Frame> *>(ctx)->push_back(
              {f->message_id, std::vector<uint8_t>(f->payload, f->payload + f->length)});
        },
        &got);
    if (result != 0) break;
  }
  bool malformed;
  const std::vector<Frame> want = reference(stream, n, &malformed);
  FUZZ_REQUIRE(got == want);
  FUZZ_REQUIRE((result != 0) == malformed);
  FUZZ_REQUIRE((zelrtp_client_error(&decoder)[0] != '\0') == malformed);
  return 0;
}
