/* SPDX-License-Identifier: Apache-2.0 */
/* Every name the library exports, the one list of them: hosts bind each by this
 * plain name. The build makes the linker's version script from it, the
 * suite's hosts their tables of calls and objects, and the ABI check compares
 * the built library's dynamic symbols with it. Each entry is one line, a
 * function F(name) or a data object O(name), as the header declares it.
 *
 *   #define ZELRTP_EXPORTS(F, O)  expands F(name) or O(name) for each. */
#ifndef ZELRTP_EXPORTS_H
#define ZELRTP_EXPORTS_H

#define ZELRTP_EXPORTS(F, O)          \
  /* session registry */              \
  F(zelRTPAddSession)                 \
  F(zelRTPRemoveSession)              \
  F(zelRTPGetSockfdFromSession)       \
  O(sessionListHead)                  \
  /* delivery */                      \
  F(noxRegisterSendingSocket)         \
  F(zelRTPIPCMessageToApp)            \
  F(zelRTPIPCDataToApp)               \
  O(sessionidEnable)                  \
  O(defaultClientHandle)              \
  O(rtp_socket_write_mutex)           \
  O(rtp_ion_memory_write_mutex)       \
  /* handler slots */                 \
  F(zelRTPIPCRegisterCallBack)        \
  F(zelRTPIPCUnRegisterCallBack)      \
  F(zelRTPIPCHandler)                 \
  F(zelRTPBcxProxyRegisterCallBack)   \
  F(zelRTPBcxProxyDeRegisterCallBack) \
  F(zelRTPBCXMsgHandler)              \
  O(AppMessageHandler)                \
  O(BcxMessageHandler)                \
  /* proxy send path */               \
  F(zelRegisterBCXSendFunction)       \
  F(zelRTPSendBCXMessage)             \
  O(BcxSendFunc)

#endif
