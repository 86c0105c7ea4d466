/* SPDX-License-Identifier: Apache-2.0 */
/* The platform logging call, and the one macro every diagnostic goes through.
 *
 * noxLogModuleEventSimple is supplied by the device's logging library (or, off
 * the device, by our stand-in libnoxlog); libzelrtp only imports it. Every call
 * passes the same two leading values and the caller's file and line; texts use
 * only %d conversions, each fed an int32_t, which the format attribute checks. */
#ifndef ZELRTP_PLATFORM_NOXLOG_H
#define ZELRTP_PLATFORM_NOXLOG_H

#include <errno.h>
#include <stdint.h>

#include "compiler.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t noxLogModuleEventSimple(int32_t module, int32_t event, const char *file, int32_t line,
                                const char *format, ...) ZELRTP_PRINTF(5, 6);

#ifdef __cplusplus
}
#endif

/* The two leading values of every entry this library writes. */
#define ZELRTP_LOG_MODULE 4
#define ZELRTP_LOG_EVENT 6052

/* __FILE__ is relative: CMake maps the source root away, Soong gives the path
 * from the tree's root. errno is kept as the logger found it: after a failed
 * send it is the host's only word on why, and real loggers write, format and
 * allocate. */
#define ZELRTP_LOG(...)                                                                    \
  do {                                                                                     \
    int *const zelrtpErrno_ = &errno;                                                      \
    const int zelrtpSavedErrno_ = *zelrtpErrno_;                                           \
    (void)noxLogModuleEventSimple(ZELRTP_LOG_MODULE, ZELRTP_LOG_EVENT, __FILE__, __LINE__, \
                                  __VA_ARGS__);                                            \
    *zelrtpErrno_ = zelrtpSavedErrno_;                                                     \
  } while (0)

#endif /* ZELRTP_PLATFORM_NOXLOG_H */
