// SPDX-License-Identifier: Apache-2.0
package org.zelrtp.client;

/**
 * Receives each whole frame of a stream, in stream order.
 *
 * <p>The payload is {@code length} bytes of {@code bytes} from {@code offset}. That array is
 * the decoder's or the caller's own and is overwritten once this call returns; nothing is
 * allocated per frame. A listener that keeps a payload past its call copies it, e.g. {@code
 * Arrays.copyOfRange(bytes, offset, offset + length)}, and must not write into {@code bytes}.
 *
 * <p>A listener that throws ends the stream: the exception reaches the caller of {@link
 * StreamDecoder#feed feed} or {@link FrameReader#readAll readAll}, and the decoder refuses every
 * later call, since the rest of that piece was never decoded.
 */
@FunctionalInterface
public interface FrameListener {
  /**
   * Takes one frame, on the thread that fed or read it.
   *
   * @param messageId the frame's message identifier, 0 to 65535
   * @param bytes holds the payload during this call only
   * @param offset where in {@code bytes} the payload starts
   * @param length payload bytes, 0 to {@link FrameHeader#MAX_PAYLOAD}
   */
  void onFrame(int messageId, byte[] bytes, int offset, int length);
}
