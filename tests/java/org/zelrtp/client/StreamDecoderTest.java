// SPDX-License-Identifier: Apache-2.0
package org.zelrtp.client;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * The Java stream decoder against the reference frames, cut every way, and the C decoder's
 * malformed streams, with its texts, offsets and stickiness.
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

  @Test
  void everyReferenceFrameDecodesToItsFields() {
    for (ReferenceFrames.Frame r : ReferenceFrames.all()) {
      // Inside a larger array, so the piece's offset is honoured.
      byte[] around = new byte[r.frame.length + 7];
      Arrays.fill(around, (byte) 0x55);
      System.arraycopy(r.frame, 0, around, 3, r.frame.length);
      StreamDecoder d = new StreamDecoder();
      RecordedFrames got = new RecordedFrames();
      assertTrue(d.feed(around, 3, r.frame.length, got), r.where);
      assertEquals(
          Collections.singletonList(new RecordedFrames.Frame(r.messageId, r.payload)),
          got.frames,
          r.where);
      assertEquals(0, d.pending(), r.where);
      assertEquals("", d.error(), r.where);
    }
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
    List<ReferenceFrames.Frame> all = ReferenceFrames.all();
    byte[] stream = new byte[0];
    List<RecordedFrames.Frame> want = new java.util.ArrayList<>();
    for (ReferenceFrames.Frame r : all) {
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

  @Test
  void anUnfinishedFrameIsHeldAndCountedAsPending() {
    for (ReferenceFrames.Frame r : ReferenceFrames.all()) {
      StreamDecoder d = new StreamDecoder();
      RecordedFrames got = new RecordedFrames();
      for (int i = 0; i + 1 < r.frame.length; ++i) {
        assertTrue(d.feed(r.frame, i, 1, got), r.where);
        assertEquals(i + 1, d.pending(), r.where);
      }
      assertTrue(got.frames.isEmpty(), r.where);
      assertTrue(d.feed(r.frame, r.frame.length - 1, 1, got), r.where);
      assertEquals(
          Collections.singletonList(new RecordedFrames.Frame(r.messageId, r.payload)),
          got.frames,
          r.where);
      assertEquals(0, d.pending(), r.where);
    }
  }

  @Test
  void aMalformedFrameIsReportedStickyAndNothingAfterItIsYielded() {
    final class Case {
      final String name;
      final byte[] tail;
      final String error;

      Case(String name, String error, int... tail) {
        this.name = name;
        this.error = error;
        this.tail = new byte[tail.length];
        for (int i = 0; i < tail.length; ++i) this.tail[i] = (byte) tail[i];
      }
    }
    // The C decoder's cases, with its texts.
    Case[] cases = {
      new Case("type byte", "malformed frame at stream offset 8: frame type 3", 0x03, 0, 0, 0, 0),
      new Case("raw text", "malformed frame at stream offset 8: frame type 104", 'h', 'e', 'l', 'l', 'o'),
      // Headers the encoder refuses to build: lengths 1996 and 65535.
      new Case("length", "malformed frame at stream offset 8: payload length 1996", 0x02, 0, 0, 0xCC, 0x07),
      new Case(
          "largest length",
          "malformed frame at stream offset 8: payload length 65535",
          0x02, 0, 0, 0xFF, 0xFF),
      // A frame one byte too long, whole in the piece, the header in front.
      new Case("whole frame of 1996", "malformed frame at stream offset 8: payload length 1996",
          Arrays.copyOf(new int[] {0x02, 0, 0, 0xCC, 0x07}, FrameHeader.HEADER_SIZE + 1996)),
    };
    byte[] first = {0x02, 0x34, 0x12, 0x03, 0x00, (byte) 0xAA, (byte) 0xBB, (byte) 0xCC};
    byte[] after = {0x02, 0x01, 0x00, 0x00, 0x00};
    List<RecordedFrames.Frame> before =
        Collections.singletonList(
            new RecordedFrames.Frame(0x1234, new byte[] {(byte) 0xAA, (byte) 0xBB, (byte) 0xCC}));
    for (Case k : cases) {
      byte[] bytes = new byte[first.length + k.tail.length + after.length];
      System.arraycopy(first, 0, bytes, 0, first.length);
      System.arraycopy(k.tail, 0, bytes, first.length, k.tail.length);
      System.arraycopy(after, 0, bytes, first.length + k.tail.length, after.length);
      // Whole, and one byte at a time: the header's last byte is the feed that fails.
      for (int size : new int[] {bytes.length, 1}) {
        String name = k.name + ", pieces of " + size;
        StreamDecoder d = new StreamDecoder();
        RecordedFrames got = new RecordedFrames();
        int at = 0;
        while (at < bytes.length && d.feed(bytes, at, Math.min(size, bytes.length - at), got)) {
          at += size;
        }
        assertEquals(size == 1 ? first.length + 4 : 0, at, name + ": the feed that failed");
        assertEquals(before, got.frames, name);
        assertEquals(k.error, d.error(), name);
        assertEquals(FrameHeader.HEADER_SIZE, d.pending(), name + ": the header is held");
        assertFalse(d.feed(after, 0, after.length, got), name + ": failure is sticky");
        assertEquals(before, got.frames, name);
        assertEquals(k.error, d.error(), name);
        assertEquals(FrameHeader.HEADER_SIZE, d.pending(), name);
      }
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
    assertEquals(
        "malformed frame at stream offset 18446744073709551615: payload length 65535", d.error());
  }

  @Test
  void aPieceOutsideItsArrayIsRefusedAndNothingIsRead() {
    byte[] bytes = {0x02, 0x00, 0x00, 0x00, 0x00};
    int[][] pieces = {{-1, 1}, {0, -1}, {0, 6}, {5, 1}, {3, Integer.MAX_VALUE}};
    StreamDecoder d = new StreamDecoder();
    RecordedFrames got = new RecordedFrames();
    for (int[] p : pieces) {
      assertThrows(
          IndexOutOfBoundsException.class,
          () -> d.feed(bytes, p[0], p[1], got),
          "bytes " + p[0] + " + " + p[1]);
    }
    assertEquals(0, d.pending());
    assertTrue(d.feed(bytes, 0, bytes.length, got));
    assertEquals(1, got.frames.size());
  }
}
