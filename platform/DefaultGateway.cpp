#include "platform/DefaultGateway.h"

#include <QFile>
#include <QList>

namespace platform {
namespace {

// Flags of a route in /proc/net/route.
constexpr uint kRouteUp = 0x1;
constexpr uint kRouteGateway = 0x2;
// The table of a host with many routes is still far below this; what lies beyond is not read.
constexpr qint64 kMostTableBytes = 256 * 1024;

std::optional<Gateway> routeTableGateway() {
    QFile table(QStringLiteral("/proc/net/route"));
    if (!table.open(QIODevice::ReadOnly)) return std::nullopt;
    return gatewayFromRouteTable(table.read(kMostTableBytes));
}

// A field of the table: hexadecimal digits, the address in the host's (little-endian) order.
bool hexField(const QByteArray& text, uint& value) {
    bool ok = false;
    value = text.toUInt(&ok, 16);
    return ok;
}

}  // namespace

std::function<std::optional<Gateway>()> defaultGateway = routeTableGateway;

std::optional<Gateway> gatewayFromRouteTable(const QByteArray& table) {
    const QList<QByteArray> lines = table.split('\n');
    // The first line names the columns: Iface Destination Gateway Flags RefCnt Use Metric Mask.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 8) continue;
        uint destination = 0, gateway = 0, flags = 0, mask = 0;
        if (!hexField(fields[1], destination) || !hexField(fields[2], gateway) ||
            !hexField(fields[3], flags) || !hexField(fields[7], mask))
            continue;
        if (destination != 0 || mask != 0 || gateway == 0) continue;
        if ((flags & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway)) continue;
        // The kernel writes the address as it lies in memory: the first byte is the lowest.
        const QString address = QStringLiteral("%1.%2.%3.%4")
                                    .arg(gateway & 0xFFu)
                                    .arg((gateway >> 8) & 0xFFu)
                                    .arg((gateway >> 16) & 0xFFu)
                                    .arg(gateway >> 24);
        return Gateway{address, QString::fromLatin1(fields[0])};
    }
    return std::nullopt;
}

}  // namespace platform
