// SPDX-License-Identifier: Apache-2.0
package org.zelrtp.client;

import java.io.IOException;
import java.util.Objects;

/**
 * The stream held a malformed frame: where it starts ({@link #offset()}), what was wrong ({@link
 * #kind()}) and the value found there ({@link #value()}), as values; its message is the C codec's
 * text, e.g. {@code malformed frame at stream offset 8: frame type 3}, the same as {@link
 * StreamDecoder#error()}.
 */
public final class MalformedStreamException extends IOException {
  private static final long serialVersionUID = 2L;

  /** What made a frame malformed. */
  public enum Kind {
    /** The frame's first byte is not {@link FrameHeader#FRAME_TYPE}; the value is that byte. */
    FRAME_TYPE("frame type "),
    /** The header's length is over {@link FrameHeader#MAX_PAYLOAD}; the value is that length. */
    PAYLOAD_LENGTH("payload length ");

    private final String text;

    Kind(String text) {
      this.text = text;
    }
  }

  /** @serial the stream offset of the malformed frame's first byte, unsigned */
  private final long offset;

  /** @serial what was wrong */
  private final Kind kind;

  /** @serial the type byte or the payload length found */
  private final int value;

  /**
   * A malformed frame at {@code offset}, with the C codec's text as its message.
   *
   * @param offset the stream offset of the frame's first byte, an unsigned 64-bit count
   * @param kind what was wrong
   * @param value the type byte (0 to 255) or the payload length (1996 to 65535) found
   * @throws NullPointerException when {@code kind} is null
   */
  public MalformedStreamException(long offset, Kind kind, int value) {
    super(describe(offset, Objects.requireNonNull(kind, "kind"), value));
    this.offset = offset;
    this.kind = kind;
    this.value = value;
  }

  /**
   * The stream offset of the malformed frame's first byte: the count of bytes before it, unsigned
   * (a stream past 2<sup>63</sup> bytes gives a negative {@code long}).
   *
   * @return the offset, as C's {@code uint64_t}
   */
  public long offset() {
    return offset;
  }

  /**
   * What was wrong with the frame's header.
   *
   * @return the kind, never null
   */
  public Kind kind() {
    return kind;
  }

  /**
   * The value found: the type byte for {@link Kind#FRAME_TYPE}, the payload length for {@link
   * Kind#PAYLOAD_LENGTH}.
   *
   * @return the byte or the length
   */
  public int value() {
    return value;
  }

  // The C codec's text, which callers match: the one place it is written in Java.
  static String describe(long offset, Kind kind, int value) {
    return "malformed frame at stream offset " + unsigned(offset) + ": " + kind.text + value;
  }

  // Long.toUnsignedString is not on every Android release this runs on.
  static String unsigned(long value) {
    if (value >= 0) return Long.toString(value);
    long tens = (value >>> 1) / 5;
    return Long.toString(tens) + (value - tens * 10);
  }
}
