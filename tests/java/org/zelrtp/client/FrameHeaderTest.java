// SPDX-License-Identifier: Apache-2.0
package org.zelrtp.client;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.Arrays;
import org.junit.jupiter.api.Test;

/** The Java header encoder: every reference frame byte for byte, and what it refuses. */
class FrameHeaderTest {
  @Test
  void everyReferenceFrameEncodesToItsBytes() {
    for (ReferenceFrames.Frame r : ReferenceFrames.all()) {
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
  }

  @Test
  void aHeaderItCannotEncodeIsRefusedAndNothingWritten() {
    // {messageId, payloadLength, offset, array size, exception}
    Object[][] cases = {
      {0x1234, 1996, 0, 5, IllegalArgumentException.class},
      {0x1234, 65535, 0, 5, IllegalArgumentException.class},
      {0x1234, -1, 0, 5, IllegalArgumentException.class},
      {0x10000, 0, 0, 5, IllegalArgumentException.class},
      {-1, 0, 0, 5, IllegalArgumentException.class},
      {0x1234, 0, 1, 5, IndexOutOfBoundsException.class},
      {0x1234, 0, -1, 5, IndexOutOfBoundsException.class},
      {0x1234, 0, 0, 4, IndexOutOfBoundsException.class},
    };
    for (Object[] k : cases) {
      byte[] header = new byte[(Integer) k[3]];
      Arrays.fill(header, (byte) 0x55);
      byte[] untouched = header.clone();
      @SuppressWarnings("unchecked")
      Class<? extends Throwable> refusal = (Class<? extends Throwable>) k[4];
      String name = Arrays.toString(k);
      assertThrows(
          refusal, () -> FrameHeader.encode(header, (Integer) k[2], (Integer) k[0], (Integer) k[1]), name);
      assertArrayEquals(untouched, header, name);
    }
  }
}
