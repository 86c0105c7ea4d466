// Writes to client descriptors that never raise SIGPIPE and never leave a
// frame half-written on a stream.
#ifndef ZELRTP_DELIVERY_SOCKET_WRITE_H
#define ZELRTP_DELIVERY_SOCKET_WRITE_H

#include <stddef.h>
#include <sys/types.h>

namespace zelrtp {

// One write, as write(2) would do it, but a peer that has gone yields -1/EPIPE
// instead of killing the process. Sockets take one send(MSG_NOSIGNAL); other
// descriptors (pipes, files) fall back to write with SIGPIPE held off.
ssize_t writeNoSignal(int fd, const void *bytes, size_t length) noexcept;

// Writes a whole frame. Normally one system call. Once any byte is out, the rest
// follows across EINTR, short writes and EAGAIN (waiting for POLLOUT), stopping
// only on another error. Returns the bytes written, or -1 when none could be.
ssize_t writeWholeFrame(int fd, const void *frame, size_t length) noexcept;

}  // namespace zelrtp

#endif
