// SPDX-License-Identifier: Apache-2.0
/**
 * The client side of zelrtp's control-message stream, in Java: the frames that the library writes
 * to a client application's socket, decoded as they arrive.
 *
 * <p>A frame is a five-byte header ({@link org.zelrtp.client.FrameHeader}) and its payload. An
 * application reads its socket's stream with a {@link org.zelrtp.client.FrameReader}, on a thread
 * of its own, since {@link org.zelrtp.client.FrameReader#readAll readAll} blocks until the stream
 * ends; a caller with reads of its own feeds a {@link org.zelrtp.client.StreamDecoder}. Either
 * hands each whole frame to a {@link org.zelrtp.client.FrameListener}. A malformed frame ends the
 * stream with a {@link org.zelrtp.client.MalformedStreamException}, whose message is the C codec's
 * text. Plain Java at Java 8's level, with no dependency, for Android and any JVM.
 */
package org.zelrtp.client;
