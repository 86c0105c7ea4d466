/* SPDX-License-Identifier: Apache-2.0 */
/* A host as the RTP daemon would be: written in C, it includes the header,
 * links libzelrtp, supplies the platform logging call, and plays one short
 * scenario against a client process at the other end of real sockets. The
 * client decodes what arrives and reports back; the demo fails if that differs
 * from what the host sent. */
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zelrtp.h"
#include "zelrtp_client.h"

/* ---- the platform logging call, which the library's import binds to: the
 * executable exports it, and the loader looks there first ---- */
__attribute__((visibility("default"), format(printf, 5, 6))) int32_t noxLogModuleEventSimple(
    int32_t module, int32_t event, const char *file, int32_t line, const char *format, ...);
/* Stands in for the platform's logger: each library entry becomes one indented line on stdout,
   with the module, event, file and line ahead of the formatted text. */
int32_t noxLogModuleEventSimple(int32_t module, int32_t event, const char *file, int32_t line,
                                const char *format, ...) {
  va_list args;
  printf("    [%d/%d] %s:%d ", (int)module, (int)event, file, (int)line);
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  putchar('\n');
  return 0;
}

/* ---- what went over each client socket, as host and client both count it ---- */
enum { CH_SESSION_A, CH_SESSION_B, CH_MEDIA, CH_DEFAULT, CHANNELS };
/* Indexed by the CH_ constants, so a new channel needs its name at the same position. */
static const char *const channel_name[CHANNELS] = {"session 0x0101", "session 0x0202",
                                                   "session 0x0303", "default client"};
/* The client writes this struct as raw bytes to the report pipe and the host reads it back. That
   works because both processes come from one fork and share its layout. */
struct tally {
  uint32_t frames;
  uint32_t bytes;
  uint64_t digest; /* FNV-1a over every byte, in stream order */
  int malformed;
};

/* A digest of 0 means that nothing has been hashed yet, so the first call puts in the FNV-1a
   starting value. Hashing is byte by byte, so the result doesn't depend on how the stream was cut
   into calls. */
static void tally_bytes(struct tally *t, const uint8_t *p, size_t n) {
  size_t i;
  if (t->digest == 0) t->digest = 14695981039346656037ull;
  for (i = 0; i < n; ++i) t->digest = (t->digest ^ p[i]) * 1099511628211ull;
  t->bytes += (uint32_t)n;
}

/* Rebuilds the header from the frame's fields and hashes it ahead of the payload. Host and client
   both count through here, so equal frames give equal tallies: 3 payload bytes add 8 to bytes and
   1 to frames. */
static void tally_frame(struct tally *t, uint16_t id, const uint8_t *payload, uint16_t n) {
  uint8_t header[ZELRTP_CLIENT_HEADER_SIZE];
  if (zelrtp_client_encode_header(header, id, n) != 0) {
    t->malformed = 1;
    return;
  }
  tally_bytes(t, header, sizeof header);
  tally_bytes(t, payload, n);
  t->frames++;
}

/* ---- the client process ---- */
struct client_channel {
  /* 0 for the media channel only, whose bytes carry no headers and so bypass the decoder. */
  int framed;
  struct zelrtp_client_decoder decoder;
  struct tally tally;
  const char *name;
};

static void print_bytes(const uint8_t *p, size_t n) {
  size_t i, shown = n > 8 ? 8 : n;
  for (i = 0; i < shown; ++i) printf(i ? " %02x" : "%02x", p[i]);
  if (n > shown) printf(" ... (%zu bytes)", n);
}

/* The type can be printed as a constant because the decoder rejects any other before a frame gets
   here. The payload is used up within the call, since it is valid no longer than that. */
static void on_frame(void *ctx, const struct zelrtp_client_frame *f) {
  struct client_channel *c = ctx;
  printf("client [%s] frame type=2 id=0x%04x len=%u payload=", c->name, f->message_id, f->length);
  print_bytes(f->payload, f->length);
  putchar('\n');
  tally_frame(&c->tally, f->message_id, f->payload, f->length);
}

/* Runs once the host has sent everything and closed its ends: each socket is
 * read to its end in turn, so the output comes channel by channel. */
static int run_client(const int fds[CHANNELS], int report) {
  struct client_channel c;
  uint8_t buf[4096];
  ssize_t n;
  int i;

  for (i = 0; i < CHANNELS; ++i) {
    /* Each channel starts with a fresh tally, and the zero digest is what tally_bytes takes as not
       yet begun. */
    memset(&c, 0, sizeof c);
    c.framed = i != CH_MEDIA;
    c.name = channel_name[i];
    zelrtp_client_decoder_init(&c.decoder);
    while ((n = read(fds[i], buf, sizeof buf)) > 0) {
      if (!c.framed) {
        /* The data has no terminating NUL, so the precision limits what is printed to the bytes
           read. */
        printf("client [%s] raw %zd bytes: \"%.*s\"\n", c.name, n, (int)n, (const char *)buf);
        tally_bytes(&c.tally, buf, (size_t)n);
      } else if (zelrtp_client_feed(&c.decoder, buf, (size_t)n, on_frame, &c) != 0) {
        printf("client [%s] %s\n", c.name, zelrtp_client_error(&c.decoder));
        c.tally.malformed = 1;
      }
    }
    /* A read error or a frame cut short by the end of the stream counts as malformed too. */
    if (n < 0 || (c.framed && zelrtp_client_pending(&c.decoder) != 0)) c.tally.malformed = 1;
    /* One record per channel, in channel order; main reads them back in the same order. */
    if (write(report, &c.tally, sizeof c.tally) != (ssize_t)sizeof c.tally) return 1;
  }
  return 0;
}

/* ---- the host side ---- */
static struct tally sent[CHANNELS];

static void say(const char *text) {
  printf("host: %s\n", text);
}

/* Pass channel -1 for a send that should reach no client. Otherwise the frame is tallied only if
   the result is header plus payload, such as 8 for 3 bytes, so a refused or partial send isn't
   counted as sent. */
static void send_frame(int channel, uint16_t session, uint16_t id, const uint8_t *payload,
                       uint16_t n) {
  int32_t result;
  printf("host: zelRTPIPCMessageToApp(session=0x%04x, id=0x%04x, len=%u)\n", session, id, n);
  result = zelRTPIPCMessageToApp(session, id, payload, n);
  printf("      -> %d\n", (int)result);
  if (channel >= 0 && result == n + 5) tally_frame(&sent[channel], id, payload, n);
}

static int32_t app_handler(void *a, void *b, void *c) {
  printf("      app handler called with (%#lx, %#lx, %#lx)\n", (unsigned long)(uintptr_t)a,
         (unsigned long)(uintptr_t)b, (unsigned long)(uintptr_t)c);
  return 0;
}

/* zelRTPBCXMsgHandler is given two arguments, so the third one here is expected to be NULL; the
   output shows it if not. */
static int32_t proxy_handler(void *a, void *b, void *c) {
  printf("      proxy handler called with (%#lx, %#lx, %s)\n", (unsigned long)(uintptr_t)a,
         (unsigned long)(uintptr_t)b, c == NULL ? "NULL" : "non-null!");
  return 0;
}

static int32_t bcx_send(int32_t message, void *data) {
  printf("      send function carries BCX message %d (data %#lx)\n", (int)message,
         (unsigned long)(uintptr_t)data);
  return 0;
}

/* Makes a recognisable number into a pointer argument. The handlers here only print such values
   and never dereference them. */
static void *value(uintptr_t v) {
  return (void *)v;
}

static void run_scenario(const int host[CHANNELS], int gone) {
  static const uint8_t abc[] = {0xAA, 0xBB, 0xCC};
  static uint8_t big[ZELRTP_CLIENT_MAX_PAYLOAD];
  static const char media[] = "RTP media bytes";
  CallbackRegistration *app, *proxy;
  int32_t result;
  size_t i;
  /* The pattern starts 07 26 45 and repeats only after 256 bytes, so lost or shifted bytes change
     the digest. */
  for (i = 0; i < sizeof big; ++i) big[i] = (uint8_t)(i * 31 + 7);

  say("per-session routing on (sessionidEnable = \"1\"), three sessions registered");
  memcpy(sessionidEnable, "1", 2);
  zelRTPAddSession(0x0101, host[CH_SESSION_A]);
  zelRTPAddSession(0x0202, host[CH_SESSION_B]);
  zelRTPAddSession(0x0303, host[CH_MEDIA]);
  send_frame(CH_SESSION_A, 0x0101, 0x1234, abc, sizeof abc);
  /* No payload at all: the frame is the five header bytes alone, and the expected result is 5. */
  send_frame(CH_SESSION_B, 0x0202, 0x0042, NULL, 0);
  /* The largest payload allowed, which makes a frame of 2000 bytes. */
  send_frame(CH_SESSION_A, 0x0101, 0x0100, big, sizeof big);

  say("raw data to session 0x0303 (no header, no lock)");
  result = zelRTPIPCDataToApp(0x0303, media, sizeof media - 1);
  printf("      -> %d\n", (int)result);
  if (result == (int32_t)(sizeof media - 1))
    tally_bytes(&sent[CH_MEDIA], (const uint8_t *)media, sizeof media - 1);

  say("a session nobody registered: the call refuses, writes nothing");
  send_frame(-1, 0x0404, 0x0001, abc, sizeof abc);

  say("default routing (sessionidEnable = \"0\"), before and after a default socket");
  sessionidEnable[0] = '0';
  send_frame(-1, 0x0101, 0x2000, abc, sizeof abc);
  noxRegisterSendingSocket(host[CH_DEFAULT]);
  send_frame(CH_DEFAULT, 0x0101, 0x2000, (const uint8_t *)"hello", 5);

  say("a client that has gone away (SIGPIPE at its default disposition)");
  noxRegisterSendingSocket(gone);
  send_frame(-1, 0, 0x2001, abc, sizeof abc);
  say("still running");
  /* Puts the live socket back, because the last framed send below is tallied for the default
     channel. */
  noxRegisterSendingSocket(host[CH_DEFAULT]);

  say("application handler registered and dispatched");
  app = zelRTPIPCRegisterCallBack(1, value(0xDA7A), app_handler);
  zelRTPIPCHandler(value(0x11), value(0x22), value(0x33));
  zelRTPIPCUnRegisterCallBack(app);
  say("dispatch after deregistration");
  zelRTPIPCHandler(value(0x11), value(0x22), value(0x33));

  say("proxy handler registered and dispatched");
  proxy = zelRTPBcxProxyRegisterCallBack(2, value(0xDA7B), proxy_handler);
  zelRTPBCXMsgHandler(value(0x44), value(0x55));

  say("BCX send function: none yet, then registered");
  printf("      -> %d\n", (int)zelRTPSendBCXMessage(NULL, 42, value(0xB0)));
  zelRegisterBCXSendFunction(bcx_send);
  printf("      -> %d\n", (int)zelRTPSendBCXMessage(NULL, 42, value(0xB0)));

  /* Comes before the proxy is deregistered: the send fuzzer's model has framed sends refused after
     that call. */
  send_frame(CH_DEFAULT, 0, 0x2002, abc, 1);
  zelRTPBcxProxyDeRegisterCallBack(proxy);
}

/* Exits with 0 if all channels match, 1 on a mismatch and 2 if a system call or the client process
   fails. */
int main(void) {
  int pairs[CHANNELS][2], gone[2], report[2], client_ends[CHANNELS], host_ends[CHANNELS];
  struct tally got[CHANNELS];
  int i, status, mismatches = 0;
  pid_t client;

  /* With the default action a SIGPIPE would kill the process, so reaching "still running" shows
     that the send to the departed client raised none. */
  signal(SIGPIPE, SIG_DFL);
  for (i = 0; i < CHANNELS; ++i) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pairs[i]) != 0) return 2;
    host_ends[i] = pairs[i][0];
    client_ends[i] = pairs[i][1];
  }
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, gone) != 0 || pipe(report) != 0) return 2;
  /* With its peer closed, gone[0] acts as a client that has left. */
  close(gone[1]);

  /* Text still buffered at the fork would be printed by both processes. */
  fflush(stdout);
  client = fork();
  if (client < 0) return 2;
  if (client == 0) {
    /* The client inherits copies of the host's ends. If it kept them open, its own reads would
       never see the end of the stream. */
    for (i = 0; i < CHANNELS; ++i) close(host_ends[i]);
    close(gone[0]);
    close(report[0]);
    status = run_client(client_ends, report[1]);
    /* _exit doesn't flush stdio, so the client's output has to be written out first. */
    fflush(stdout);
    _exit(status);
  }
  for (i = 0; i < CHANNELS; ++i) close(client_ends[i]);
  /* With the host's copy closed, a client that dies early gives the reads below an end of file
     instead of a hang. */
  close(report[1]);

  run_scenario(host_ends, gone[0]);
  fflush(stdout);
  /* This is the end of stream that run_client waits for, so it must come before the reads of the
     report pipe. */
  for (i = 0; i < CHANNELS; ++i) close(host_ends[i]);

  for (i = 0; i < CHANNELS; ++i)
    if (read(report[0], &got[i], sizeof got[i]) != (ssize_t)sizeof got[i]) return 2;
  if (waitpid(client, &status, 0) != client || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return 2;

  for (i = 0; i < CHANNELS; ++i) {
    /* The digest catches changed or reordered bytes that leave both counts equal. If every tallied
       send goes through, session 0x0101 shows 2 frames and 2008 bytes. */
    const int same = got[i].frames == sent[i].frames && got[i].bytes == sent[i].bytes &&
                     got[i].digest == sent[i].digest && !got[i].malformed;
    printf("check [%s] sent %u frames/%u bytes, client decoded %u frames/%u bytes: %s\n",
           channel_name[i], sent[i].frames, sent[i].bytes, got[i].frames, got[i].bytes,
           same ? "match" : "MISMATCH");
    mismatches += !same;
  }
  printf("%s\n", mismatches == 0 ? "demo: everything the client decoded matches what the host sent"
                                 : "demo: the client saw something other than what was sent");
  return mismatches == 0 ? 0 : 1;
}
