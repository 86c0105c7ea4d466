// SPDX-License-Identifier: Apache-2.0
package org.zelrtp.client;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.stream.IntStream;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The Java stream decoder against the reference frames, cut every way, and the C decoder's
 * malformed streams, with its texts, offsets and stickiness; a listener that throws.
 */
class StreamDecoderTest {
  private static final byte[] STREAM = ReferenceFrames.stream();
  private static final List<RecordedFrames.Frame> WANT = RecordedFrames.referenceFrames();

  // Feeds the stream in the pieces that `cuts` (increasing offsets) mark, all of which must pass.
  private static RecordedFrames decodeCut(StreamDecoder d, byte[] stream, int[] cuts, int count) {
    RecordedFrames got = new RecordedFrames();
    int start = 0;
    for (int i = 0; i <= count; ++i) {
      int end = i < count ? cuts[i] : stream.length;
      assertTrue(d.feed(stream, start, end - start, got), d.error());
      start = end;
    }
    return got;
  }

  @ParameterizedTest
  @MethodSource("org.zelrtp.client.ReferenceFrames#all")
  void everyReferenceFrameDecodesToItsFields(ReferenceFrames.Frame r) {
    // Inside a larger array, so the piece's offset is honoured.
    byte[] around = new byte[r.frame.length + 7];
    Arrays.fill(around, (byte) 0x55);
    System.arraycopy(r.frame, 0, around, 3, r.frame.length);
    StreamDecoder d = new StreamDecoder();
    RecordedFrames got = new RecordedFrames();
    assertTrue(d.feed(around, 3, r.frame.length, got));
    assertEquals(
        Collections.singletonList(new RecordedFrames.Frame(r.messageId, r.payload)), got.frames);
    assertEquals(0, d.pending());
    assertEquals("", d.error());
    assertNull(d.failure());
  }

  @Test
  void theReferenceStreamCutAnywhereGivesEveryFrameInOrder() {
    for (int cut = 0; cut <= STREAM.length; ++cut) {
      StreamDecoder d = new StreamDecoder();
      assertEquals(WANT, decodeCut(d, STREAM, new int[] {cut}, 1).frames, "cut at " + cut);
      assertEquals(0, d.pending(), "cut at " + cut);
    }
  }

  @Test
  void theReferenceStreamInPiecesOfEverySize() {
    // One byte at a time, every size between, the 4 KiB of a read, and the whole at once.
    for (int size = 1; size <= STREAM.length; ++size) {
      StreamDecoder d = new StreamDecoder();
      RecordedFrames got = new RecordedFrames();
      for (int at = 0; at < STREAM.length; at += size) {
        assertTrue(d.feed(STREAM, at, Math.min(size, STREAM.length - at), got), d.error());
      }
      assertEquals(WANT, got.frames, "pieces of " + size);
      assertEquals(0, d.pending(), "pieces of " + size);
    }
  }

  @Test
  void everySplitOfAShortStreamIntoPieces() {
    // The first frames, up to 20 bytes: every one of the 2^(n-1) ways to cut n bytes.
    byte[] stream = new byte[0];
    List<RecordedFrames.Frame> want = new ArrayList<>();
    for (ReferenceFrames.Frame r : ReferenceFrames.all()) {
      if (stream.length + r.frame.length > 20) break;
      byte[] longer = Arrays.copyOf(stream, stream.length + r.frame.length);
      System.arraycopy(r.frame, 0, longer, stream.length, r.frame.length);
      stream = longer;
      want.add(new RecordedFrames.Frame(r.messageId, r.payload));
    }
    assertTrue(want.size() >= 3, "the short stream holds " + want.size() + " frames");
    int[] cuts = new int[stream.length];
    for (int mask = 0; mask < 1 << (stream.length - 1); ++mask) {
      int count = 0;
      for (int at = 1; at < stream.length; ++at) {
        if ((mask & 1 << (at - 1)) != 0) cuts[count++] = at;
      }
      StreamDecoder d = new StreamDecoder();
      assertEquals(want, decodeCut(d, stream, cuts, count).frames, "split " + mask);
      assertEquals(0, d.pending(), "split " + mask);
    }
  }

  @ParameterizedTest
  @MethodSource("org.zelrtp.client.ReferenceFrames#all")
  void anUnfinishedFrameIsHeldAndCountedAsPending(ReferenceFrames.Frame r) {
    StreamDecoder d = new StreamDecoder();
    RecordedFrames got = new RecordedFrames();
    for (int i = 0; i + 1 < r.frame.length; ++i) {
      assertTrue(d.feed(r.frame, i, 1, got));
      assertEquals(i + 1, d.pending());
    }
    assertTrue(got.frames.isEmpty());
    assertTrue(d.feed(r.frame, r.frame.length - 1, 1, got));
    assertEquals(
        Collections.singletonList(new RecordedFrames.Frame(r.messageId, r.payload)), got.frames);
    assertEquals(0, d.pending());
  }

  private static byte[] bytes(int... values) {
    byte[] b = new byte[values.length];
    for (int i = 0; i < values.length; ++i) b[i] = (byte) values[i];
    return b;
  }

  // The C decoder's cases, with its texts, each fed whole and one byte at a time (where the
  // header's last byte is the feed that fails). After a good frame of 8 bytes, so at offset 8.
  static Stream<Arguments> malformedStreams() {
    Object[][] cases = {
      {"type byte", bytes(0x03, 0, 0, 0, 0), MalformedStreamException.Kind.FRAME_TYPE, 3,
        "malformed frame at stream offset 8: frame type 3"},
      {"raw text", bytes('h', 'e', 'l', 'l', 'o'), MalformedStreamException.Kind.FRAME_TYPE, 104,
        "malformed frame at stream offset 8: frame type 104"},
      // Headers the encoder refuses to build: lengths 1996 and 65535.
      {"length", bytes(0x02, 0, 0, 0xCC, 0x07), MalformedStreamException.Kind.PAYLOAD_LENGTH, 1996,
        "malformed frame at stream offset 8: payload length 1996"},
      {"largest length", bytes(0x02, 0, 0, 0xFF, 0xFF),
        MalformedStreamException.Kind.PAYLOAD_LENGTH, 65535,
        "malformed frame at stream offset 8: payload length 65535"},
      // A frame one byte too long, whole in the piece, the header in front.
      {"whole frame of 1996", Arrays.copyOf(bytes(0x02, 0, 0, 0xCC, 0x07), FrameHeader.HEADER_SIZE + 1996),
        MalformedStreamException.Kind.PAYLOAD_LENGTH, 1996,
        "malformed frame at stream offset 8: payload length 1996"},
      // Both wrong: the type is read first.
      {"type and length", bytes(0x07, 0, 0, 0xFF, 0xFF), MalformedStreamException.Kind.FRAME_TYPE, 7,
        "malformed frame at stream offset 8: frame type 7"},
    };
    return Arrays.stream(cases)
        .flatMap(k -> IntStream.of(0, 1).mapToObj(size -> Arguments.of(k[0], size, k[1], k[2], k[3], k[4])));
  }

  @ParameterizedTest(name = "{0}, pieces of {1} (0: whole)")
  @MethodSource("malformedStreams")
  void aMalformedFrameIsReportedStickyAndNothingAfterItIsYielded(
      String name, int size, byte[] tail, MalformedStreamException.Kind kind, int value, String error) {
    byte[] first = bytes(0x02, 0x34, 0x12, 0x03, 0x00, 0xAA, 0xBB, 0xCC);
    byte[] after = bytes(0x02, 0x01, 0x00, 0x00, 0x00);
    List<RecordedFrames.Frame> before =
        Collections.singletonList(new RecordedFrames.Frame(0x1234, bytes(0xAA, 0xBB, 0xCC)));
    byte[] stream = new byte[first.length + tail.length + after.length];
    System.arraycopy(first, 0, stream, 0, first.length);
    System.arraycopy(tail, 0, stream, first.length, tail.length);
    System.arraycopy(after, 0, stream, first.length + tail.length, after.length);
    int piece = size == 0 ? stream.length : size;
    StreamDecoder d = new StreamDecoder();
    RecordedFrames got = new RecordedFrames();
    int at = 0;
    while (at < stream.length && d.feed(stream, at, Math.min(piece, stream.length - at), got)) {
      at += piece;
    }
    assertEquals(size == 1 ? first.length + 4 : 0, at, "the feed that failed");
    assertEquals(before, got.frames);
    for (int time = 0; time < 2; ++time) { // as it failed, and after a feed more: sticky
      assertEquals(error, d.error());
      MalformedStreamException failure = d.failure();
      assertEquals(error, failure.getMessage());
      assertEquals(8, failure.offset());
      assertEquals(kind, failure.kind());
      assertEquals(value, failure.value());
      assertEquals(FrameHeader.HEADER_SIZE, d.pending(), "the header is held");
      assertFalse(d.feed(after, 0, after.length, got));
      assertEquals(before, got.frames);
    }
  }

  // The longest error the decoder can give: the largest length at the largest stream offset,
  // an unsigned 64-bit count as in C. No test can feed 2^64 bytes, so the decoder starts there.
  @Test
  void theLongestErrorTextArrivesWhole() {
    byte[] header = {0x02, 0x34, 0x12, (byte) 0xFF, (byte) 0xFF};
    StreamDecoder d = new StreamDecoder(-1L);
    RecordedFrames got = new RecordedFrames();
    assertFalse(d.feed(header, 0, header.length, got));
    assertTrue(got.frames.isEmpty());
    String text = "malformed frame at stream offset 18446744073709551615: payload length 65535";
    assertEquals(text, d.error());
    assertEquals(text, d.failure().getMessage());
    assertEquals(-1L, d.failure().offset());
  }

  @ParameterizedTest(name = "bytes {0} + {1} of 5")
  @CsvSource({"-1, 1", "0, -1", "0, 6", "5, 1", "3, 2147483647"})
  void aPieceOutsideItsArrayIsRefusedAndNothingIsRead(int from, int length) {
    byte[] bytes = {0x02, 0x00, 0x00, 0x00, 0x00};
    StreamDecoder d = new StreamDecoder();
    RecordedFrames got = new RecordedFrames();
    assertThrows(IndexOutOfBoundsException.class, () -> d.feed(bytes, from, length, got));
    assertEquals(0, d.pending());
    assertTrue(d.feed(bytes, 0, bytes.length, got));
    assertEquals(1, got.frames.size());
  }

  @Test
  void aNullArrayOrListenerIsRefusedByName() {
    StreamDecoder d = new StreamDecoder();
    assertEquals(
        "bytes",
        assertThrows(NullPointerException.class, () -> d.feed(null, 0, 0, new RecordedFrames()))
            .getMessage());
    assertEquals(
        "listener",
        assertThrows(NullPointerException.class, () -> d.feed(new byte[5], 0, 5, null)).getMessage());
  }

  // Three frames, 8 + 5 + 8 bytes; the listener throws on the second, whole in the piece or
  // gathered across pieces. The third is never reported, and the decoder refuses to go on.
  @ParameterizedTest(name = "pieces of {0}")
  @ValueSource(ints = {21, 1, 7, 10})
  void aListenerThatThrowsLeavesTheDecoderUnusable(int piece) {
    byte[] stream =
        bytes(0x02, 0x34, 0x12, 0x03, 0x00, 'a', 'b', 'c', 0x02, 0x42, 0x00, 0x00, 0x00,
            0x02, 0x34, 0x12, 0x03, 0x00, 'x', 'y', 'z');
    RuntimeException thrown = new IllegalArgumentException("the application's own fault");
    List<Integer> ids = new ArrayList<>();
    FrameListener listener =
        (messageId, b, offset, length) -> {
          ids.add(messageId);
          if (messageId == 0x42) throw thrown;
        };
    StreamDecoder d = new StreamDecoder();
    int at = 0;
    RuntimeException got = null;
    for (; at < stream.length && got == null; at += piece) {
      final int from = at;
      try {
        assertTrue(d.feed(stream, from, Math.min(piece, stream.length - from), listener));
      } catch (RuntimeException e) {
        got = e;
      }
    }
    assertSame(thrown, got, "the listener's exception reaches the caller");
    assertEquals(Arrays.asList(0x1234, 0x42), ids);
    for (int time = 0; time < 2; ++time) {
      IllegalStateException refused =
          assertThrows(IllegalStateException.class, () -> d.feed(stream, 13, 8, listener));
      assertEquals(
          "the decoder is unusable: a listener threw on the frame that ends at stream offset 13",
          refused.getMessage());
    }
    assertEquals(Arrays.asList(0x1234, 0x42), ids, "no frame after the throw");
    assertEquals("", d.error());
  }
}
