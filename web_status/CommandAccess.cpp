#include "web_status/CommandAccess.h"

#include "shared_state/Globals.h"

namespace modWebServer {

namespace {

bool sameAddress(const QString& setting, const QHostAddress& client) {
    const QHostAddress address(setting.trimmed());
    return !address.isNull() && address.isEqual(client, QHostAddress::ConvertV4MappedToIPv4);
}

QString inParentheses(const QString& setting) {
    const QString address = setting.trimmed();
    return address.isEmpty() ? QString() : " (" + address + ")";
}

}  // namespace

QHostAddress plainAddress(const QHostAddress& client) {
    bool isIPv4 = false;
    const quint32 ipv4 = client.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : client;
}

bool commandsAllowedFrom(const QHostAddress& client) {
    const QHostAddress address = plainAddress(client);
    // Only the host's own loopback address: tests and the demonstration run several hosts on
    // one machine at other 127.x.y.z addresses, and those are other hosts.
    return address == QHostAddress(QHostAddress::LocalHost) ||
           address == QHostAddress(QHostAddress::LocalHostIPv6) ||
           sameAddress(g::Config.LOCAL_IP, address) || sameAddress(g::Config.REMOTE_IP, address);
}

QString commandHosts() {
    QString hosts = "this host" + inParentheses(g::Config.LOCAL_IP);
    if (!g::Config.REMOTE_IP.trimmed().isEmpty())
        hosts += " and its partner" + inParentheses(g::Config.REMOTE_IP);
    return hosts;
}

}  // namespace modWebServer
