/* SPDX-License-Identifier: Apache-2.0 */
/* Binding libzelrtp by name at run time, as the daemon does: dlopen, then one
 * dlsym per symbol. Written from the ABI alone; it does not include zelrtp.h. */
#ifndef ZELRTP_EXAMPLES_ZELRTP_DL_H
#define ZELRTP_EXAMPLES_ZELRTP_DL_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*zdl_handler_fn)(void *, void *, void *);
typedef int32_t (*zdl_send_fn)(int32_t, void *);

/* A registry node as the host walks it. */
struct zdl_session_node {
  uint16_t sessionId;
  int32_t sockfd;
  struct zdl_session_node *next;
};

/* A registration record as the registrant reads it back. */
struct zdl_registration {
  int32_t tag;
  zdl_handler_fn handler;
  void *userData;
};

struct zdl_api {
  void *library; /* the dlopen handle */

  void (*AddSession)(uint16_t, int32_t);
  int32_t (*RemoveSession)(uint16_t);
  int32_t (*GetSockfdFromSession)(uint16_t);
  void (*RegisterSendingSocket)(int32_t);
  int32_t (*MessageToApp)(uint16_t, uint16_t, const void *, uint16_t);
  int32_t (*DataToApp)(uint16_t, const void *, uint32_t);
  struct zdl_registration *(*IPCRegisterCallBack)(int32_t, void *, zdl_handler_fn);
  int32_t (*IPCUnRegisterCallBack)(struct zdl_registration *);
  void (*IPCHandler)(void *, void *, void *);
  struct zdl_registration *(*BcxProxyRegisterCallBack)(int32_t, void *, zdl_handler_fn);
  int32_t (*BcxProxyDeRegisterCallBack)(struct zdl_registration *);
  void (*BCXMsgHandler)(void *, void *);
  void (*RegisterBCXSendFunction)(zdl_send_fn);
  int32_t (*SendBCXMessage)(void *, int32_t, void *);

  struct zdl_session_node **sessionListHead;
  char *sessionidEnable; /* 92 bytes */
  int32_t *defaultClientHandle;
  zdl_handler_fn *AppMessageHandler;
  zdl_handler_fn *BcxMessageHandler;
  zdl_send_fn *BcxSendFunc;
  pthread_mutex_t *rtp_socket_write_mutex;
  pthread_mutex_t *rtp_ion_memory_write_mutex;
};

/* The logging call libzelrtp imports: a host that defines it (and exports it,
 * e.g. -rdynamic) receives every entry. Texts are printf formats. */
#if defined(__GNUC__)
__attribute__((format(printf, 5, 6)))
#endif
int32_t
noxLogModuleEventSimple(int32_t module, int32_t event, const char *file, int32_t line,
                        const char *format, ...);

/* Loads path and binds every symbol. 0 on success; otherwise -1 with a reason
 * (the dlerror text or the missing symbol) in why. */
int zdl_open(const char *path, struct zdl_api *api, char *why, size_t why_size);

#ifdef __cplusplus
}
#endif

#endif
