// SPDX-License-Identifier: Apache-2.0
package org.zelrtp.client;

import java.io.IOException;

/**
 * The stream held a malformed frame; its message is {@link StreamDecoder#error()}, e.g. {@code
 * malformed frame at stream offset 8: frame type 3}.
 */
public final class MalformedStreamException extends IOException {
  private static final long serialVersionUID = 1L;

  public MalformedStreamException(String message) {
    super(message);
  }
}
