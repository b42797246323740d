#include "platform/PeerClosed.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include <QSocketNotifier>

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

PeerWatch::PeerWatch(Handler onChange) : onChange_(std::move(onChange)) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) return;
    // The watch's own descriptor is readable while a change waits to be taken.
    notifier_ = std::make_unique<QSocketNotifier>(epoll_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { takeChanges(); });
}

PeerWatch::~PeerWatch() {
    notifier_.reset();
    if (epoll_ >= 0) ::close(epoll_);
}

bool PeerWatch::watch(qintptr descriptor) {
    if (epoll_ < 0 || descriptor < 0) return false;
    // Edge-triggered, and without the peer's data: each change is told as it happens, not again
    // for as long as it lasts, and data that comes wakes nobody. Resets and failures (EPOLLERR,
    // EPOLLHUP) are always told.
    epoll_event event{};
    event.events = EPOLLRDHUP | EPOLLET;
    event.data.fd = int(descriptor);
    return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, int(descriptor), &event) == 0;
}

void PeerWatch::forget(qintptr descriptor) {
    if (epoll_ >= 0 && descriptor >= 0)
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, int(descriptor), nullptr);
}

void PeerWatch::takeChanges() {
    constexpr int kBatch = 64;
    epoll_event events[kBatch];
    for (;;) {
        const int count = ::epoll_wait(epoll_, events, kBatch, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        // Taken first and told after: a handler may forget or close descriptors.
        std::vector<std::pair<qintptr, PeerState>> changes;
        for (int i = 0; i < count; ++i) {
            const uint32_t happened = events[i].events;
            const qintptr descriptor = events[i].data.fd;
            if (happened & (EPOLLERR | EPOLLHUP))
                changes.emplace_back(descriptor, PeerState::Gone);
            else if (happened & EPOLLRDHUP)
                changes.emplace_back(descriptor, PeerState::DoneSending);
        }
        for (const auto& [descriptor, state] : changes) onChange_(descriptor, state);
        if (count < kBatch) return;
    }
}

}  // namespace platform
