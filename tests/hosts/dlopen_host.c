/* SPDX-License-Identifier: Apache-2.0 */
/* A host that knows the library only by its symbol names: it loads it with
 * dlopen, binds everything with dlsym, supplies its own logging call, and drives
 * real sockets through every main path.  Usage: dlopen_host [path/to/libzelrtp.so]
 * (without one, the loader finds libzelrtp.so by its own path, as on a device). */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "c_check.h"
#include "zelrtp_dl.h"

/* ---- this host's logging call, which the library's import binds to ---- */
struct entry {
  int32_t module, event, line;
  char file[128];
  char text[256];
};
static struct entry entries[64];
static int entry_count;

__attribute__((visibility("default"))) int32_t noxLogModuleEventSimple(
    int32_t module, int32_t event, const char *file, int32_t line, const char *format, ...) {
  struct entry *e = &entries[entry_count % 64];
  va_list args;
  e->module = module;
  e->event = event;
  e->line = line;
  snprintf(e->file, sizeof e->file, "%s", file);
  va_start(args, format);
  vsnprintf(e->text, sizeof e->text, format, args);
  va_end(args);
  ++entry_count;
  return 0;
}

static const struct entry *last_entry(void) {
  return entry_count > 0 ? &entries[(entry_count - 1) % 64] : NULL;
}

#define CHECK_LAST_LOG(want)                                             \
  do {                                                                   \
    const struct entry *e_ = last_entry();                               \
    CHECK(e_ != NULL && strcmp(e_->text, want) == 0);                    \
    if (e_ != NULL && strcmp(e_->text, want) != 0)                       \
      fprintf(stderr, "  logged \"%s\", want \"%s\"\n", e_->text, want); \
  } while (0)

/* ---- handlers and a send function ---- */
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

static ssize_t drain(int fd, unsigned char *out, size_t room) {
  return recv(fd, out, room, MSG_DONTWAIT);
}

int main(int argc, char **argv) {
  struct zdl_api z;
  char why[512];
  int client[2], session[2];
  unsigned char got[4096];
  static const unsigned char payload[] = {0xAA, 0xBB, 0xCC};
  static const unsigned char frame[] = {0x02, 0x34, 0x12, 0x03, 0x00, 0xAA, 0xBB, 0xCC};
  struct zdl_registration *app, *bcx;
  int marker;
  const struct entry *e;

  if (argc > 2 || zdl_open(argc == 2 ? argv[1] : "libzelrtp.so", &z, why, sizeof why) != 0) {
    fprintf(stderr, "dlopen_host: %s\n", argc <= 2 ? why : "usage: dlopen_host [LIBRARY]");
    return 2;
  }
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, client) != 0) return 2;
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, session) != 0) return 2;

  /* load-time state */
  CHECK(*z.sessionListHead == NULL);
  CHECK_EQ_INT(*z.defaultClientHandle, 0);
  CHECK(z.sessionidEnable[0] == '\0' && z.sessionidEnable[91] == '\0');
  CHECK(*z.AppMessageHandler == NULL && *z.BcxMessageHandler == NULL && *z.BcxSendFunc == NULL);

  /* framed send bytes, result and log entry on default routing */
  CHECK_EQ_INT(z.MessageToApp(1, 0x1234, payload, 3), -1);
  CHECK_LAST_LOG("zelRTPIPCMessageToApp defaultClientHandle is null");
  z.RegisterSendingSocket(client[0]);
  CHECK_EQ_INT(*z.defaultClientHandle, client[0]);
  CHECK_EQ_INT(z.MessageToApp(1, 0x1234, payload, 3), 8);
  CHECK(drain(client[1], got, sizeof got) == 8 && memcmp(got, frame, 8) == 0);
  e = last_entry();
  CHECK(e != NULL && e->module == 4 && e->event == 6052 && e->line > 0);
  CHECK(e != NULL && strcmp(e->file, "src/delivery/message_send.cpp") == 0);
  CHECK_LAST_LOG("zelRTPIPCMessageToApp messageID : 4660 Written 8 data to client");

  /* raw data */
  CHECK_EQ_INT(z.DataToApp(1, "raw", 3), 3);
  CHECK(drain(client[1], got, sizeof got) == 3 && memcmp(got, "raw", 3) == 0);
  CHECK_LAST_LOG("zelRTPIPCDataToApp Written 3 data to client");

  /* per-session routing, through the registry the host walks too */
  z.AddSession(7, session[0]);
  CHECK_LAST_LOG("zelRTPAddSession success");
  CHECK(*z.sessionListHead != NULL && (*z.sessionListHead)->sessionId == 7 &&
        (*z.sessionListHead)->sockfd == session[0]);
  memcpy(z.sessionidEnable, "1", 2);
  CHECK_EQ_INT(z.MessageToApp(7, 65535, NULL, 0), 5);
  CHECK_EQ_INT(drain(session[1], got, sizeof got), 5);
  CHECK(got[0] == 2 && got[1] == 0xFF && got[2] == 0xFF && got[3] == 0 && got[4] == 0);
  CHECK_LAST_LOG(
      "zelRTPIPCMessageToApp sessionidEnable with messageID 65535 Written 5 data to client");
  CHECK_EQ_INT(z.DataToApp(7, "s", 1), 1);
  CHECK_LAST_LOG("zelRTPIPCDataToApp sessionidEnabled Written 1 data to client");
  CHECK_EQ_INT(drain(session[1], got, sizeof got), 1);
  CHECK_EQ_INT(z.MessageToApp(8, 1, NULL, 0), -1);
  CHECK_LAST_LOG("zelRTPIPCMessageToApp sessionidEnable no socket for session 8");
  CHECK_EQ_INT(z.DataToApp(8, "s", 1), -1);
  CHECK_LAST_LOG("zelRTPIPCDataToApp socfd is null");
  CHECK_EQ_INT(drain(client[1], got, sizeof got), -1); /* nothing went to the default */
  CHECK_EQ_INT(z.GetSockfdFromSession(7), session[0]);
  CHECK_EQ_INT(z.RemoveSession(7), 0);
  CHECK_EQ_INT(z.RemoveSession(7), -1);
  CHECK(*z.sessionListHead == NULL);
  z.sessionidEnable[0] = '0';

  /* handler slots */
  z.IPCHandler(&marker, &marker, &marker);
  CHECK_LAST_LOG("ERROR in zelRTPIPCHandler");
  app = z.IPCRegisterCallBack(11, &marker, handler);
  CHECK(app != NULL && app->tag == 11 && app->handler == handler && app->userData == &marker);
  CHECK(*z.AppMessageHandler == handler);
  z.IPCHandler(&client[0], &client[1], &session[0]);
  CHECK(handler_calls == 1 && seen[0] == &client[0] && seen[1] == &client[1] &&
        seen[2] == &session[0]);
  CHECK_EQ_INT(z.IPCUnRegisterCallBack(app), 0);
  CHECK(*z.AppMessageHandler == NULL);

  z.BCXMsgHandler(&marker, &marker);
  CHECK_LAST_LOG("ERROR in zelRTPBCXMsgHandler no callback registered yet by App");
  bcx = z.BcxProxyRegisterCallBack(12, NULL, handler);
  z.BCXMsgHandler(&client[0], &client[1]);
  CHECK(handler_calls == 2 && seen[0] == &client[0] && seen[1] == &client[1] && seen[2] == NULL);
  CHECK_EQ_INT(z.BcxProxyDeRegisterCallBack(bcx), 0);
  CHECK(*z.BcxMessageHandler == NULL);
  CHECK_EQ_INT(z.MessageToApp(1, 1, NULL, 0), -1); /* shared mutexes out of service */
  bcx = z.BcxProxyRegisterCallBack(13, NULL, handler);
  CHECK_EQ_INT(z.MessageToApp(1, 1, NULL, 0), 5);
  drain(client[1], got, sizeof got);

  /* the send path */
  CHECK_EQ_INT(z.SendBCXMessage(&marker, 1, NULL), -1);
  CHECK_LAST_LOG("Send function not registered yet hence dropping bcx message");
  z.RegisterBCXSendFunction(send_function);
  CHECK(*z.BcxSendFunc == send_function);
  CHECK_EQ_INT(z.SendBCXMessage(&marker, 42, &session[1]), 0);
  CHECK(sent_message == 42 && sent_data == &session[1]);

  /* a host may hold the exported socket mutex around a raw send, which takes
   * no lock itself, to keep it apart from frames */
  pthread_mutex_lock(z.rtp_socket_write_mutex);
  CHECK_EQ_INT(z.DataToApp(1, "x", 1), 1);
  pthread_mutex_unlock(z.rtp_socket_write_mutex);

  z.BcxProxyDeRegisterCallBack(bcx);
  close(client[0]);
  close(client[1]);
  close(session[0]);
  close(session[1]);
  return checks_summary("dlopen_host");
}
