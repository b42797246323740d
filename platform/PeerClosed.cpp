#include "platform/PeerClosed.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>

namespace platform {

PeerState peerState(qintptr descriptor) {
    if (descriptor < 0) return PeerState::Open;
    pollfd watched{int(descriptor), POLLRDHUP, 0};
    // A look that never waits and takes nothing away.
    if (::poll(&watched, 1, 0) != 1 || (watched.revents & POLLNVAL)) return PeerState::Open;
    if (watched.revents & (POLLERR | POLLHUP)) return PeerState::Gone;
    if (watched.revents & POLLRDHUP) return PeerState::DoneSending;
    return PeerState::Open;
}

qint64 unacknowledgedBytes(qintptr descriptor) {
    if (descriptor < 0) return -1;
    int bytes = 0;
    if (::ioctl(int(descriptor), SIOCOUTQ, &bytes) != 0) return -1;
    return bytes;
}

qint64 discardReceived(qintptr descriptor, qint64 limit) {
    if (descriptor < 0) return 0;
    qint64 discarded = 0;
    char scratch[4096];
    while (discarded < limit) {
        const qint64 wanted = std::min<qint64>(qint64(sizeof scratch), limit - discarded);
        const ssize_t got = ::recv(int(descriptor), scratch, size_t(wanted), MSG_DONTWAIT);
        if (got <= 0) break;
        discarded += got;
    }
    return discarded;
}

}  // namespace platform
