// SPDX-License-Identifier: Apache-2.0
// The reference frames of tests/vectors/frames.txt: the bytes that the
// library's sends and the client codec must both agree with.
#ifndef ZELRTP_TESTS_REFERENCE_FRAMES_H
#define ZELRTP_TESTS_REFERENCE_FRAMES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "support/bytes.h"

struct ReferenceFrame {
  std::string where;  // "frames.txt:9 (0102 | ...)", for failure messages
  uint16_t messageId;
  Bytes payload;
  Bytes frame;  // every byte on the wire
};

// Every frame of the file, in file order. A file that cannot be read, a line
// that does not parse, or a file without frames fails the calling test.
std::vector<ReferenceFrame> referenceFrames();

#endif
