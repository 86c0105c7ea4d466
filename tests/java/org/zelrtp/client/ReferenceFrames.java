// SPDX-License-Identifier: Apache-2.0
package org.zelrtp.client;

import static org.junit.jupiter.api.Assertions.fail;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The reference frames of tests/vectors/frames.txt (its path in the system property
 * zelrtp.referenceFrames): the bytes the library's sends and both client codecs agree with.
 */
final class ReferenceFrames {
  static final class Frame {
    final String where; // "frames.txt:9: 0102 | ...", for failure messages
    final int messageId;
    final byte[] payload;
    final byte[] frame; // every byte on the wire

    Frame(String where, int messageId, byte[] payload, byte[] frame) {
      this.where = where;
      this.messageId = messageId;
      this.payload = payload;
      this.frame = frame;
    }

    @Override
    public String toString() {
      return where;
    }
  }

  private static final Pattern COUNTING = Pattern.compile("([0-9]+) bytes, byte i = i mod 256");
  private static final Pattern HEX_BYTE = Pattern.compile("[0-9a-fA-F]{2}");

  private ReferenceFrames() {}

  /** Every frame of the file in file order; a line that does not parse fails the caller. */
  static List<Frame> all() {
    String file = System.getProperty("zelrtp.referenceFrames");
    if (file == null) fail("no zelrtp.referenceFrames property: the path of frames.txt");
    List<String> lines;
    try {
      lines = Files.readAllLines(Paths.get(file), StandardCharsets.UTF_8);
    } catch (IOException e) {
      throw new AssertionError("cannot read " + file, e);
    }
    List<Frame> frames = new ArrayList<>();
    for (int i = 0; i < lines.size(); ++i) {
      String line = lines.get(i);
      if (line.trim().isEmpty() || line.startsWith("#")) continue;
      frames.add(parse("frames.txt:" + (i + 1) + ": " + line, line));
    }
    if (frames.isEmpty()) fail(file + " holds no frame");
    return frames;
  }

  /** The frames of the file one after another, as one stream. */
  static byte[] stream() {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    for (Frame f : all()) out.write(f.frame, 0, f.frame.length);
    return out.toByteArray();
  }

  private static Frame parse(String where, String line) {
    String[] fields = line.split("\\|", -1);
    if (fields.length != 3) fail(where + ": not three fields separated by |");
    String id = fields[0].trim();
    if (!id.matches("[0-9a-fA-F]{4}")) fail(where + ": messageId is not 4 hex digits");
    byte[] payload = payload(where, fields[1].trim());
    byte[] frame = bytes(where, fields[2].trim(), payload);
    if (frame.length == 0) fail(where + ": frame does not parse");
    return new Frame(where, Integer.parseInt(id, 16), payload, frame);
  }

  private static byte[] payload(String where, String text) {
    if (text.equals("empty")) return new byte[0];
    Matcher m = COUNTING.matcher(text);
    if (m.matches()) {
      byte[] p = new byte[Integer.parseInt(m.group(1))];
      for (int i = 0; i < p.length; ++i) p[i] = (byte) i;
      return p;
    }
    byte[] p = bytes(where, text, null);
    if (p.length == 0) fail(where + ": payload does not parse");
    return p;
  }

  // Two-digit hex bytes, with <payload> standing for the payload where it is given.
  private static byte[] bytes(String where, String text, byte[] payload) {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    for (String t : text.split(" +")) {
      if (payload != null && t.equals("<payload>")) {
        out.write(payload, 0, payload.length);
      } else if (HEX_BYTE.matcher(t).matches()) {
        out.write(Integer.parseInt(t, 16));
      } else {
        fail(where + ": " + t + " is not a hex byte");
      }
    }
    return out.toByteArray();
  }
}
