// SPDX-License-Identifier: Apache-2.0
// The client codec on arbitrary streams fed in arbitrary pieces: the decoder
// must yield exactly the frames a one-pass reading of the whole stream finds,
// each from the piece it lies whole in, at its place there, or else from the
// decoder's buffer, stop at the first malformed frame, and never crash; the
// encoder must agree with every header that reading accepts.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_require.h"
#include "zelrtp_client.h"

namespace {
struct Frame {
  uint16_t id;
  std::vector<uint8_t> payload;
  const uint8_t *from;  // where the payload was handed over from
  bool operator==(const Frame &o) const {
    return id == o.id && payload == o.payload && from == o.from;
  }
};

// The reference: frames read front to back until one is malformed or cut off.
// A header is judged once all five of its bytes are there. A frame within one
// piece is handed over from the stream itself, one that spans pieces from
// gathered, the decoder's buffer; held is what is left: the bytes of the frame
// the stream ends in, or the five of a malformed header, which error names
// with its stream offset as docs/client.md gives the text. Along the way the
// encoder must rebuild every well-formed header from its fields, byte for
// byte, and refuse exactly the lengths over 1995.
std::vector<Frame> reference(const uint8_t *p, size_t n, size_t piece, const uint8_t *gathered,
                             bool *malformed, size_t *held, std::string *error) {
  std::vector<Frame> out;
  size_t at = 0;
  *malformed = false;
  error->clear();
  while (n - at >= 5) {
    const uint16_t id = static_cast<uint16_t>(p[at + 1] | (p[at + 2] << 8));
    const size_t len = p[at + 3] | (p[at + 4] << 8);
    uint8_t header[ZELRTP_CLIENT_HEADER_SIZE];
    const int encoded = zelrtp_client_encode_header(header, id, len);
    FUZZ_REQUIRE((encoded == 0) == (len <= 1995));
    if (p[at] != 2 || len > 1995) {
      *malformed = true;
      *held = 5;
      *error = "malformed frame at stream offset " + std::to_string(at) +
               (p[at] != 2 ? ": frame type " + std::to_string(p[at])
                           : ": payload length " + std::to_string(len));
      return out;
    }
    FUZZ_REQUIRE(memcmp(header, p + at, sizeof header) == 0);
    if (n - at - 5 < len) break;
    const bool whole = at / piece == (at + 5 + len - 1) / piece;
    out.push_back(
        {id, std::vector<uint8_t>(p + at + 5, p + at + 5 + len), whole ? p + at + 5 : gathered});
    at += 5 + len;
  }
  *held = n - at;
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the piece size, so that splits land everywhere: 1 to
  // 64 bytes, or a multiple of 64 up to a 4 KiB read, which holds whole frames
  // of every length.
  const size_t piece = data[0] < 192 ? 1 + data[0] % 64u : 64u * (data[0] - 191u);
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
              {f->message_id, std::vector<uint8_t>(f->payload, f->payload + f->length),
               f->payload});
        },
        &got);
    if (result != 0) break;
  }
  bool malformed;
  size_t held;
  std::string error;
  const std::vector<Frame> want = reference(
      stream, n, piece, decoder.buffer + ZELRTP_CLIENT_HEADER_SIZE, &malformed, &held, &error);
  FUZZ_REQUIRE(got == want);
  FUZZ_REQUIRE((result != 0) == malformed);
  FUZZ_REQUIRE(zelrtp_client_error(&decoder) == error);
  FUZZ_REQUIRE(zelrtp_client_pending(&decoder) == held);
  return 0;
}
