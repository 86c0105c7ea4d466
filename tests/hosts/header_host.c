/* SPDX-License-Identifier: Apache-2.0 */
/* A host written in C11 that includes the public header and links the library
 * as any C daemon would, with the stand-in logger behind it. */
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "c_check.h"
#include "zelrtp.h"

static void *seen[3];
static int32_t app_handler(void *a, void *b, void *c) {
  seen[0] = a;
  seen[1] = b;
  seen[2] = c;
  return 0;
}

static int32_t sent_message;
static int32_t send_function(int32_t message, void *data) {
  (void)data;
  sent_message = message;
  return -1;
}

#ifndef ZELRTP_HOST_PLATFORM_LOGGER
/* The stand-in logger writes each entry to stderr as one line, in one write. */
static void check_stand_in_logger(void) {
  static const char head[] = "[4/6052] src/sessions/registry.cpp:";
  static const char tail[] = " zelRTPAddSession success\n";
  char line[256];
  ssize_t n;
  int err[2], saved = dup(STDERR_FILENO);
  if (pipe(err) != 0 || saved < 0) {
    CHECK(0);
    return;
  }
  dup2(err[1], STDERR_FILENO);
  zelRTPAddSession(3, 3);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(err[1]);
  n = read(err[0], line, sizeof line - 1); /* one write, so one read takes it all */
  close(err[0]);
  line[n > 0 ? n : 0] = '\0';
  CHECK(n > 0 && strncmp(line, head, sizeof head - 1) == 0);
  CHECK(n >= (ssize_t)(sizeof tail - 1) && strcmp(line + n - (sizeof tail - 1), tail) == 0);
  CHECK_EQ_INT(zelRTPRemoveSession(3), 0);
}
#endif

static size_t drain(int fd, unsigned char *out, size_t room) {
  ssize_t n = recv(fd, out, room, MSG_DONTWAIT);
  return n > 0 ? (size_t)n : 0;
}

int main(void) {
  int fds[2];
  unsigned char got[4096];
  static const unsigned char payload[] = {0xAA, 0xBB, 0xCC};
  static const unsigned char frame[] = {0x02, 0x34, 0x12, 0x03, 0x00, 0xAA, 0xBB, 0xCC};
  CallbackRegistration *app, *bcx;
  int marker = 0;

  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 2;
#ifndef ZELRTP_HOST_PLATFORM_LOGGER /* a device's own logging library writes elsewhere */
  check_stand_in_logger();
#endif

  /* default routing */
  noxRegisterSendingSocket(fds[0]);
  CHECK_EQ_INT(defaultClientHandle, fds[0]);
  CHECK_EQ_INT(zelRTPIPCMessageToApp(1, 0x1234, payload, 3), 8);
  CHECK(drain(fds[1], got, sizeof got) == 8 && memcmp(got, frame, 8) == 0);
  CHECK_EQ_INT(zelRTPIPCDataToApp(1, "raw", 3), 3);
  CHECK(drain(fds[1], got, sizeof got) == 3 && memcmp(got, "raw", 3) == 0);

  /* per-session routing through the registry the host can walk */
  zelRTPAddSession(7, fds[0]);
  CHECK(sessionListHead != NULL && sessionListHead->sessionId == 7);
  CHECK_EQ_INT(zelRTPGetSockfdFromSession(7), fds[0]);
  memcpy(sessionidEnable, "1", 2);
  CHECK_EQ_INT(zelRTPIPCMessageToApp(7, 1, NULL, 0), 5);
  CHECK_EQ_INT(drain(fds[1], got, sizeof got), 5);
  CHECK_EQ_INT(zelRTPIPCMessageToApp(8, 1, NULL, 0), -1);
  CHECK_EQ_INT(zelRTPRemoveSession(7), 0);
  CHECK(sessionListHead == NULL);
  sessionidEnable[0] = '\0';

  /* handler slots and the send path */
  app = zelRTPIPCRegisterCallBack(1, &marker, app_handler);
  CHECK(app != NULL && app->tag == 1 && app->handler == app_handler && app->userData == &marker);
  zelRTPIPCHandler(&fds[0], &fds[1], &marker);
  CHECK(seen[0] == &fds[0] && seen[1] == &fds[1] && seen[2] == &marker);
  CHECK_EQ_INT(zelRTPIPCUnRegisterCallBack(app), 0);
  CHECK(AppMessageHandler == NULL);

  bcx = zelRTPBcxProxyRegisterCallBack(2, NULL, app_handler);
  zelRTPBCXMsgHandler(&marker, &marker);
  CHECK(seen[0] == &marker && seen[1] == &marker && seen[2] == NULL);
  CHECK_EQ_INT(zelRTPBcxProxyDeRegisterCallBack(bcx), 0);
  CHECK_EQ_INT(zelRTPIPCMessageToApp(1, 1, NULL, 0), -1); /* mutexes out of service */
  bcx = zelRTPBcxProxyRegisterCallBack(3, NULL, NULL);
  CHECK_EQ_INT(zelRTPIPCMessageToApp(1, 1, NULL, 0), 5);
  drain(fds[1], got, sizeof got);
  CHECK_EQ_INT(zelRTPBcxProxyDeRegisterCallBack(bcx), 0);
  bcx = zelRTPBcxProxyRegisterCallBack(4, NULL, NULL);

  CHECK_EQ_INT(zelRTPSendBCXMessage(NULL, 5, NULL), -1);
  zelRegisterBCXSendFunction(send_function);
  CHECK(BcxSendFunc == send_function);
  CHECK_EQ_INT(zelRTPSendBCXMessage(NULL, 42, NULL), 0);
  CHECK_EQ_INT(sent_message, 42);

  /* the host may hold the socket mutex around raw data */
  pthread_mutex_lock(&rtp_socket_write_mutex);
  CHECK_EQ_INT(zelRTPIPCDataToApp(1, "x", 1), 1);
  pthread_mutex_unlock(&rtp_socket_write_mutex);

  zelRTPBcxProxyDeRegisterCallBack(bcx);
  close(fds[0]);
  close(fds[1]);
  return checks_summary("header_host");
}
