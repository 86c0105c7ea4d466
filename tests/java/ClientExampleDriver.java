// SPDX-License-Identifier: Apache-2.0
import java.io.BufferedReader;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * Runs docs/client.md's Java example (ClientExample, compiled from the doc's text) as the program
 * it is, its standard input a pipe that stands for the socket: each script writes its pieces one
 * by one and, where the example must report a frame before the next piece exists, waits for that
 * line with the stream held open, as a peer holding a socket would. Exits non-zero on a mismatch.
 */
final class ClientExampleDriver {
  // A bound for a wait that a right example ends at once (a JVM start on a loaded machine aside).
  private static final long WAIT_SECONDS = 60;
  private static final String END = "\u0000end"; // the output reader's last line

  private static int failed;

  // One step of a script: bytes to write, then the line the example must print before the next.
  private static final class Step {
    final byte[] bytes;
    final String line; // null: nothing to wait for

    Step(String line, int... bytes) {
      this.line = line;
      this.bytes = new byte[bytes.length];
      for (int i = 0; i < bytes.length; ++i) this.bytes[i] = (byte) bytes[i];
    }
  }

  // Runs one script. closeAfter: whether the stream ends after the steps (else the example must
  // end by itself with the stream still open). Checks the output and the exit status.
  private static void run(String name, boolean closeAfter, List<String> wantOut, String wantErr,
      int wantStatus, Step... steps) throws IOException, InterruptedException {
    String java = System.getProperty("java.home") + "/bin/java";
    Process p = new ProcessBuilder(java, "-cp", System.getProperty("java.class.path"), "ClientExample").start();
    BlockingQueue<String> out = new LinkedBlockingQueue<>();
    Thread reader = new Thread(() -> {
      try (BufferedReader r = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8))) {
        for (String l; (l = r.readLine()) != null; ) out.add(l);
      } catch (IOException e) {
        out.add("(reading its output failed: " + e + ")");
      }
      out.add(END);
    });
    reader.start();
    List<String> got = new ArrayList<>();
    try {
      OutputStream in = p.getOutputStream();
      for (Step s : steps) {
        in.write(s.bytes);
        in.flush();
        if (s.line == null) continue;
        String l = out.poll(WAIT_SECONDS, TimeUnit.SECONDS);
        if (l == null) {
          fail(name + ": no \"" + s.line + "\" within " + WAIT_SECONDS + " s of its frame's last piece");
          return;
        }
        got.add(l);
        if (!l.equals(s.line)) {
          fail(name + ": printed \"" + l + "\", want \"" + s.line + "\"");
          return;
        }
      }
      if (closeAfter) in.close();
      if (!p.waitFor(WAIT_SECONDS, TimeUnit.SECONDS)) {
        fail(name + (closeAfter ? ": did not end at the end of its stream" : ": waited on an open stream"));
        return;
      }
      reader.join(TimeUnit.SECONDS.toMillis(WAIT_SECONDS));
      for (String l = out.poll(); l != null && !l.equals(END); l = out.poll()) got.add(l);
      String err = new String(readAll(p.getErrorStream()), StandardCharsets.UTF_8).trim();
      if (!got.equals(wantOut)) fail(name + ": printed " + got + ", want " + wantOut);
      if (!err.equals(wantErr)) fail(name + ": said \"" + err + "\" on stderr, want \"" + wantErr + "\"");
      if (p.exitValue() != wantStatus) fail(name + ": exit status " + p.exitValue() + ", want " + wantStatus);
    } finally {
      p.destroyForcibly();
    }
  }

  private static byte[] readAll(InputStream in) throws IOException {
    ByteArrayOutputStream b = new ByteArrayOutputStream();
    byte[] chunk = new byte[4096];
    for (int n; (n = in.read(chunk)) != -1; ) b.write(chunk, 0, n);
    return b.toByteArray();
  }

  private static void fail(String why) {
    System.err.println(why);
    failed = 1;
  }

  public static void main(String[] args) throws IOException, InterruptedException {
    String abc = "message 0x1234, 3 bytes";
    String empty = "message 0x0042, 0 bytes";
    // A frame in two pieces, each frame printed before the next piece is written.
    run("two frames, the first in pieces", true, Arrays.asList(abc, empty, "2 whole frames"), "", 0,
        new Step(null, 0x02, 0x34, 0x12),
        new Step(abc, 0x03, 0x00, 'a', 'b', 'c'),
        new Step(empty, 0x02, 0x42, 0x00, 0x00, 0x00));
    run("nothing at all", true, Arrays.asList("0 whole frames"), "", 0);
    run("ends inside a frame", true, Arrays.asList(abc), "the stream ended inside a frame, 2 bytes into it", 1,
        new Step(abc, 0x02, 0x34, 0x12, 0x03, 0x00, 'a', 'b', 'c'),
        new Step(null, 0x02, 0x42));
    // The stream stays open: the example ends at the malformed frame, not at an end of stream.
    run("malformed second frame", false, Arrays.asList(abc), "malformed frame at stream offset 8: frame type 3", 1,
        new Step(abc, 0x02, 0x34, 0x12, 0x03, 0x00, 'a', 'b', 'c'),
        new Step(null, 0x03, 0x42, 0x00, 0x00, 0x00));
    System.exit(failed);
  }
}
