// SPDX-License-Identifier: Apache-2.0
package org.zelrtp.client;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/** A listener that keeps a copy of every frame, for comparing streams of frames. */
final class RecordedFrames implements FrameListener {
  static final class Frame {
    final int messageId;
    final byte[] payload;

    Frame(int messageId, byte[] payload) {
      this.messageId = messageId;
      this.payload = payload;
    }

    @Override
    public boolean equals(Object o) {
      return o instanceof Frame
          && ((Frame) o).messageId == messageId
          && Arrays.equals(((Frame) o).payload, payload);
    }

    @Override
    public int hashCode() {
      return messageId * 31 + Arrays.hashCode(payload);
    }

    @Override
    public String toString() {
      StringBuilder s = new StringBuilder(String.format("0x%04x, %d bytes", messageId, payload.length));
      for (int i = 0; i < Math.min(payload.length, 4); ++i) s.append(String.format(" %02x", payload[i]));
      return s.append(payload.length > 4 ? " ..." : "").toString();
    }
  }

  final List<Frame> frames = new ArrayList<>();

  @Override
  public void onFrame(int messageId, byte[] bytes, int offset, int length) {
    frames.add(new Frame(messageId, Arrays.copyOfRange(bytes, offset, offset + length)));
  }

  /** The frames of the reference file, as a decoder should report them. */
  static List<Frame> referenceFrames() {
    List<Frame> want = new ArrayList<>();
    for (ReferenceFrames.Frame r : ReferenceFrames.all()) want.add(new Frame(r.messageId, r.payload));
    return want;
  }
}
