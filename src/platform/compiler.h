/* SPDX-License-Identifier: Apache-2.0 */
/* Compiler hints, named once: branch weights for the send paths, the frame
 * buffer's skipped zero-fill, and printf checking of the log texts. Each falls
 * back to nothing on a compiler that lacks it. */
#ifndef ZELRTP_PLATFORM_COMPILER_H
#define ZELRTP_PLATFORM_COMPILER_H

#if defined(__GNUC__) || defined(__clang__)
#define ZELRTP_LIKELY(x) __builtin_expect(!!(x), 1)
#define ZELRTP_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define ZELRTP_PRINTF(formatIndex, firstArgument) \
  __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define ZELRTP_LIKELY(x) (x)
#define ZELRTP_UNLIKELY(x) (x)
#define ZELRTP_PRINTF(formatIndex, firstArgument)
#endif

/* Skips the zero-fill that -ftrivial-auto-var-init builds give a local. */
#if defined(__has_attribute)
#if __has_attribute(uninitialized)
#define ZELRTP_UNINITIALIZED __attribute__((uninitialized))
#endif
#endif
#ifndef ZELRTP_UNINITIALIZED
#define ZELRTP_UNINITIALIZED
#endif

#endif /* ZELRTP_PLATFORM_COMPILER_H */
