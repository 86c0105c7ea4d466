// SPDX-License-Identifier: Apache-2.0
package org.zelrtp.client;

import java.util.Objects;

/**
 * Decodes the control-message stream a client reads from its socket: feed it the bytes as they
 * arrive, in pieces of any size, and it hands each whole frame to a {@link FrameListener}. A
 * frame that lies whole in one piece is handed over from that piece; one split across pieces is
 * gathered in the decoder's own 2000 bytes. Nothing is allocated per frame or per piece. A
 * decoder belongs to one stream and one thread.
 *
 * <pre>{@code
 * StreamDecoder decoder = new StreamDecoder();
 * byte[] chunk = new byte[4096];
 * for (int n; (n = in.read(chunk)) != -1; )
 *   if (!decoder.feed(chunk, 0, n, listener)) throw decoder.failure();
 * if (decoder.pending() != 0) throw new EOFException("the stream ended inside a frame");
 * }</pre>
 *
 * {@link FrameReader} is that loop.
 */
public final class StreamDecoder {
  private final byte[] buffer = new byte[FrameHeader.MAX_FRAME];
  private int held; // bytes of the current, unfinished frame in buffer
  private long offset; // stream offset of the current frame's first byte, unsigned
  private MalformedStreamException.Kind kind; // what was wrong, once a malformed frame was seen
  private int found; // the type byte or length that made it malformed
  private String error = "";
  // Set while a listener runs and left set if it throws: the rest of that piece was never decoded.
  private boolean broken;

  /** A decoder at the start of a stream. */
  public StreamDecoder() {}

  // A decoder whose stream stands at this offset, so that tests reach offsets no test can feed.
  StreamDecoder(long streamOffset) {
    offset = streamOffset;
  }

  /**
   * Consumes {@code bytes[from]} to {@code bytes[from + length - 1]}, calling the listener for
   * every frame they complete, from inside this call. Returns {@code true}, or {@code false} once
   * the stream holds a malformed frame (a type byte other than 2, or a length over 1995): no frame
   * at or after it is reported, every later call returns {@code false} at once without reading its
   * bytes, and {@link #error()} and {@link #failure()} say what was found where.
   *
   * <p>A listener's exception leaves this call with the rest of the piece undecoded: it reaches
   * the caller, and every later call throws {@link IllegalStateException}, since the stream cannot
   * go on. Drop the decoder with its stream.
   *
   * @param bytes holds the piece
   * @param from where the piece starts in {@code bytes}
   * @param length the piece's length, 0 or more
   * @param listener takes each whole frame
   * @return {@code false} once the stream is malformed, else {@code true}
   * @throws IndexOutOfBoundsException when the piece is not all inside {@code bytes}; nothing is
   *     read
   * @throws NullPointerException when {@code bytes} or {@code listener} is null
   * @throws IllegalStateException when a listener threw in an earlier call
   */
  public boolean feed(byte[] bytes, int from, int length, FrameListener listener) {
    Objects.requireNonNull(bytes, "bytes");
    Objects.requireNonNull(listener, "listener");
    if (from < 0 || length < 0 || from > bytes.length - length) {
      throw new IndexOutOfBoundsException(
          "bytes " + from + " to " + from + " + " + length + " of " + bytes.length);
    }
    checkUsable();
    if (kind != null) return false;
    int at = from;
    final int end = from + length;
    while (at < end) {
      if (held == 0 && end - at >= FrameHeader.HEADER_SIZE) {
        // A header in the piece: the frame goes out from it when it is whole there too.
        int type = bytes[at] & 0xFF;
        int payload = le16(bytes, at + 3);
        if (type != FrameHeader.FRAME_TYPE || payload > FrameHeader.MAX_PAYLOAD) {
          // Held, as a header gathered across pieces would be: pending() is 5 either way.
          System.arraycopy(bytes, at, buffer, 0, FrameHeader.HEADER_SIZE);
          held = FrameHeader.HEADER_SIZE;
          return reject(type, payload);
        }
        int size = FrameHeader.HEADER_SIZE + payload;
        if (end - at >= size) {
          int messageId = le16(bytes, at + 1);
          offset += size;
          at += size;
          broken = true;
          listener.onFrame(messageId, bytes, at - payload, payload);
          broken = false;
          continue;
        }
      }
      // Gather the header, then the rest of the frame, into the buffer.
      int want = held < FrameHeader.HEADER_SIZE ? FrameHeader.HEADER_SIZE : frameSize();
      int take = Math.min(want - held, end - at);
      System.arraycopy(bytes, at, buffer, held, take);
      held += take;
      at += take;
      if (held < want) break;

      if (want == FrameHeader.HEADER_SIZE) {
        int type = buffer[0] & 0xFF;
        int payload = le16(buffer, 3);
        if (type != FrameHeader.FRAME_TYPE || payload > FrameHeader.MAX_PAYLOAD) {
          return reject(type, payload);
        }
        want = frameSize();
        if (want > held) continue; // payload still to come
      }
      offset += want;
      held = 0;
      broken = true;
      listener.onFrame(le16(buffer, 1), buffer, FrameHeader.HEADER_SIZE, want - FrameHeader.HEADER_SIZE);
      broken = false;
    }
    return true;
  }

  /**
   * Bytes of an unfinished frame still held: 0 at a frame boundary, 5 once a malformed header was
   * seen.
   *
   * @return the count, 0 to 1999
   */
  public int pending() {
    return held;
  }

  /**
   * Why the stream was rejected, e.g. {@code malformed frame at stream offset 8: payload length
   * 1996} (the offset of the frame's first byte), or {@code ""} while it is well formed: the C
   * codec's text.
   *
   * @return the text, never null
   */
  public String error() {
    return error;
  }

  /**
   * The malformed frame as an exception to throw, its offset and kind as values and {@link
   * #error()} as its message; a new one each call.
   *
   * @return the exception, or null while the stream is well formed
   */
  public MalformedStreamException failure() {
    return kind == null ? null : new MalformedStreamException(offset, kind, found);
  }

  // Throws once a listener has thrown: the stream is out of step from there.
  void checkUsable() {
    if (broken) {
      throw new IllegalStateException(
          "the decoder is unusable: a listener threw on the frame that ends at stream offset "
              + MalformedStreamException.unsigned(offset));
    }
  }

  private boolean reject(int type, int payload) {
    // The type is reported before the length, as the header is read.
    if (type != FrameHeader.FRAME_TYPE) {
      kind = MalformedStreamException.Kind.FRAME_TYPE;
      found = type;
    } else {
      kind = MalformedStreamException.Kind.PAYLOAD_LENGTH;
      found = payload;
    }
    error = MalformedStreamException.describe(offset, kind, found);
    return false;
  }

  private int frameSize() {
    return FrameHeader.HEADER_SIZE + le16(buffer, 3);
  }

  private static int le16(byte[] b, int at) {
    return (b[at] & 0xFF) | (b[at + 1] & 0xFF) << 8;
  }
}
