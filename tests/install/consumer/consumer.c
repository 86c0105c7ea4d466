/* SPDX-License-Identifier: Apache-2.0 */
/* Uses the installed header and library: one framed message over a socketpair. */
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zelrtp.h>

int main(void) {
  int fds[2];
  unsigned char got[16];
  static const unsigned char want[] = {0x02, 0x34, 0x12, 0x03, 0x00, 0xAA, 0xBB, 0xCC};
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 2;
  noxRegisterSendingSocket(fds[0]);
  if (zelRTPIPCMessageToApp(1, 0x1234, "\xAA\xBB\xCC", 3) != 8) return 1;
  if (read(fds[1], got, sizeof got) != 8 || memcmp(got, want, 8) != 0) return 1;
  puts("consumer: frame received intact");
  return 0;
}
