#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QtGlobal>

// This host's network interfaces and their addresses, and IPv4 addresses as text.
namespace platform {

// The IPv4 addresses 0.0.0.0 and 255.255.255.255 (all bits set: also what the classic
// conversion gives for a text that is no address).
inline constexpr quint32 kAddressAny = 0;
inline constexpr quint32 kAddressNone = 0xFFFFFFFFu;

// Whether one of this host's interfaces carries the IPv4 address `address` (dotted, compared
// exactly as an address, not as text); false for a text that is no IPv4 address.
bool holdsAddress(const QString& address);

// One IPv4 address of one of this host's interfaces.
struct InterfaceAddress {
    quint32 address = 0;  // network byte order
    bool up = false;
    bool loopback = false;
};

// The IPv4 addresses of this host's interfaces, in the system's order; empty when the list
// cannot be read.
std::vector<InterfaceAddress> interfaceAddresses();

// One network adapter as the link layer lists it.
struct LinkInterface {
    QString name;
    bool loopback = false;
    bool hasHardwareAddress = false;
};

// This host's network adapters at the link layer, in the system's order; empty when the list
// cannot be read.
std::vector<LinkInterface> linkInterfaces();

// The IPv4 address (network byte order) a text stands for in the classic conversion, which also
// takes the short forms such as "127.1"; nothing for a text that is no address.
std::optional<quint32> parseDottedAddress(const QString& text);

// An IPv4 address in network byte order as a dotted text.
QString dottedAddress(quint32 address);

}  // namespace platform
