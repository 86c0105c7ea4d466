/* SPDX-License-Identifier: Apache-2.0 */
/* The daemon's side of the Java client codec's end-to-end test: connects to the
 * AF_UNIX socket that the Java test listens on, sends framed messages through
 * the real library on per-session and on default routing, and writes each send
 * to a manifest, one line a call:
 *   <session|default> <messageId, 4 hex digits> <the call's result> <payload in hex, or ->
 * A refused send (-1) is listed too: it must not reach the socket.
 * Usage: java_socket_host SOCKET_PATH MANIFEST_PATH */
#define _POSIX_C_SOURCE 200809L /* alarm under strict C */
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "zelrtp.h"

static FILE *manifest;
static int failed;

static void send_one(const char *routing, uint16_t session, uint16_t id, const uint8_t *payload,
                     uint16_t length, int32_t want) {
  int32_t got = zelRTPIPCMessageToApp(session, id, payload, length);
  uint16_t i;
  fprintf(manifest, "%s %04x %d ", routing, (unsigned)id, (int)got);
  if (length == 0) fputs("-", manifest);
  for (i = 0; i < length; ++i) fprintf(manifest, "%02x", (unsigned)payload[i]);
  fputs("\n", manifest);
  if (got != want) {
    fprintf(stderr, "java_socket_host: message 0x%04x returned %d, want %d\n", (unsigned)id,
            (int)got, (int)want);
    failed = 1;
  }
}

int main(int argc, char **argv) {
  static uint8_t payload[1995];
  struct sockaddr_un address;
  int fd, i;
  alarm(20); /* a Java side that stops reading ends this run, and with it the test */
  if (argc != 3 || strlen(argv[1]) >= sizeof address.sun_path) {
    fputs("usage: java_socket_host SOCKET_PATH MANIFEST_PATH\n", stderr);
    return 2;
  }
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  strcpy(address.sun_path, argv[1]);
  fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, (const struct sockaddr *)&address, sizeof address) != 0) {
    perror("java_socket_host: connect");
    return 2;
  }
  manifest = fopen(argv[2], "w");
  if (manifest == NULL) {
    perror("java_socket_host: manifest");
    return 2;
  }

  /* Per-session routing: session 7 is the test's socket; session 8 has none. */
  for (i = 0; i < (int)sizeof payload; ++i) payload[i] = (uint8_t)(i * 7 + 3);
  sessionidEnable[0] = '1';
  zelRTPAddSession(7, fd);
  send_one("session", 7, 0x0001, NULL, 0, 5);
  send_one("session", 7, 0x1234, (const uint8_t *)"\xAA\xBB\xCC", 3, 8);
  send_one("session", 8, 0x0BAD, payload, 10, -1);
  send_one("session", 7, 0xFFFF, payload, 1995, 2000);
  zelRTPRemoveSession(7);

  /* Default routing to the same socket, the session playing no part; lengths
   * that put the reader's 4 KiB boundaries inside headers and payloads. */
  sessionidEnable[0] = '\0';
  noxRegisterSendingSocket(fd);
  send_one("default", 7, 0x0102, payload, 1995, 2000);
  for (i = 0; i < 64; ++i) {
    uint16_t length = (uint16_t)((i * 331) % 1996), j;
    for (j = 0; j < length; ++j) payload[j] = (uint8_t)(i * 31 + j);
    send_one("default", (uint16_t)i, (uint16_t)(0x4000 + i), payload, length, length + 5);
  }
  noxRegisterSendingSocket(0);

  if (fclose(manifest) != 0) failed = 1;
  close(fd); /* the end of the stream, at a frame boundary */
  return failed;
}
