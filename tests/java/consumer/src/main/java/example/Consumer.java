// SPDX-License-Identifier: Apache-2.0
package example;

import java.io.ByteArrayInputStream;
import org.zelrtp.client.FrameReader;
import org.zelrtp.client.MalformedStreamException;

/** An application of the artifact, as a Maven or Gradle build compiles it: two frames, then a malformed one. */
public final class Consumer {
  private Consumer() {}

  public static void main(String[] args) throws Exception {
    byte[] stream = {0x02, 0x34, 0x12, 0x03, 0x00, 'a', 'b', 'c', 0x02, 0x42, 0x00, 0x00, 0x00, 0x09, 0, 0, 0, 0};
    try {
      new FrameReader(new ByteArrayInputStream(stream))
          .readAll((id, bytes, offset, length) -> System.out.printf("frame 0x%04x, %d bytes%n", id, length));
    } catch (MalformedStreamException e) {
      System.out.println(e.kind() + " " + e.value() + " at " + e.offset() + ": " + e.getMessage());
    }
  }
}
