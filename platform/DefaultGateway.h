#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>

namespace platform {

// A default route's next hop: the gateway's IPv4 address and the interface it is reached on.
struct Gateway {
    QString address;
    QString interface;
    bool operator==(const Gateway&) const = default;
};

// This host's default gateway as the kernel's routing table names it (the first default route
// that goes through a gateway); none when there is none. Reads /proc/net/route of the network
// namespace the process runs in, unless a test puts another source in place.
extern std::function<std::optional<Gateway>()> defaultGateway;

// The gateway of the first up default route with a gateway in `table`, the text of
// /proc/net/route; none when the table holds none or is not such a table.
std::optional<Gateway> gatewayFromRouteTable(const QByteArray& table);

}  // namespace platform
