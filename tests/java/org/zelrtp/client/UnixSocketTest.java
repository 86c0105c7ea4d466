// SPDX-License-Identifier: Apache-2.0
package org.zelrtp.client;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.File;
import java.io.IOException;
import java.net.StandardProtocolFamily;
import java.net.UnixDomainSocketAddress;
import java.nio.channels.Channels;
import java.nio.channels.ServerSocketChannel;
import java.nio.channels.SocketChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Timer;
import java.util.TimerTask;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * End to end: a C host (tests/java/socket_host.c, its path in the system property
 * zelrtp.socketHost) sends framed messages through the real library into an AF_UNIX socket that
 * this test reads through the JDK's UNIX-domain channel and decodes, comparing with the host's
 * manifest of what it sent.
 */
class UnixSocketTest {
  // Bounds the whole exchange: the host sends ~70 KB and ends in well under a second.
  private static final long DEADLINE_SECONDS = 20;

  @Test
  void framesTheLibraryWroteOnBothRoutingsDecodeToWhatWasSent(@TempDir Path dir)
      throws Exception {
    String host = System.getProperty("zelrtp.socketHost");
    if (host == null) fail("no zelrtp.socketHost property: the path of java_socket_host");
    Path socket = dir.resolve("s");
    Path manifest = dir.resolve("sent.txt");
    File log = dir.resolve("host.log").toFile();
    RecordedFrames got = new RecordedFrames();
    AtomicBoolean overdue = new AtomicBoolean();
    Timer deadline = new Timer("deadline", true);
    Process process = null;
    try (ServerSocketChannel server = ServerSocketChannel.open(StandardProtocolFamily.UNIX)) {
      server.bind(UnixDomainSocketAddress.of(socket));
      // Bound before the host starts, so its connect waits in the backlog.
      process =
          new ProcessBuilder(host, socket.toString(), manifest.toString())
              .redirectErrorStream(true)
              .redirectOutput(log)
              .start();
      final Process started = process;
      // Past the deadline, closing the channels ends a blocked accept or read at once.
      final SocketChannel[] client = new SocketChannel[1];
      deadline.schedule(
          new TimerTask() {
            @Override
            public void run() {
              overdue.set(true);
              started.destroyForcibly();
              closeQuietly(server);
              synchronized (client) {
                closeQuietly(client[0]);
              }
            }
          },
          TimeUnit.SECONDS.toMillis(DEADLINE_SECONDS));
      try (SocketChannel channel = server.accept()) {
        synchronized (client) {
          client[0] = channel;
        }
        // As a LocalSocket client reads: an InputStream, to the end of the stream.
        new FrameReader(Channels.newInputStream(channel)).readAll(got);
      } catch (IOException e) {
        if (overdue.get()) fail("the host sent no end of stream within " + DEADLINE_SECONDS + " s; " + hostLog(log));
        throw e;
      }
      assertTrue(process.waitFor(DEADLINE_SECONDS, TimeUnit.SECONDS), "the host did not end");
      assertEquals(0, process.exitValue(), "the host failed (exit status); " + hostLog(log));
    } finally {
      deadline.cancel();
      if (process != null) process.destroyForcibly();
    }

    List<RecordedFrames.Frame> sent = new ArrayList<>();
    int refused = 0;
    boolean perSession = false;
    boolean byDefault = false;
    boolean largest = false;
    for (String line : Files.readAllLines(manifest, StandardCharsets.US_ASCII)) {
      String[] f = line.split(" ");
      assertEquals(4, f.length, "manifest line: " + line);
      if (Integer.parseInt(f[2]) == -1) {
        ++refused;
        continue;
      }
      byte[] payload = f[3].equals("-") ? new byte[0] : hex(f[3]);
      assertEquals(payload.length + FrameHeader.HEADER_SIZE, Integer.parseInt(f[2]), line);
      sent.add(new RecordedFrames.Frame(Integer.parseInt(f[1], 16), payload));
      perSession |= f[0].equals("session");
      byDefault |= f[0].equals("default");
      largest |= payload.length == FrameHeader.MAX_PAYLOAD;
    }
    // The host's script reached the socket on both routings, with the largest payload.
    assertTrue(perSession && byDefault && largest && refused > 0, "manifest: " + manifest);
    assertEquals(sent, got.frames);
  }

  private static byte[] hex(String text) {
    byte[] b = new byte[text.length() / 2];
    for (int i = 0; i < b.length; ++i) b[i] = (byte) Integer.parseInt(text.substring(2 * i, 2 * i + 2), 16);
    return b;
  }

  private static String hostLog(File log) {
    try {
      return "the host's output:\n" + new String(Files.readAllBytes(log.toPath()), StandardCharsets.UTF_8);
    } catch (IOException e) {
      return "no host output: " + e;
    }
  }

  private static void closeQuietly(java.io.Closeable c) {
    if (c == null) return;
    try {
      c.close();
    } catch (IOException ignored) {
      // closed to end a wait; nothing more to do
    }
  }
}
