#include "statement_services/NameLookup.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <optional>

#include "platform/BoundedCall.h"

namespace statement_services {
namespace {

struct AddrInfoFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
struct IfAddrsFree {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

struct ForwardAnswer {
    std::vector<quint32> addresses;
    int error = 0;
};

struct ReverseAnswer {
    QString name;
    int error = 0;
};

// Runs on a worker thread: it owns its copy of the name.
ForwardAnswer resolveForward(const QByteArray& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type, so each address comes once instead of once per protocol.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    ForwardAnswer answer;
    answer.error = getaddrinfo(name.constData(), nullptr, &hints, &found);
    const std::unique_ptr<addrinfo, AddrInfoFree> list(found);
    if (answer.error != 0) return answer;
    for (const addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || !entry->ai_addr) continue;
        sockaddr_in address{};
        std::memcpy(&address, entry->ai_addr, sizeof address);
        answer.addresses.push_back(address.sin_addr.s_addr);
    }
    return answer;
}

ReverseAnswer resolveReverse(quint32 address) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr.s_addr = address;
    char host[NI_MAXHOST] = {};
    ReverseAnswer answer;
    // NI_NAMEREQD: without a name the lookup fails instead of answering the number as text.
    answer.error = getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress),
                               sizeof socketAddress, host, sizeof host, nullptr, 0, NI_NAMEREQD);
    if (answer.error == 0) answer.name = QString::fromLocal8Bit(host);
    return answer;
}

class SystemLookup final : public NameLookup {
  public:
    std::vector<quint32> addressesOf(const QString& name, int* error) override {
        const QByteArray encoded = name.toLocal8Bit();
        const std::optional<ForwardAnswer> answer = platform::runBounded<ForwardAnswer>(
            [encoded] { return resolveForward(encoded); }, kLookupTimeoutMs);
        if (!answer) {
            if (error) *error = EAI_AGAIN;
            return {};
        }
        if (error) *error = answer->error;
        return answer->addresses;
    }

    QString nameOf(quint32 address, int* error) override {
        const std::optional<ReverseAnswer> answer = platform::runBounded<ReverseAnswer>(
            [address] { return resolveReverse(address); }, kLookupTimeoutMs);
        if (!answer) {
            if (error) *error = EAI_AGAIN;
            return {};
        }
        if (error) *error = answer->error;
        return answer->name;
    }
};

SystemLookup systemLookup;
NameLookup* current = &systemLookup;

}  // namespace

NameLookup& nameLookup() { return *current; }

void setNameLookup(NameLookup* replacement) { current = replacement ? replacement : &systemLookup; }

quint32 firstInterfaceAddress() {
    ifaddrs* found = nullptr;
    if (getifaddrs(&found) != 0) return 0;
    const std::unique_ptr<ifaddrs, IfAddrsFree> list(found);
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        sockaddr_in address{};
        std::memcpy(&address, entry->ifa_addr, sizeof address);
        // An interface flagged otherwise may still carry a 127.x address.
        if ((ntohl(address.sin_addr.s_addr) >> 24) == 127) continue;
        return address.sin_addr.s_addr;
    }
    return 0;
}

QString dottedAddress(quint32 address) {
    in_addr value{};
    value.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &value, text, sizeof text)) return {};
    return QString::fromLatin1(text);
}

}  // namespace statement_services
