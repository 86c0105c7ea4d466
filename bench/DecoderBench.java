// SPDX-License-Identifier: Apache-2.0
import org.zelrtp.client.FrameHeader;
import org.zelrtp.client.FrameListener;
import org.zelrtp.client.StreamDecoder;

/**
 * Frames decoded per second by the Java client decoder, on the stream that decoder_bench.c
 * decodes in C: frames of one payload size, message identifiers counting up, byte i of a payload
 * (id + i) mod 256, fed in 4 KiB pieces. Five seconds of decoding warm the JIT up first; then
 * each of 7 rounds decodes for at least a second, and the median round is printed.
 * Usage: java -cp ... DecoderBench [PAYLOAD_BYTES...] (default 100 1995)
 */
final class DecoderBench {
  private static final int STREAM_BYTES = 1 << 20;
  private static final int PIECE = 4096;
  private static final int ROUNDS = 7;

  private static final class Sink implements FrameListener {
    long frames;
    long sum; // what the frames were read for, so none is skipped

    @Override
    public void onFrame(int messageId, byte[] bytes, int offset, int length) {
      ++frames;
      sum += messageId + (length != 0 ? bytes[offset + length - 1] & 0xFF : 0);
    }
  }

  private static double decodeFor(StreamDecoder d, byte[] stream, Sink s, double seconds) {
    long before = s.frames;
    long start = System.nanoTime();
    double elapsed;
    do {
      for (int i = 0; i < stream.length; i += PIECE) {
        if (!d.feed(stream, i, Math.min(PIECE, stream.length - i), s)) throw new AssertionError(d.error());
      }
      elapsed = (System.nanoTime() - start) * 1e-9;
    } while (elapsed < seconds);
    return (s.frames - before) / elapsed;
  }

  private static void bench(int payload) {
    int frame = FrameHeader.HEADER_SIZE + payload;
    int count = STREAM_BYTES / frame;
    byte[] stream = new byte[count * frame];
    for (int i = 0; i < count; ++i) {
      FrameHeader.encode(stream, i * frame, i & 0xFFFF, payload);
      for (int j = 0; j < payload; ++j) stream[i * frame + FrameHeader.HEADER_SIZE + j] = (byte) (i + j);
    }
    StreamDecoder d = new StreamDecoder();
    Sink s = new Sink();
    decodeFor(d, stream, s, 5.0);
    double[] rates = new double[ROUNDS];
    for (int r = 0; r < ROUNDS; ++r) rates[r] = decodeFor(d, stream, s, 1.0);
    java.util.Arrays.sort(rates);
    double rate = rates[ROUNDS / 2];
    System.out.printf(
        "Java decoder, %4d-byte frames, 4 KiB reads: %6.2f M frames/s, %7.1f ns a frame%n",
        payload, rate / 1e6, 1e9 / rate);
    if (s.sum == 0) throw new AssertionError("no frame was read");
  }

  public static void main(String[] args) {
    if (args.length == 0) args = new String[] {"100", "1995"};
    for (String a : args) bench(Integer.parseInt(a));
  }
}
