// SPDX-License-Identifier: Apache-2.0
package org.zelrtp.client;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

/** The Java header encoder: every reference frame byte for byte, and what it refuses. */
class FrameHeaderTest {
  @ParameterizedTest
  @MethodSource("org.zelrtp.client.ReferenceFrames#all")
  void everyReferenceFrameEncodesToItsBytes(ReferenceFrames.Frame r) {
    // Inside a larger array: the header lands at its offset and nowhere else.
    byte[] got = new byte[r.frame.length + 5];
    Arrays.fill(got, (byte) 0x55);
    FrameHeader.encode(got, 2, r.messageId, r.payload.length);
    System.arraycopy(r.payload, 0, got, 2 + FrameHeader.HEADER_SIZE, r.payload.length);
    byte[] want = new byte[got.length];
    Arrays.fill(want, (byte) 0x55);
    System.arraycopy(r.frame, 0, want, 2, r.frame.length);
    assertArrayEquals(want, got, r.where);
  }

  // The header's last byte on the array's last byte: offset = length - 5.
  @ParameterizedTest(name = "at {0} of {1}")
  @CsvSource({"0, 5", "3, 8", "1995, 2000"})
  void aHeaderThatEndsAtTheArraysEndIsWritten(int offset, int size) {
    byte[] header = new byte[size];
    FrameHeader.encode(header, offset, 0xABCD, 0x0102);
    byte[] want = new byte[size];
    System.arraycopy(new byte[] {0x02, (byte) 0xCD, (byte) 0xAB, 0x02, 0x01}, 0, want, offset, 5);
    assertArrayEquals(want, header);
  }

  @ParameterizedTest(name = "id {0}, length {1}, at {2} of {3}: {4}")
  @CsvSource({
    "0x1234, 1996, 0, 5, IllegalArgumentException",
    "0x1234, 65535, 0, 5, IllegalArgumentException",
    "0x1234, -1, 0, 5, IllegalArgumentException",
    "0x10000, 0, 0, 5, IllegalArgumentException",
    "-1, 0, 0, 5, IllegalArgumentException",
    "0x1234, 0, 1, 5, IndexOutOfBoundsException",
    "0x1234, 0, -1, 5, IndexOutOfBoundsException",
    "0x1234, 0, 0, 4, IndexOutOfBoundsException",
    "0x1234, 0, 2147483647, 5, IndexOutOfBoundsException",
  })
  void aHeaderItCannotEncodeIsRefusedAndNothingWritten(
      String messageId, int payloadLength, int offset, int size, String refusal) throws Exception {
    byte[] header = new byte[size];
    Arrays.fill(header, (byte) 0x55);
    byte[] untouched = header.clone();
    Class<? extends Throwable> type = Class.forName("java.lang." + refusal).asSubclass(Throwable.class);
    assertThrows(type, () -> FrameHeader.encode(header, offset, Integer.decode(messageId), payloadLength));
    assertArrayEquals(untouched, header);
  }

  @Test
  void aNullArrayIsRefusedByName() {
    assertEquals(
        "header",
        assertThrows(NullPointerException.class, () -> FrameHeader.encode(null, 0, 0, 0)).getMessage());
  }
}
