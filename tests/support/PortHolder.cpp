#include "tests/support/PortHolder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QFile>
#include <QStringList>

#include "tests/support/WaitUntil.h"

namespace {

// /proc/net/tcp's codes of the states a given-up port is left in.
const QString kFinWait2 = QStringLiteral("05");
const QString kTimeWait = QStringLiteral("06");
const QString kCloseWait = QStringLiteral("08");
const QString kListen = QStringLiteral("0A");

sockaddr_in loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool bindTo(int fd, quint16 port) {
    const sockaddr_in address = loopback(port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// The states of the TCP sockets on the local `port`, by the system's own tables.
QStringList statesOn(quint16 port) {
    QStringList states;
    const QString portHex = QString("%1").arg(port, 4, 16, QChar('0')).toUpper();
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QStringList lines = QString::fromLatin1(file.readAll()).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QStringList fields = lines[i].simplified().split(' ');
            if (fields.size() > 3 && fields[1].section(':', 1) == portHex) states << fields[3];
        }
    }
    return states;
}

// Waits until the port shows just `states`, or until another socket listens there: a program
// waiting for the port may take it over (ending what was left of the holder) at any moment.
bool portLeftIn(quint16 port, const QStringList& states) {
    return waitUntil([&] {
        const QStringList now = statesOn(port);
        return now == states || now.contains(kListen);
    });
}

// One byte from `from` to `to`, within a second.
bool carries(int from, int to) {
    const timeval timeout{1, 0};
    ::setsockopt(to, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char byte = 'x';
    return ::send(from, &byte, 1, MSG_NOSIGNAL) == 1 && ::recv(to, &byte, 1, 0) == 1;
}

}  // namespace

PortHolder::PortHolder(Kind kind, quint16 port) : kind_(kind), port_(port) {
    holder_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (holder_ < 0 || !bindTo(holder_, port)) return;
    if (kind == Kind::Listener) {
        holding_ = ::listen(holder_, 4) == 0;
        return;
    }
    accepter_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (accepter_ < 0 || !bindTo(accepter_, 0) || ::listen(accepter_, 4) != 0 ||
        ::getsockname(accepter_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::connect(holder_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return;
    // Not inherited by a program the test starts, which would keep it open.
    peer_ = ::accept4(accepter_, nullptr, nullptr, SOCK_CLOEXEC);
    holding_ = peer_ >= 0;
}

PortHolder::~PortHolder() {
    for (int* fd : {&holder_, &peer_, &accepter_}) closeFd(*fd);
}

void PortHolder::closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool PortHolder::giveUp() {
    switch (kind_) {
        case Kind::Listener:
            closeFd(holder_);
            return portLeftIn(port_, {});
        case Kind::ClosedByPeer:
            closeFd(peer_);
            if (!portLeftIn(port_, {kCloseWait})) return false;
            closeFd(holder_);
            return portLeftIn(port_, {});
        case Kind::ClosedHere:
            closeFd(holder_);
            if (!portLeftIn(port_, {kFinWait2})) return false;
            closeFd(peer_);
            return portLeftIn(port_, {kTimeWait});
        case Kind::ClosedHereOnly:
            closeFd(holder_);
            return portLeftIn(port_, {kFinWait2});
        case Kind::StaysOpen:
            return true;
    }
    return false;
}

bool PortHolder::stillConnected() { return carries(holder_, peer_) && carries(peer_, holder_); }
