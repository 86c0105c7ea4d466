// SPDX-License-Identifier: Apache-2.0
// The process's file-size soft limit (RLIMIT_FSIZE) lowered for the life of
// the object, then put back.
#ifndef ZELRTP_TESTS_FILE_SIZE_LIMIT_H
#define ZELRTP_TESTS_FILE_SIZE_LIMIT_H

#include <sys/resource.h>

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

 private:
  struct rlimit saved_;
};

#endif
