/* SPDX-License-Identifier: Apache-2.0 */
#include "zelrtp_dl.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* ISO C has no conversion from dlsym's void * to a function pointer; copying
 * the bytes is what POSIX guarantees to work. */
#define BIND(field, name)                                      \
  do {                                                         \
    void *sym_ = dlsym(api->library, name);                    \
    if (sym_ == NULL) {                                        \
      snprintf(why, why_size, "%s: no symbol %s", path, name); \
      return -1;                                               \
    }                                                          \
    memcpy(&api->field, &sym_, sizeof api->field);             \
  } while (0)

/* Each BIND returns -1 from this function at the first symbol it can't find, so the fields after
   that one are still null. Use the table only after a result of 0. */
int zdl_open(const char *path, struct zdl_api *api, char *why, size_t why_size) {
  memset(api, 0, sizeof *api);
  /* RTLD_NOW resolves the library's own imports here, so one that is missing, such as the logging
     call, fails the load and not a later call. RTLD_GLOBAL offers its symbols to libraries loaded
     afterwards. */
  api->library = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  if (api->library == NULL) {
    snprintf(why, why_size, "%s", dlerror());
    return -1;
  }
  BIND(AddSession, "zelRTPAddSession");
  BIND(RemoveSession, "zelRTPRemoveSession");
  BIND(GetSockfdFromSession, "zelRTPGetSockfdFromSession");
  BIND(RegisterSendingSocket, "noxRegisterSendingSocket");
  BIND(MessageToApp, "zelRTPIPCMessageToApp");
  BIND(DataToApp, "zelRTPIPCDataToApp");
  BIND(IPCRegisterCallBack, "zelRTPIPCRegisterCallBack");
  BIND(IPCUnRegisterCallBack, "zelRTPIPCUnRegisterCallBack");
  BIND(IPCHandler, "zelRTPIPCHandler");
  BIND(BcxProxyRegisterCallBack, "zelRTPBcxProxyRegisterCallBack");
  BIND(BcxProxyDeRegisterCallBack, "zelRTPBcxProxyDeRegisterCallBack");
  BIND(BCXMsgHandler, "zelRTPBCXMsgHandler");
  BIND(RegisterBCXSendFunction, "zelRegisterBCXSendFunction");
  BIND(SendBCXMessage, "zelRTPSendBCXMessage");
  /* From here on the symbols are variables, not functions. dlsym gives their addresses, so the
     fields point at the library's live state: *api->sessionListHead is the current head, and a
     write through sessionidEnable changes the library's own copy. */
  BIND(sessionListHead, "sessionListHead");
  BIND(sessionidEnable, "sessionidEnable");
  BIND(defaultClientHandle, "defaultClientHandle");
  BIND(AppMessageHandler, "AppMessageHandler");
  BIND(BcxMessageHandler, "BcxMessageHandler");
  BIND(BcxSendFunc, "BcxSendFunc");
  BIND(rtp_socket_write_mutex, "rtp_socket_write_mutex");
  BIND(rtp_ion_memory_write_mutex, "rtp_ion_memory_write_mutex");
  return 0;
}
