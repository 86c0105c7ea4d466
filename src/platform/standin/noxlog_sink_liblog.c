/* SPDX-License-Identifier: Apache-2.0 */
/* The stand-in's lines through Android's logging library, so that logcat shows
 * them: tag "zelrtp", the priority named by the entry's first leading value in
 * that library's numbering (2 verbose to 7 fatal); a value it has no priority
 * for is logged as info. Called in the caller's thread: on a device liblog
 * hands each entry to logd over a non-blocking socket and drops it when logd
 * is behind, so it never waits. An entry it refuses is counted, and announced
 * as an entry of its own ahead of the next one taken. */
#include <android/log.h>

#include "noxlog_drops.h"
#include "noxlog_sink.h"

#define NOXLOG_TAG "zelrtp"

static int priority_of(int32_t module) {
  return module >= ANDROID_LOG_VERBOSE && module <= ANDROID_LOG_FATAL ? (int)module
                                                                      : ANDROID_LOG_INFO;
}

int noxlog_sink_write(int32_t module, char *text, size_t length) {
  const int priority = priority_of(module);
  const unsigned long dropped = noxlog_drops_take();
  if (dropped) {
    char notice[NOXLOG_NOTICE_MAX + 1];
    const size_t n = noxlog_drops_notice(notice, dropped);
    int announced = 0;
    if (n > 0) {
      notice[n - 1] = '\0'; /* liblog ends the entry itself */
      announced = __android_log_write(priority, NOXLOG_TAG, notice) >= 0;
    }
    if (!announced) noxlog_drops_add(dropped);
  }
  text[length - 1] = '\0'; /* the text without its last '\n' */
  if (__android_log_write(priority, NOXLOG_TAG, text) >= 0) return 0;
  noxlog_drops_add(1);
  return -1;
}
