#include "web_status/CommandAccess.h"

#include <array>

#include <QRandomGenerator>

#include "platform/NameLookup.h"
#include "platform/NetworkAddresses.h"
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

// The host a Host line names, in lower case, without its port, the brackets of an IPv6 address
// or the final dot of a fully qualified name.
QString hostOf(QString line) {
    line = line.trimmed().toLower();
    // Several Host lines joined, or any other blank or comma, name no one host.
    for (const QChar c : {QChar(','), QChar(' '), QChar('\t')})
        if (line.contains(c)) return QString();
    if (line.startsWith(QLatin1Char('['))) {
        const qsizetype end = line.indexOf(QLatin1Char(']'));
        return end < 0 ? QString() : line.mid(1, end - 1);
    }
    // One colon separates the port; more make no host a Host line may name.
    if (line.count(QLatin1Char(':')) == 1) line = line.section(QLatin1Char(':'), 0, 0);
    if (line.endsWith(QLatin1Char('.'))) line.chop(1);
    return line;
}

bool isThisHostsAddress(const QHostAddress& address) {
    if (address.isLoopback()) return true;
    const QHostAddress plain = plainAddress(address);
    if (sameAddress(g::Config.LOCAL_IP, plain) || sameAddress(g::Config.PUBLIC_IP, plain))
        return true;
    return plain.protocol() == QAbstractSocket::IPv4Protocol &&
           platform::holdsAddress(plain.toString());
}

bool isThisHostsName(const QString& name) {
    for (const QString& own :
         {QStringLiteral("localhost"), g::Config.LOCAL_HOST_NAME, platform::hostName()}) {
        if (!own.trimmed().isEmpty() && name == own.trimmed().toLower()) return true;
    }
    return false;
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

const QString& commandToken() {
    static const QString token = [] {
        std::array<quint32, 4> words{};
        QRandomGenerator::system()->fillRange(words.data(), words.size());
        QString text;
        for (const quint32 word : words) text += QStringLiteral("%1").arg(word, 8, 16, QChar('0'));
        return text;
    }();
    return token;
}

bool isCommandToken(QStringView token) {
    const QString& own = commandToken();
    if (token.size() != own.size()) return false;
    // Every character is compared, wherever the first difference lies.
    char16_t difference = 0;
    for (qsizetype i = 0; i < own.size(); ++i)
        difference |= char16_t(token[i].unicode() ^ own[i].unicode());
    return difference == 0;
}

bool namesThisHost(const std::optional<QString>& hostLine) {
    if (!hostLine) return false;
    const QString host = hostOf(*hostLine);
    if (host.isEmpty()) return false;
    const QHostAddress address(host);
    if (!address.isNull()) return isThisHostsAddress(address);
    return isThisHostsName(host);
}

CommandRight commandRight(const QHostAddress& client, const std::optional<QString>& hostLine) {
    if (!commandsAllowedFrom(client)) return CommandRight::NotFromThisClient;
    if (!namesThisHost(hostLine)) return CommandRight::NotByThisHostsName;
    return CommandRight::Granted;
}

}  // namespace modWebServer
