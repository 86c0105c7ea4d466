// SPDX-License-Identifier: Apache-2.0
package org.zelrtp.client;

import java.util.Objects;

/**
 * The five header bytes of a control-message frame, as the library writes them:
 *
 * <pre>
 *   offset 0  frame type     1 byte, always {@link #FRAME_TYPE} (0x02)
 *   offset 1  messageId      2 bytes, little-endian
 *   offset 3  payloadLength  2 bytes, little-endian, N &lt;= {@link #MAX_PAYLOAD}
 *   offset 5  payload        N bytes
 * </pre>
 *
 * For a client that builds frames itself (a test stand-in for the daemon, say).
 */
public final class FrameHeader {
  /** The first byte of every frame: a control message. */
  public static final int FRAME_TYPE = 0x02;

  /** Bytes of a header, ahead of the payload. */
  public static final int HEADER_SIZE = 5;

  /** The largest payload a frame carries. */
  public static final int MAX_PAYLOAD = 1995;

  /** The largest frame, header and payload: 2000 bytes. */
  public static final int MAX_FRAME = HEADER_SIZE + MAX_PAYLOAD;

  private FrameHeader() {}

  /**
   * Writes the header of a frame carrying {@code payloadLength} bytes into
   * {@code header[offset]} to {@code header[offset + 4]}, least significant byte first. A call
   * that throws writes nothing.
   *
   * @param header the array to write into
   * @param offset where the header starts, 0 to {@code header.length - 5}
   * @param messageId the message identifier, 0 to 65535
   * @param payloadLength the payload's length, 0 to {@link #MAX_PAYLOAD}
   * @throws IllegalArgumentException when {@code messageId} is not 0 to 65535 or {@code
   *     payloadLength} is not 0 to {@link #MAX_PAYLOAD}
   * @throws IndexOutOfBoundsException when the five bytes from {@code offset} are not all inside
   *     {@code header}
   * @throws NullPointerException when {@code header} is null
   */
  public static void encode(byte[] header, int offset, int messageId, int payloadLength) {
    Objects.requireNonNull(header, "header");
    if (messageId < 0 || messageId > 0xFFFF) {
      throw new IllegalArgumentException("messageId " + messageId + " is not 0 to 65535");
    }
    if (payloadLength < 0 || payloadLength > MAX_PAYLOAD) {
      throw new IllegalArgumentException(
          "payload length " + payloadLength + " is not 0 to " + MAX_PAYLOAD);
    }
    if (offset < 0 || offset > header.length - HEADER_SIZE) {
      throw new IndexOutOfBoundsException("no room for a header at offset " + offset);
    }
    header[offset] = (byte) FRAME_TYPE;
    header[offset + 1] = (byte) messageId;
    header[offset + 2] = (byte) (messageId >>> 8);
    header[offset + 3] = (byte) payloadLength;
    header[offset + 4] = (byte) (payloadLength >>> 8);
  }
}
