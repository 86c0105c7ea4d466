// SPDX-License-Identifier: Apache-2.0
package org.zelrtp.client;

import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;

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
 * It reads 4 KiB at a time into one buffer of its own and allocates nothing per frame.
 */
public final class FrameReader {
  private final InputStream in;
  private final StreamDecoder decoder = new StreamDecoder();
  private final byte[] chunk = new byte[4096];

  public FrameReader(InputStream in) {
    if (in == null) throw new NullPointerException("in");
    this.in = in;
  }

  /**
   * Reads until the end of the stream, calling the listener for each whole frame in stream
   * order. Returns when the stream ends at a frame boundary. The stream is not closed.
   *
   * @throws MalformedStreamException when the stream holds a malformed frame; the frames before
   *     it have been handed over, and every later call throws it again
   * @throws EOFException when the stream ends inside a frame
   * @throws IOException what the stream's read threw
   */
  public void readAll(FrameListener listener) throws IOException {
    for (int n; (n = in.read(chunk, 0, chunk.length)) != -1; ) {
      if (!decoder.feed(chunk, 0, n, listener)) throw new MalformedStreamException(decoder.error());
    }
    if (!decoder.error().isEmpty()) throw new MalformedStreamException(decoder.error());
    if (decoder.pending() != 0) {
      throw new EOFException(
          "the stream ended inside a frame, " + decoder.pending() + " bytes into it");
    }
  }
}
