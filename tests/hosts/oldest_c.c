/* SPDX-License-Identifier: Apache-2.0 */
/* The header as the oldest C it promises to compile under (C89, pedantic):
 * every declaration is used, so a C99-only construct in it fails this build.
 * oldest_cxx.cpp compiles the same lines as C++11. */
#include "zelrtp.h"

typedef char frame_limit_is_1995[ZELRTP_MAX_PAYLOAD == 1995 ? 1 : -1];

int zelrtp_oldest_c_uses_every_declaration(void);
int zelrtp_oldest_c_uses_every_declaration(void) {
  CallbackRegistration *reg = zelRTPIPCRegisterCallBack(0, (void *)0, (AppMessageHandlerFn)0);
  const SessionNode *head = sessionListHead;
  BcxSendFn send = BcxSendFunc;
  int32_t sum = 0;
  zelRTPAddSession(1, 3);
  sum += zelRTPGetSockfdFromSession(1) + zelRTPRemoveSession(1);
  noxRegisterSendingSocket(defaultClientHandle);
  sum += zelRTPIPCMessageToApp(1, 2, (const void *)0, 0) + zelRTPIPCDataToApp(1, "", 0);
  sum += zelRTPIPCUnRegisterCallBack(reg);
  zelRTPIPCHandler((void *)0, (void *)0, (void *)0);
  reg = zelRTPBcxProxyRegisterCallBack(0, (void *)0, (BcxMessageHandlerFn)0);
  sum += zelRTPBcxProxyDeRegisterCallBack(reg);
  zelRTPBCXMsgHandler((void *)0, (void *)0);
  zelRegisterBCXSendFunction(send);
  sum += zelRTPSendBCXMessage((void *)0, 0, (void *)0);
  return (int)sum + (head != (const SessionNode *)0) + sessionidEnable[0] +
         (AppMessageHandler != (AppMessageHandlerFn)0) +
         (BcxMessageHandler != (BcxMessageHandlerFn)0) +
         (&rtp_socket_write_mutex != &rtp_ion_memory_write_mutex);
}
