/* SPDX-License-Identifier: Apache-2.0 */
/* The stand-in's lines through Android's logging library, so that logcat shows
 * them: tag "zelrtp", the priority named by the entry's first leading value in
 * that library's numbering (2 verbose to 7 fatal); a value it has no priority
 * for is logged as info. liblog ends each entry itself; on a device it hands
 * entries to logd without blocking. */
#include <android/log.h>

#include "noxlog_sink.h"

#define NOXLOG_TAG "zelrtp"

static int priority_of(int32_t module) {
  return module >= ANDROID_LOG_VERBOSE && module <= ANDROID_LOG_FATAL ? (int)module
                                                                      : ANDROID_LOG_INFO;
}

int noxlog_sink_write(int32_t module, char *text, size_t length) {
  text[length - 1] = '\0'; /* the text without its last '\n' */
  return __android_log_write(priority_of(module), NOXLOG_TAG, text) < 0 ? -1 : 0;
}
