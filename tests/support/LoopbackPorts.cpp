#include "tests/support/LoopbackPorts.h"

#include <QCoreApplication>

namespace loopbackports {
namespace {

constexpr int kFirstPort = 20000;
constexpr int kEndOfPorts = 32768;

}  // namespace

quint16 freePort() {
    static int next = kFirstPort + static_cast<int>(QCoreApplication::applicationPid() % 1000) * 12;
    for (int tries = 0; tries < kEndOfPorts - kFirstPort; ++tries) {
        const auto port = static_cast<quint16>(next);
        next = next + 1 < kEndOfPorts ? next + 1 : kFirstPort;
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, port)) return port;
    }
    return 0;
}

QHostAddress listenOnAFreeAddress(QTcpServer& server, quint16 port) {
    // 127.0.0.2 … 127.0.255.254: the whole loopback network answers on Linux.
    for (quint32 host = 2; host < 0x10000; ++host) {
        if ((host & 0xFF) == 0 || (host & 0xFF) == 0xFF) continue;
        const QHostAddress address(0x7F000000u | host);
        if (server.listen(address, port)) return address;
    }
    return QHostAddress();
}

}  // namespace loopbackports
