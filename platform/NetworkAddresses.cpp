#include "platform/NetworkAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace platform {
namespace {

struct IfAddrsFree {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

std::unique_ptr<ifaddrs, IfAddrsFree> systemInterfaceList() {
    ifaddrs* found = nullptr;
    if (getifaddrs(&found) != 0) return nullptr;
    return std::unique_ptr<ifaddrs, IfAddrsFree>(found);
}

}  // namespace

bool holdsAddress(const QString& address) {
    in_addr wanted{};
    if (inet_pton(AF_INET, address.toLatin1().constData(), &wanted) != 1) return false;
    for (const InterfaceAddress& held : interfaceAddresses())
        if (held.address == wanted.s_addr) return true;
    return false;
}

std::vector<InterfaceAddress> interfaceAddresses() {
    std::vector<InterfaceAddress> addresses;
    const auto list = systemInterfaceList();
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        sockaddr_in held{};
        std::memcpy(&held, entry->ifa_addr, sizeof held);
        addresses.push_back({held.sin_addr.s_addr, (entry->ifa_flags & IFF_UP) != 0,
                             (entry->ifa_flags & IFF_LOOPBACK) != 0});
    }
    return addresses;
}

std::vector<LinkInterface> linkInterfaces() {
    std::vector<LinkInterface> interfaces;
    const auto list = systemInterfaceList();
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        interfaces.push_back({QString::fromLocal8Bit(entry->ifa_name),
                              (entry->ifa_flags & IFF_LOOPBACK) != 0, link->sll_halen != 0});
    }
    return interfaces;
}

std::optional<quint32> parseDottedAddress(const QString& text) {
    in_addr dotted{};
    // inet_aton, like the classic inet_addr, also takes the short forms such as "127.1".
    if (::inet_aton(text.toLatin1().constData(), &dotted) == 0) return std::nullopt;
    return dotted.s_addr;
}

QString dottedAddress(quint32 address) {
    in_addr value{};
    value.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &value, text, sizeof text)) return {};
    return QString::fromLatin1(text);
}

}  // namespace platform
