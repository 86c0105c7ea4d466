// SPDX-License-Identifier: Apache-2.0
// Reads a fuzzer's byte string as a sequence of small decisions; past the end
// every read is zero, so any input is a complete program.
#ifndef ZELRTP_FUZZ_FUZZ_INPUT_H
#define ZELRTP_FUZZ_FUZZ_INPUT_H

#include <stddef.h>
#include <stdint.h>

struct FuzzInput {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  bool done() const { return at >= size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
};

#endif
