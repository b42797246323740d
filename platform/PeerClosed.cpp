#include "platform/PeerClosed.h"

#include <sys/socket.h>

#include <cerrno>

namespace platform {

bool peerHasClosed(qintptr descriptor) {
    if (descriptor < 0) return false;
    char byte = 0;
    // A look at the next byte that takes nothing away and never blocks.
    const ssize_t got = ::recv(int(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0) return false;
    if (got == 0) return true;
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ENOTSOCK &&
           errno != EBADF;
}

}  // namespace platform
