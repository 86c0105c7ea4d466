// SPDX-License-Identifier: Apache-2.0
package org.zelrtp.client;

import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.util.Objects;

/**
 * Reads a control-message stream to its end, e.g. an {@code android.net.LocalSocket}'s input
 * stream, and hands each frame to a listener on the reading thread:
 *
 * <pre>{@code
 * new FrameReader(socket.getInputStream()).readAll((messageId, bytes, offset, length) -> {
 *   // the payload is bytes[offset] to bytes[offset + length - 1] during this call only
 * });
 * }</pre>
 *
 * {@link #readAll readAll} blocks until the stream ends, so an application calls it on a thread
 * of its own (on Android, never the main thread). It reads 4 KiB at a time into one buffer of its
 * own and allocates nothing per frame. A reader belongs to one stream and one thread.
 */
public final class FrameReader {
  private final InputStream in;
  private final StreamDecoder decoder = new StreamDecoder();
  private final byte[] chunk = new byte[4096];

  /**
   * A reader of {@code in}, from the stream's current place, which must be a frame boundary.
   *
   * @param in the stream to read; this reader is its only reader
   * @throws NullPointerException when {@code in} is null
   */
  public FrameReader(InputStream in) {
    this.in = Objects.requireNonNull(in, "in");
  }

  /**
   * Reads until the end of the stream, calling the listener for each whole frame in stream order.
   * Returns when the stream ends at a frame boundary. The stream is not closed.
   *
   * <p>Once the stream was malformed or a listener threw, this reader never reads again: every
   * later call throws at once. After an {@link IOException} of the stream's own, a later call
   * reads on from where the stream stands.
   *
   * @param listener takes each whole frame
   * @throws MalformedStreamException when the stream holds a malformed frame; the frames before
   *     it have been handed over, and every later call throws it again without reading
   * @throws EOFException when the stream ends inside a frame
   * @throws IOException what the stream's read threw
   * @throws IllegalStateException when a listener threw in an earlier call
   * @throws NullPointerException when {@code listener} is null
   */
  public void readAll(FrameListener listener) throws IOException {
    Objects.requireNonNull(listener, "listener");
    // Checked before every read: a failed stream is never read again, a live socket would block.
    for (; ; ) {
      decoder.checkUsable();
      MalformedStreamException failure = decoder.failure();
      if (failure != null) throw failure;
      int n = in.read(chunk, 0, chunk.length);
      if (n == -1) break;
      decoder.feed(chunk, 0, n, listener);
    }
    if (decoder.pending() != 0) {
      throw new EOFException(
          "the stream ended inside a frame, " + decoder.pending() + " bytes into it");
    }
  }
}
