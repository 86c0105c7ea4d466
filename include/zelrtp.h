/* SPDX-License-Identifier: Apache-2.0 */
/*
 * zelrtp: interface glue between the RTP media daemon and its clients.
 *
 * The library keeps a registry from RTP session identifiers to client sockets,
 * writes framed control messages and raw data to those sockets, holds the
 * application and modem-proxy (BCX) handler slots, and forwards outgoing BCX
 * messages to a registered send function. It creates no threads, opens and
 * closes no sockets and has no initialisation call: every global is zero at
 * load. Every diagnostic leaves through the platform's noxLogModuleEventSimple.
 *
 * Threading. The library has no threads; any host thread may call any
 * function. The only lock taken inside is rtp_socket_write_mutex, held by
 * zelRTPIPCMessageToApp for its whole run, so framed sends from several threads
 * never interleave. Nothing else is synchronised; the host keeps apart:
 *   - registry changes (add, remove) from every other registry call and every
 *     send;
 *   - writes of sessionidEnable and defaultClientHandle from sends (write the
 *     settings before sending starts);
 *   - a deregistration from dispatches to that slot, and a change of the send
 *     function from sends through it: a dispatch that races a deregistration
 *     never calls null, but may still make one last call to the old handler,
 *     so keep it callable until no dispatch can be running;
 *   - raw data from framed sends, where it must not interleave with them: hold
 *     rtp_socket_write_mutex around zelRTPIPCDataToApp, never around
 *     zelRTPIPCMessageToApp (the mutex is not recursive);
 *   - proxy registration and deregistration from any thread that holds or
 *     waits on either exported mutex (they initialise and destroy them); the
 *     two should alternate.
 * Inside the library the settings and slots the host writes (sessionidEnable[0],
 * defaultClientHandle, AppMessageHandler, BcxMessageHandler, BcxSendFunc) and
 * the mutexes' service state are relaxed atomics, each read once per call, so
 * that a call uses one whole value; they order nothing else, hence the rules
 * above.
 *
 * Logging. Every entry goes through noxLogModuleEventSimple(4, 6052, file, line,
 * text, ...) on the calling thread, with the project-relative source path; the
 * texts, quoted at their calls below, use only %d with 32-bit values. Registry
 * look-ups and removals, allocation failures and the setters log nothing. Every
 * log call keeps errno as it found it. Every entry of a framed send but the
 * out-of-service one is logged with rtp_socket_write_mutex held: the logging
 * function must never take that mutex, nor lead into a framed send.
 *
 * Not supported: a send from a signal handler (the sends are not
 * async-signal-safe); pthread_cancel of a thread inside a send (the mutex stays
 * locked; Android has no pthread_cancel); fork while another thread is inside a
 * framed send (the child must not send).
 *
 * Compiles as C89 and later and as C++11 and later. All multi-byte wire fields
 * are little-endian.
 */
#ifndef ZELRTP_H
#define ZELRTP_H

#include <pthread.h>
#include <stdint.h>

/* Version of this header and the library it ships with, and the project's one
 * statement of it: the build reads it from here. */
#define ZELRTP_VERSION_MAJOR 1
#define ZELRTP_VERSION_MINOR 2
#define ZELRTP_VERSION_PATCH 0

#if defined(__GNUC__) || defined(__clang__)
#define ZELRTP_EXPORT __attribute__((visibility("default")))
#else
#define ZELRTP_EXPORT
#endif

#ifdef __cplusplus
#define ZELRTP_NOEXCEPT noexcept
extern "C" {
#else
#define ZELRTP_NOEXCEPT
#endif

/* ---- Wire format of a control message (AppMessageFrame) -------------------
 *
 *   offset 0  frameType      1 byte, always ZELRTP_FRAME_TYPE
 *   offset 1  messageId      2 bytes, little-endian
 *   offset 3  payloadLength  2 bytes, little-endian, N
 *   offset 5  payload        N bytes, N <= ZELRTP_MAX_PAYLOAD
 *
 * Raw data (zelRTPIPCDataToApp) goes out as given, with no header.
 */
#define ZELRTP_FRAME_TYPE 2
#define ZELRTP_FRAME_HEADER_SIZE 5
#define ZELRTP_FRAME_CAPACITY 2000
#define ZELRTP_MAX_PAYLOAD (ZELRTP_FRAME_CAPACITY - ZELRTP_FRAME_HEADER_SIZE) /* 1995 */

/* ---- Session registry ------------------------------------------------------ */

/* One registry entry; the list is oldest first and owned by the library. */
typedef struct SessionNode {
  uint16_t sessionId;       /* compared for equality only */
  int32_t sockfd;           /* stored unchanged; <= 0 means no socket to the sends */
  struct SessionNode *next; /* null at the tail */
} SessionNode;

/* First entry of the registry, null when empty. The host may walk it. */
ZELRTP_EXPORT extern SessionNode *sessionListHead;

/* Appends an entry at the tail (duplicates allowed; the oldest wins). Silently
 * adds nothing when allocation fails. Logs "zelRTPAddSession success". */
ZELRTP_EXPORT void zelRTPAddSession(uint16_t sessionId, int32_t sockfd) ZELRTP_NOEXCEPT;

/* Unlinks and frees the oldest entry for sessionId: 0, or -1 when none matched. */
ZELRTP_EXPORT int32_t zelRTPRemoveSession(uint16_t sessionId) ZELRTP_NOEXCEPT;

/* The sockfd of the oldest entry for sessionId, as stored, or -1 when none. */
ZELRTP_EXPORT int32_t zelRTPGetSockfdFromSession(uint16_t sessionId) ZELRTP_NOEXCEPT;

/* ---- Delivery to the client application ------------------------------------
 * Routing: when sessionidEnable[0] is '1' a send goes to the socket registered
 * for its session, else to defaultClientHandle. A socket of 0 or below, or no
 * entry for the session, means no socket, which each send below refuses.
 * Signals: sockets are written with send(MSG_NOSIGNAL), other descriptors (a
 * pipe, a file) with SIGPIPE and SIGXFSZ held off for the calling thread; a
 * signal the write raised is consumed, one the host had pending stays pending,
 * and the thread's mask is restored exactly. A client that has gone, or a file
 * at the size limit (RLIMIT_FSIZE), gives -1 or the partial count, never a
 * signal. One case is left as it is, because telling it apart would mean
 * reading the thread's private signal state: a host that keeps SIGPIPE blocked
 * with a process-directed SIGPIPE already pending also finds the write's own
 * SIGPIPE left pending on the thread.
 * errno after -1: the cause the library's own write reported (EPIPE: the client
 * has gone, drop it; EAGAIN: its non-blocking socket is full, nothing was
 * written; EBADF: not an open descriptor, a bug in the host; EFBIG: a file at
 * the process's size limit); unchanged from the caller's when no write was made
 * (no socket, a refused payload, the mutexes out of service). */

/* Routing setting, written by the host; all zero at load. Only the first byte
 * is ever read, afresh on every send, and never as a string. */
ZELRTP_EXPORT extern char sessionidEnable[92];

/* Socket of the default client; 0 (no socket) at load. */
ZELRTP_EXPORT extern int32_t defaultClientHandle;

/* Stores sockfd in defaultClientHandle, unchecked. */
ZELRTP_EXPORT void noxRegisterSendingSocket(int32_t sockfd) ZELRTP_NOEXCEPT;

/* Sends one framed control message under rtp_socket_write_mutex, the whole
 * frame handed to one write: one send, or on a descriptor that is not a socket
 * a send that fails ENOTSOCK and then a write; more writes follow only to finish
 * a frame the kernel took in part (below). The frame is built on the caller's
 * stack, nothing is allocated. Returns payloadLength + ZELRTP_FRAME_HEADER_SIZE
 * when the whole frame went out. Every write is logged with the count the call
 * returns (-1 and partial counts too): "zelRTPIPCMessageToApp sessionidEnable
 * with messageID %d Written %d data to client" (per session) or
 * "zelRTPIPCMessageToApp messageID : %d Written %d data to client" (default).
 * Refuses with -1, writing nothing and logging one entry, when:
 *   - there is no socket: "zelRTPIPCMessageToApp sessionidEnable no socket for
 *     session %d" or "zelRTPIPCMessageToApp defaultClientHandle is null";
 *   - payloadLength exceeds ZELRTP_MAX_PAYLOAD: "zelRTPIPCMessageToApp payload
 *     of %d bytes exceeds 1995, messageID %d dropped";
 *   - payload is null with a non-zero length (it may be null for 0):
 *     "zelRTPIPCMessageToApp null payload of %d bytes, messageID %d dropped";
 *   - the mutexes are out of service: "zelRTPIPCMessageToApp
 *     rtp_socket_write_mutex out of service, messageID %d dropped".
 * Returns -1 too when not one byte could be written: the library adds no wait
 * before the first byte (EAGAIN or EINTR on the first write gives -1 at once,
 * the stream untouched). Once a frame's first byte is out the rest follows
 * across EINTR (at once), short writes, EAGAIN (waiting for POLLOUT), and ENOBUFS
 * and ENOMEM (pausing kShortOfMemoryPauseMs each time), waiting one second at
 * most in all per frame (the bound: kFrameFinishWaitMs; both constants are in
 * src/delivery/socket_write.cpp). A blocking socket still blocks as the host
 * configured it (SO_SNDTIMEO included): the bound is on the waiting the library
 * adds. Another error or the bound running out stops the frame, and the bytes
 * out so far come back: a count from 1 to payloadLength +
 * ZELRTP_FRAME_HEADER_SIZE - 1 means the client's stream is no longer
 * frame-aligned, so the host should close that client. The mutex is held
 * through the wait: each frame cut ahead of other senders costs them up to the
 * bound, so a host that keeps sending to a client after a partial count can
 * hold the others back for many times the bound. On an AF_UNIX stream socket a
 * frame (ZELRTP_FRAME_CAPACITY bytes at most) is never cut by the kernel, so
 * this finishing runs only on TCP and other stream kinds. Never call it while
 * holding rtp_socket_write_mutex. */
ZELRTP_EXPORT int32_t zelRTPIPCMessageToApp(uint16_t sessionId, uint16_t messageId,
                                            const void *payload,
                                            uint16_t payloadLength) ZELRTP_NOEXCEPT;

/* Writes length bytes of raw data as given, with no header, in one write and
 * taking no lock (a socket gets one send; a pipe gets send, then write after
 * ENOTSOCK). Returns what the write returned (possibly short, never retried),
 * or -1 when the write failed, logging "zelRTPIPCDataToApp sessionidEnabled
 * Written %d data to client" (per session) or "zelRTPIPCDataToApp Written %d
 * data to client" (default). With no socket it returns -1 and logs
 * "zelRTPIPCDataToApp socfd is null" or "zelRTPIPCDataToApp defaultClientHandle
 * is null". */
ZELRTP_EXPORT int32_t zelRTPIPCDataToApp(uint16_t sessionId, const void *data,
                                         uint32_t length) ZELRTP_NOEXCEPT;

/* ---- Shared mutexes -------------------------------------------------------- */

/* Statically initialised at load, so in service. A proxy registration brings
 * them into service (initialises them, socket mutex first) when they are out of
 * it and leaves them alone when they are in it; a proxy deregistration takes
 * them out (destroys them, socket mutex first) when they are in it. Between a
 * deregistration and the next registration framed sends are refused; raw data,
 * dispatch and the send path are unaffected. The library never locks
 * rtp_ion_memory_write_mutex; it is the host's. */
ZELRTP_EXPORT extern pthread_mutex_t rtp_socket_write_mutex;
ZELRTP_EXPORT extern pthread_mutex_t rtp_ion_memory_write_mutex;

/* ---- Handler slots --------------------------------------------------------- */

/* Three pointer-sized values whose meaning belongs to the host and the handler;
 * the result is ignored. The proxy handler's third argument is always null. */
typedef int32_t (*AppMessageHandlerFn)(void *arg1, void *arg2, void *arg3);
typedef int32_t (*BcxMessageHandlerFn)(void *arg1, void *arg2, void *arg3);

/* Returned by a register call (which takes userData before handler); the
 * registrant owns it and passes it, once, to the matching deregister call, which
 * frees it. A second registration replaces the slot's handler and leaves the
 * first record allocated; nothing is freed at unload. The library never reads a
 * record back: dispatch uses the slot, and no handler ever sees tag or userData. */
typedef struct CallbackRegistration {
  int32_t tag;
  AppMessageHandlerFn handler; /* a BcxMessageHandlerFn for proxy records (same type) */
  void *userData;
} CallbackRegistration;

/* Current handlers; null at load and when empty. */
ZELRTP_EXPORT extern AppMessageHandlerFn AppMessageHandler;
ZELRTP_EXPORT extern BcxMessageHandlerFn BcxMessageHandler;

/* Stores handler (null too) in AppMessageHandler, replacing the old one. Returns
 * a new record, or null when allocation fails (then nothing changes). */
ZELRTP_EXPORT CallbackRegistration *zelRTPIPCRegisterCallBack(
    int32_t tag, void *userData, AppMessageHandlerFn handler) ZELRTP_NOEXCEPT;

/* Frees reg (may be null) and empties AppMessageHandler, whoever filled it. 0. */
ZELRTP_EXPORT int32_t zelRTPIPCUnRegisterCallBack(CallbackRegistration *reg) ZELRTP_NOEXCEPT;

/* Calls the application handler with (arg1, arg2, arg3); logs
 * "ERROR in zelRTPIPCHandler" when the slot is empty. */
ZELRTP_EXPORT void zelRTPIPCHandler(void *arg1, void *arg2, void *arg3) ZELRTP_NOEXCEPT;

/* Stores handler (null too) in BcxMessageHandler and brings the shared mutexes
 * into service (above). Returns a new record, or null when allocation fails
 * (then no slot and no mutex changes). */
ZELRTP_EXPORT CallbackRegistration *zelRTPBcxProxyRegisterCallBack(
    int32_t tag, void *userData, BcxMessageHandlerFn handler) ZELRTP_NOEXCEPT;

/* Frees reg (may be null), empties BcxMessageHandler and takes the shared
 * mutexes out of service (above). 0. */
ZELRTP_EXPORT int32_t zelRTPBcxProxyDeRegisterCallBack(CallbackRegistration *reg) ZELRTP_NOEXCEPT;

/* Calls the proxy handler with (arg1, arg2, NULL); logs
 * "ERROR in zelRTPBCXMsgHandler no callback registered yet by App" when empty. */
ZELRTP_EXPORT void zelRTPBCXMsgHandler(void *arg1, void *arg2) ZELRTP_NOEXCEPT;

/* ---- Proxy send path ------------------------------------------------------- */

/* Carries one outgoing BCX message; the result is ignored. */
typedef int32_t (*BcxSendFn)(int32_t message, void *data);

/* Current send function; null at load. No proxy registration touches it. */
ZELRTP_EXPORT extern BcxSendFn BcxSendFunc;

/* Stores fn (null too) in BcxSendFunc, unchecked. */
ZELRTP_EXPORT void zelRegisterBCXSendFunction(BcxSendFn fn) ZELRTP_NOEXCEPT;

/* Calls the send function with (message, data) and returns 0 whatever it
 * returns; ignored is never read. With no send function, logs "Send function
 * not registered yet hence dropping bcx message" and returns -1. */
ZELRTP_EXPORT int32_t zelRTPSendBCXMessage(void *ignored, int32_t message,
                                           void *data) ZELRTP_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZELRTP_H */
