// SPDX-License-Identifier: Apache-2.0
import java.io.ByteArrayInputStream;
import java.io.EOFException;
import java.io.IOException;
import java.util.Arrays;
import java.util.List;
import org.zelrtp.client.MalformedStreamException;

/**
 * Follows docs/client.md's Java example (ClientExample, compiled from the doc's text): feeds its
 * readPayloads() streams and checks what it returns or throws. Exits non-zero on a mismatch.
 */
final class ClientExampleDriver {
  private static int failed;

  private static void check(String name, byte[] stream, byte[][] want, Class<?> failure) {
    try {
      List<byte[]> got = ClientExample.readPayloads(new ByteArrayInputStream(stream));
      if (failure != null) {
        fail(name + ": returned, want " + failure.getSimpleName());
      } else if (!Arrays.deepEquals(got.toArray(new byte[0][]), want)) {
        fail(name + ": kept " + got.size() + " payloads that are not the " + want.length + " sent");
      }
    } catch (IOException e) {
      if (failure == null || failure != e.getClass()) fail(name + ": threw " + e);
    }
  }

  private static void fail(String why) {
    System.err.println(why);
    failed = 1;
  }

  public static void main(String[] args) {
    byte[] two = {0x02, 0x34, 0x12, 0x03, 0x00, 'a', 'b', 'c', 0x02, 0x42, 0x00, 0x00, 0x00};
    check("two whole frames", two, new byte[][] {{'a', 'b', 'c'}, {}}, null);
    check("ends inside a frame", Arrays.copyOf(two, 6), null, EOFException.class);
    byte[] malformed = {0x02, 0x42, 0x00, 0x00, 0x00, 0x03, 0x42, 0x00, 0x00, 0x00};
    check("malformed second frame", malformed, null, MalformedStreamException.class);
    System.exit(failed);
  }
}
