// SPDX-License-Identifier: Apache-2.0
// A run of bytes as the tests compare them: what went on the wire, what a
// frame holds.
#ifndef ZELRTP_TESTS_BYTES_H
#define ZELRTP_TESTS_BYTES_H

#include <stdint.h>

#include <vector>

using Bytes = std::vector<uint8_t>;

#endif
