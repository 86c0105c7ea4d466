// SPDX-License-Identifier: Apache-2.0
package org.zelrtp.client;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.ByteArrayInputStream;
import java.io.DataInputStream;
import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.SocketTimeoutException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.stream.IntStream;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The InputStream reader: a whole stream, one that ends inside a frame, a malformed one; a reader
 * that failed never reads again, on a live socket too; a listener that throws.
 */
class FrameReaderTest {
  // An InputStream whose reads return at most `most` bytes, as a socket's may, and count.
  private static final class Trickle extends ByteArrayInputStream {
    private final int most;
    int reads;

    Trickle(byte[] bytes, int most) {
      super(bytes);
      this.most = most;
    }

    @Override
    public synchronized int read(byte[] b, int off, int len) {
      ++reads;
      return super.read(b, off, Math.min(len, most));
    }
  }

  // An InputStream that gives `bytes` in its first read and throws `after` (an IOException or
  // an Error) from every later one.
  private static InputStream oneReadThen(byte[] bytes, Throwable after) {
    return new InputStream() {
      private boolean gave;

      @Override
      public int read() {
        throw new UnsupportedOperationException("reads a byte at a time");
      }

      @Override
      public int read(byte[] b, int off, int len) throws IOException {
        if (gave) {
          if (after instanceof IOException) throw (IOException) after;
          throw (Error) after;
        }
        gave = true;
        System.arraycopy(bytes, 0, b, off, bytes.length);
        return bytes.length;
      }
    };
  }

  private static byte[] concat(byte[]... parts) {
    byte[] all = new byte[0];
    for (byte[] p : parts) {
      int at = all.length;
      all = Arrays.copyOf(all, at + p.length);
      System.arraycopy(p, 0, all, at, p.length);
    }
    return all;
  }

  private static final byte[] ABC = {0x02, 0x34, 0x12, 0x03, 0x00, 'a', 'b', 'c'};
  private static final List<RecordedFrames.Frame> JUST_ABC =
      Collections.singletonList(new RecordedFrames.Frame(0x1234, new byte[] {'a', 'b', 'c'}));

  // {name, stream, frames, failure (null: the stream ends cleanly), message}, each in reads of
  // at most 1, 5, 7 and 4096 bytes.
  static Stream<Arguments> streams() {
    List<RecordedFrames.Frame> none = Collections.emptyList();
    Object[][] cases = {
      {"the reference frames", ReferenceFrames.stream(), RecordedFrames.referenceFrames(), null, null},
      {"nothing at all", new byte[0], none, null, null},
      {"ends inside a header", concat(ABC, new byte[] {0x02, 0x42}), JUST_ABC, EOFException.class,
        "the stream ended inside a frame, 2 bytes into it"},
      {"ends inside a payload", concat(ABC, new byte[] {0x02, 0x42, 0, 3, 0, 'x'}), JUST_ABC,
        EOFException.class, "the stream ended inside a frame, 6 bytes into it"},
      {"malformed second frame", concat(ABC, new byte[] {0x03, 0x42, 0, 0, 0}, ABC), JUST_ABC,
        MalformedStreamException.class, "malformed frame at stream offset 8: frame type 3"},
      // A malformed first frame, a good one behind it: never read, let alone reported.
      {"malformed first frame", new byte[] {0x07, 0, 0, 0, 0, 0x02, 0, 0, 0, 0}, none,
        MalformedStreamException.class, "malformed frame at stream offset 0: frame type 7"},
    };
    return Arrays.stream(cases)
        .flatMap(k -> IntStream.of(1, 5, 7, 4096).mapToObj(most -> Arguments.of(k[0], most, k[1], k[2], k[3], k[4])));
  }

  @ParameterizedTest(name = "{0}, reads of at most {1}")
  @MethodSource("streams")
  void eachStreamEndsAsItShould(String name, int most, byte[] bytes, List<RecordedFrames.Frame> frames,
      Class<? extends IOException> failure, String message) throws IOException {
    Trickle in = new Trickle(bytes, most);
    FrameReader reader = new FrameReader(in);
    RecordedFrames got = new RecordedFrames();
    if (failure == null) {
      reader.readAll(got);
    } else {
      assertEquals(message, assertThrows(failure, () -> reader.readAll(got)).getMessage());
      int reads = in.reads;
      // Asked again: the same answer, no frame more, and a malformed stream not read again.
      assertEquals(message, assertThrows(failure, () -> reader.readAll(got)).getMessage());
      if (failure == MalformedStreamException.class) assertEquals(reads, in.reads, "reads");
    }
    assertEquals(frames, got.frames);
  }

  // A socket stays open past a malformed frame: the reader must not wait for more.
  @Test
  void aMalformedFrameEndsTheReadingAtOnce() {
    byte[] bytes = {0x02, 0x34, 0x12, 0x03, 0x00, 'a', 'b', 'c', 0x03, 0x42, 0, 0, 0};
    InputStream in = oneReadThen(bytes, new AssertionError("read on past a malformed frame"));
    List<Integer> ids = new ArrayList<>();
    FrameReader reader = new FrameReader(in);
    for (int call = 0; call < 2; ++call) {
      MalformedStreamException e =
          assertThrows(MalformedStreamException.class, () -> reader.readAll((id, b, offset, length) -> ids.add(id)));
      assertEquals("malformed frame at stream offset 8: frame type 3", e.getMessage());
      assertEquals(8, e.offset());
      assertEquals(MalformedStreamException.Kind.FRAME_TYPE, e.kind());
      assertEquals(3, e.value());
    }
    assertEquals(Collections.singletonList(0x1234), ids);
  }

  // The same on a live socket whose peer holds it open and sends nothing more: a reader that read
  // again would block, bounded here by the socket's read timeout, which a right reader never
  // meets. What the peer sends afterwards is still in the socket, unread.
  @Test
  void aReaderThatFailedNeverReadsALiveSocketAgain() throws IOException {
    byte[] malformed = {0x07, 0x00, 0x00, 0x00, 0x00};
    byte[] later = {0x02, 0x00, 0x00, 0x00, 0x00};
    try (ServerSocket server = new ServerSocket(0, 1, InetAddress.getLoopbackAddress());
        Socket peer = new Socket(server.getInetAddress(), server.getLocalPort());
        Socket mine = server.accept()) {
      mine.setSoTimeout(10_000);
      OutputStream out = peer.getOutputStream();
      out.write(malformed);
      out.flush();
      FrameReader reader = new FrameReader(mine.getInputStream());
      RecordedFrames got = new RecordedFrames();
      for (int call = 0; call < 2; ++call) {
        try {
          reader.readAll(got);
          fail("readAll returned on a malformed stream");
        } catch (MalformedStreamException e) {
          assertEquals("malformed frame at stream offset 0: frame type 7", e.getMessage());
        } catch (SocketTimeoutException e) {
          fail("readAll read the live socket again after it failed, and waited for the peer");
        }
      }
      assertTrue(got.frames.isEmpty());
      out.write(later);
      out.flush();
      byte[] left = new byte[later.length];
      new DataInputStream(mine.getInputStream()).readFully(left);
      assertArrayEquals(later, left, "what the peer sent after is still there");
    }
  }

  @Test
  void aFailedReadReachesTheCallerAfterTheFramesBeforeIt() {
    IOException broken = new IOException("connection reset");
    InputStream in = oneReadThen(ABC, broken);
    List<Integer> ids = new ArrayList<>();
    assertSame(
        broken,
        assertThrows(
            IOException.class,
            () -> new FrameReader(in).readAll((id, bytes, offset, length) -> ids.add(id))));
    assertEquals(Collections.singletonList(0x1234), ids);
  }

  // The listener throws on the first of two frames in one read: its exception reaches the
  // caller, the second frame is never reported, and the reader never reads again.
  @Test
  void aListenerThatThrowsEndsTheReader() {
    RuntimeException thrown = new IllegalArgumentException("the application's own fault");
    InputStream in = oneReadThen(concat(ABC, ABC), new AssertionError("read on past a listener's throw"));
    FrameReader reader = new FrameReader(in);
    List<Integer> ids = new ArrayList<>();
    FrameListener listener =
        (id, bytes, offset, length) -> {
          ids.add(id);
          throw thrown;
        };
    assertSame(thrown, assertThrows(RuntimeException.class, () -> reader.readAll(listener)));
    IllegalStateException refused = assertThrows(IllegalStateException.class, () -> reader.readAll(listener));
    assertEquals(
        "the decoder is unusable: a listener threw on the frame that ends at stream offset 8",
        refused.getMessage());
    assertEquals(Collections.singletonList(0x1234), ids);
  }

  @Test
  void aNullStreamOrListenerIsRefusedByName() {
    assertEquals("in", assertThrows(NullPointerException.class, () -> new FrameReader(null)).getMessage());
    // Refused before any read, on an empty stream too.
    FrameReader reader = new FrameReader(new ByteArrayInputStream(new byte[0]));
    assertEquals("listener", assertThrows(NullPointerException.class, () -> reader.readAll(null)).getMessage());
  }
}
