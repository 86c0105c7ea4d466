// SPDX-License-Identifier: Apache-2.0
// Instruction counts under callgrind: each probe_* function makes one call,
// and callgrind is told to collect inside one probe only. The difference
// between a library probe and its bare twin is what the library adds. With
// `cold`, every call starts with its first-level caches emptied, as a system
// call leaves them, so the cache simulator's first-level misses count the
// distinct lines a call touches.
//
//   valgrind --tool=callgrind --toggle-collect=probe_framed insn_probe framed 1000
//   valgrind --tool=callgrind --cache-sim=yes --toggle-collect=probe_framed
//     insn_probe framed 1000 cold
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "zelrtp.h"
#include "zelrtp_client.h"

namespace {
int fds[2];
uint8_t payload[100];
uint8_t frame[ZELRTP_CLIENT_HEADER_SIZE + sizeof payload];  // header, then a zero payload
}  // namespace

extern "C" {
__attribute__((noinline)) void probe_bare_framed() {
  send(fds[0], frame, sizeof frame, MSG_NOSIGNAL);
}
__attribute__((noinline)) void probe_framed() {
  zelRTPIPCMessageToApp(1, 0x1234, payload, sizeof payload);
}
__attribute__((noinline)) void probe_bare_raw() {
  send(fds[0], payload, sizeof payload, MSG_NOSIGNAL);
}
__attribute__((noinline)) void probe_raw() {
  zelRTPIPCDataToApp(1, payload, sizeof payload);
}
__attribute__((noinline)) void probe_session() {  // per-session, at the tail of 16
  zelRTPIPCMessageToApp(15, 0x1234, payload, sizeof payload);
}
}

namespace {
// Runs 64 KiB of straight-line code and reads 64 KiB of data: more than either
// first-level cache holds, so the next call finds neither warm.
__attribute__((noinline)) void evictFirstLevelCaches() {
  static volatile uint8_t lines[1 << 16];
  for (size_t i = 0; i < sizeof lines; i += 64) (void)lines[i];
  __asm__ volatile(".rept 16384\n\tnop; nop; nop; nop\n\t.endr");
}
}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 && !(argc == 4 && strcmp(argv[3], "cold") == 0)) {
    fprintf(stderr, "usage: insn_probe bare_framed|framed|bare_raw|raw|session COUNT [cold]\n");
    return 2;
  }
  void (*probe)() = nullptr;
  if (strcmp(argv[1], "framed") == 0) probe = probe_framed;
  if (strcmp(argv[1], "bare_framed") == 0) probe = probe_bare_framed;
  if (strcmp(argv[1], "raw") == 0) probe = probe_raw;
  if (strcmp(argv[1], "bare_raw") == 0) probe = probe_bare_raw;
  if (strcmp(argv[1], "session") == 0) probe = probe_session;
  if (probe == nullptr) {  // an unknown mode must not measure something else
    fprintf(stderr, "insn_probe: unknown mode %s\n", argv[1]);
    return 2;
  }
  const int count = atoi(argv[2]);
  if (count <= 0) {
    fprintf(stderr, "insn_probe: COUNT must be positive\n");
    return 2;
  }
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    perror("insn_probe: socketpair");
    return 2;
  }
  noxRegisterSendingSocket(fds[0]);
  if (probe == probe_session) {
    sessionidEnable[0] = '1';
    for (uint16_t id = 0; id < 16; ++id) zelRTPAddSession(id, id == 15 ? fds[0] : 1000 + id);
  }
  const bool cold = argc == 4;
  if (zelrtp_client_encode_header(frame, 0x1234, sizeof payload) != 0) return 2;
  static uint8_t sink[1 << 16];
  for (int i = 0; i < count; ++i) {
    if (cold) evictFirstLevelCaches();
    probe();
    recv(fds[1], sink, sizeof sink, MSG_DONTWAIT);
  }
  return 0;
}
