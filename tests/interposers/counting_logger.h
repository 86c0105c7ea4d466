// SPDX-License-Identifier: Apache-2.0
// A logger that allocates nothing: it counts entries, so that allocation counts
// see only the library's own.
#ifndef ZELRTP_TESTS_COUNTING_LOGGER_H
#define ZELRTP_TESTS_COUNTING_LOGGER_H

namespace counting_logger {
long entries();
}  // namespace counting_logger

#endif
