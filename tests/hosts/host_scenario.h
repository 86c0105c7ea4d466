/* SPDX-License-Identifier: Apache-2.0 */
/* The C hosts' one scenario: a host drives real sockets through every main path
 * of the library and checks each result, the bytes that arrive, the globals it
 * may read and the entry logged. It is compiled twice: header_host.c links the
 * library and fills the table from the linker; dlopen_host.c binds every name
 * at run time with dlsym.
 *
 * The includer defines, before including this file:
 *   HOST_SEES_LOG: 1 where the host reads each entry the library logs;
 * and after it, where HOST_SEES_LOG is 1:
 *   int host_last_log(struct host_log_entry *): the latest entry, 0 if none. */
#ifndef ZELRTP_TESTS_HOST_SCENARIO_H
#define ZELRTP_TESTS_HOST_SCENARIO_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "c_check.h"
#include "zelrtp.h"
#include "zelrtp_exports.h"

/* The table of every export, one member each under its own name, with the type
 * the header gives it: a call through the table is checked against the header. */
#define HOST_MEMBER(name) __typeof__(&name) name;
typedef struct {
  ZELRTP_EXPORTS(HOST_MEMBER, HOST_MEMBER)
} host_api;
#undef HOST_MEMBER

struct host_log_entry {
  int module, event, line;
  char file[128];
  char text[256];
};

#if HOST_SEES_LOG
static int host_last_log(struct host_log_entry *out);

/* The latest entry is `want`, logged from `file` under the library's module and event. */
#define CHECK_LOGGED(file_, want)                                                \
  do {                                                                           \
    struct host_log_entry e_;                                                    \
    int seen_ = host_last_log(&e_);                                              \
    CHECK(seen_ &&strcmp(e_.text, want) == 0);                                   \
    CHECK(seen_ &&e_.module == 4 && e_.event == 6052 && e_.line > 0);            \
    CHECK(seen_ &&strcmp(e_.file, file_) == 0);                                  \
    if (seen_ && strcmp(e_.text, want) != 0)                                     \
      fprintf(checks_report(), "  logged \"%s\", want \"%s\"\n", e_.text, want); \
  } while (0)
#else
#define CHECK_LOGGED(file_, want) ((void)0) /* a device's own logging library has them */
#endif
#define MESSAGE_SEND "src/delivery/message_send.cpp"
#define DATA_SEND "src/delivery/data_send.cpp"
#define REGISTRY "src/sessions/registry.cpp"

static void *seen[3];
static int handler_calls;
static int32_t handler(void *a, void *b, void *c) {
  seen[0] = a;
  seen[1] = b;
  seen[2] = c;
  ++handler_calls;
  return 0;
}
static int32_t sent_message;
static void *sent_data;
static int32_t send_function(int32_t message, void *data) {
  sent_message = message;
  sent_data = data;
  return 99;
}

/* What the peer has now, without waiting: the library's writes are done when
 * its calls return. -1 when nothing is there. */
static ssize_t drain(int fd, unsigned char *out, size_t room) {
  return recv(fd, out, room, MSG_DONTWAIT);
}

static int run_scenario(const host_api *z) {
  int client[2], session[2];
  unsigned char got[4096];
  static const unsigned char payload[] = {0xAA, 0xBB, 0xCC};
  static const unsigned char frame[] = {0x02, 0x34, 0x12, 0x03, 0x00, 0xAA, 0xBB, 0xCC};
  CallbackRegistration *app, *bcx;
  int marker;

  /* A call that never returns (a lock never released) ends the run within
   * seconds, by SIGALRM's default action. */
  alarm(10);
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, client) != 0) return 2;
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, session) != 0) return 2;

  /* load-time state */
  CHECK(*z->sessionListHead == NULL);
  CHECK_EQ_INT(*z->defaultClientHandle, 0);
  CHECK((*z->sessionidEnable)[0] == '\0' && (*z->sessionidEnable)[91] == '\0');
  CHECK(*z->AppMessageHandler == NULL && *z->BcxMessageHandler == NULL && *z->BcxSendFunc == NULL);

  /* framed send bytes, result and log entry on default routing */
  CHECK_EQ_INT(z->zelRTPIPCMessageToApp(1, 0x1234, payload, 3), -1);
  CHECK_LOGGED(MESSAGE_SEND, "zelRTPIPCMessageToApp defaultClientHandle is null");
  z->noxRegisterSendingSocket(client[0]);
  CHECK_EQ_INT(*z->defaultClientHandle, client[0]);
  CHECK_EQ_INT(z->zelRTPIPCMessageToApp(1, 0x1234, payload, 3), 8);
  CHECK(drain(client[1], got, sizeof got) == 8 && memcmp(got, frame, 8) == 0);
  CHECK_LOGGED(MESSAGE_SEND, "zelRTPIPCMessageToApp messageID : 4660 Written 8 data to client");

  /* raw data */
  CHECK_EQ_INT(z->zelRTPIPCDataToApp(1, "raw", 3), 3);
  CHECK(drain(client[1], got, sizeof got) == 3 && memcmp(got, "raw", 3) == 0);
  CHECK_LOGGED(DATA_SEND, "zelRTPIPCDataToApp Written 3 data to client");

  /* per-session routing, through the registry the host walks too */
  z->zelRTPAddSession(7, session[0]);
  CHECK_LOGGED(REGISTRY, "zelRTPAddSession success");
  CHECK(*z->sessionListHead != NULL && (*z->sessionListHead)->sessionId == 7 &&
        (*z->sessionListHead)->sockfd == session[0] && (*z->sessionListHead)->next == NULL);
  CHECK_EQ_INT(z->zelRTPGetSockfdFromSession(7), session[0]);
  memcpy(z->sessionidEnable, "1", 2);
  CHECK_EQ_INT(z->zelRTPIPCMessageToApp(7, 65535, NULL, 0), 5);
  CHECK_EQ_INT(drain(session[1], got, sizeof got), 5);
  CHECK(got[0] == 2 && got[1] == 0xFF && got[2] == 0xFF && got[3] == 0 && got[4] == 0);
  CHECK_LOGGED(
      MESSAGE_SEND,
      "zelRTPIPCMessageToApp sessionidEnable with messageID 65535 Written 5 data to client");
  CHECK_EQ_INT(z->zelRTPIPCDataToApp(7, "s", 1), 1);
  CHECK_LOGGED(DATA_SEND, "zelRTPIPCDataToApp sessionidEnabled Written 1 data to client");
  CHECK_EQ_INT(drain(session[1], got, sizeof got), 1);
  CHECK_EQ_INT(z->zelRTPIPCMessageToApp(8, 1, NULL, 0), -1);
  CHECK_LOGGED(MESSAGE_SEND, "zelRTPIPCMessageToApp sessionidEnable no socket for session 8");
  CHECK_EQ_INT(z->zelRTPIPCDataToApp(8, "s", 1), -1);
  CHECK_LOGGED(DATA_SEND, "zelRTPIPCDataToApp socfd is null");
  CHECK_EQ_INT(drain(client[1], got, sizeof got), -1); /* nothing went to the default */
  CHECK_EQ_INT(z->zelRTPRemoveSession(7), 0);
  CHECK_EQ_INT(z->zelRTPRemoveSession(7), -1);
  CHECK(*z->sessionListHead == NULL);
  (*z->sessionidEnable)[0] = '0';

  /* handler slots */
  z->zelRTPIPCHandler(&marker, &marker, &marker);
  CHECK_LOGGED("src/bridge/app_handler_slot.cpp", "ERROR in zelRTPIPCHandler");
  app = z->zelRTPIPCRegisterCallBack(11, &marker, handler);
  CHECK(app != NULL && app->tag == 11 && app->handler == handler && app->userData == &marker);
  CHECK(*z->AppMessageHandler == handler);
  z->zelRTPIPCHandler(&client[0], &client[1], &session[0]);
  CHECK(handler_calls == 1 && seen[0] == &client[0] && seen[1] == &client[1] &&
        seen[2] == &session[0]);
  CHECK_EQ_INT(z->zelRTPIPCUnRegisterCallBack(app), 0);
  CHECK(*z->AppMessageHandler == NULL);

  z->zelRTPBCXMsgHandler(&marker, &marker);
  CHECK_LOGGED("src/bridge/proxy_handler_slot.cpp",
               "ERROR in zelRTPBCXMsgHandler no callback registered yet by App");
  bcx = z->zelRTPBcxProxyRegisterCallBack(12, NULL, handler);
  CHECK(bcx != NULL && bcx->tag == 12 && bcx->handler == handler && bcx->userData == NULL);
  z->zelRTPBCXMsgHandler(&client[0], &client[1]);
  CHECK(handler_calls == 2 && seen[0] == &client[0] && seen[1] == &client[1] && seen[2] == NULL);
  CHECK_EQ_INT(z->zelRTPBcxProxyDeRegisterCallBack(bcx), 0);
  CHECK(*z->BcxMessageHandler == NULL);
  CHECK_EQ_INT(z->zelRTPIPCMessageToApp(1, 1, NULL, 0), -1); /* shared mutexes out of service */
  bcx = z->zelRTPBcxProxyRegisterCallBack(13, NULL, NULL);
  CHECK_EQ_INT(z->zelRTPIPCMessageToApp(1, 1, NULL, 0), 5);
  drain(client[1], got, sizeof got);

  /* the send path */
  CHECK_EQ_INT(z->zelRTPSendBCXMessage(&marker, 1, NULL), -1);
  CHECK_LOGGED("src/bridge/bcx_send_path.cpp",
               "Send function not registered yet hence dropping bcx message");
  z->zelRegisterBCXSendFunction(send_function);
  CHECK(*z->BcxSendFunc == send_function);
  CHECK_EQ_INT(z->zelRTPSendBCXMessage(&marker, 42, &session[1]), 0);
  CHECK(sent_message == 42 && sent_data == &session[1]);

  /* a host may hold the exported socket mutex around a raw send, which takes
   * no lock itself, to keep it apart from frames */
  pthread_mutex_lock(z->rtp_socket_write_mutex);
  CHECK_EQ_INT(z->zelRTPIPCDataToApp(1, "x", 1), 1);
  pthread_mutex_unlock(z->rtp_socket_write_mutex);

  z->zelRTPBcxProxyDeRegisterCallBack(bcx);
  close(client[0]);
  close(client[1]);
  close(session[0]);
  close(session[1]);
  return 0;
}

#endif
