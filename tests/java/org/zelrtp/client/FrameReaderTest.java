// SPDX-License-Identifier: Apache-2.0
package org.zelrtp.client;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.ByteArrayInputStream;
import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import org.junit.jupiter.api.Test;

/** The InputStream reader: a whole stream, one that ends inside a frame, a malformed one. */
class FrameReaderTest {
  // An InputStream whose reads return at most `most` bytes, as a socket's may.
  private static InputStream trickle(byte[] bytes, int most) {
    return new ByteArrayInputStream(bytes) {
      @Override
      public synchronized int read(byte[] b, int off, int len) {
        return super.read(b, off, Math.min(len, most));
      }
    };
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

  @Test
  void eachStreamEndsAsItShould() {
    final class Case {
      final String name;
      final byte[] bytes;
      final List<RecordedFrames.Frame> frames;
      final Class<? extends IOException> failure; // null: the stream ends cleanly
      final String message;

      Case(String name, byte[] bytes, List<RecordedFrames.Frame> frames,
          Class<? extends IOException> failure, String message) {
        this.name = name;
        this.bytes = bytes;
        this.frames = frames;
        this.failure = failure;
        this.message = message;
      }
    }
    byte[] reference = ReferenceFrames.stream();
    byte[] abc = {0x02, 0x34, 0x12, 0x03, 0x00, 'a', 'b', 'c'};
    List<RecordedFrames.Frame> justAbc =
        Collections.singletonList(new RecordedFrames.Frame(0x1234, new byte[] {'a', 'b', 'c'}));
    List<RecordedFrames.Frame> none = Collections.emptyList();
    Case[] cases = {
      new Case("the reference frames", reference, RecordedFrames.referenceFrames(), null, null),
      new Case("nothing at all", new byte[0], none, null, null),
      new Case("ends inside a header", concat(abc, new byte[] {0x02, 0x42}), justAbc,
          EOFException.class, "the stream ended inside a frame, 2 bytes into it"),
      new Case("ends inside a payload", concat(abc, new byte[] {0x02, 0x42, 0, 3, 0, 'x'}), justAbc,
          EOFException.class, "the stream ended inside a frame, 6 bytes into it"),
      new Case("malformed second frame", concat(abc, new byte[] {0x03, 0x42, 0, 0, 0}, abc), justAbc,
          MalformedStreamException.class, "malformed frame at stream offset 8: frame type 3"),
    };
    for (Case k : cases) {
      for (int most : new int[] {1, 7, 4096}) {
        String name = k.name + ", reads of at most " + most;
        FrameReader reader = new FrameReader(trickle(k.bytes, most));
        RecordedFrames got = new RecordedFrames();
        if (k.failure == null) {
          try {
            reader.readAll(got);
          } catch (IOException e) {
            throw new AssertionError(name, e);
          }
        } else {
          assertEquals(k.message, assertThrows(k.failure, () -> reader.readAll(got), name).getMessage(), name);
          // Asked again, the stream at its end: the same answer, no frame more.
          assertEquals(k.message, assertThrows(k.failure, () -> reader.readAll(got), name).getMessage(), name);
        }
        assertEquals(k.frames, got.frames, name);
      }
    }
  }

  // A socket stays open past a malformed frame: the reader must not wait for more.
  @Test
  void aMalformedFrameEndsTheReadingAtOnce() {
    byte[] bytes = {0x02, 0x34, 0x12, 0x03, 0x00, 'a', 'b', 'c', 0x03, 0x42, 0, 0, 0};
    InputStream in = oneReadThen(bytes, new AssertionError("read on past a malformed frame"));
    List<Integer> ids = new ArrayList<>();
    assertEquals(
        "malformed frame at stream offset 8: frame type 3",
        assertThrows(
                MalformedStreamException.class,
                () -> new FrameReader(in).readAll((id, b, offset, length) -> ids.add(id)))
            .getMessage());
    assertEquals(Collections.singletonList(0x1234), ids);
  }

  @Test
  void aFailedReadReachesTheCallerAfterTheFramesBeforeIt() {
    IOException broken = new IOException("connection reset");
    byte[] abc = {0x02, 0x34, 0x12, 0x03, 0x00, 'a', 'b', 'c'};
    InputStream in = oneReadThen(abc, broken);
    List<Integer> ids = new ArrayList<>();
    assertSame(
        broken,
        assertThrows(
            IOException.class,
            () -> new FrameReader(in).readAll((id, bytes, offset, length) -> ids.add(id))));
    assertEquals(Collections.singletonList(0x1234), ids);
  }
}
