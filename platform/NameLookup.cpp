#include "platform/NameLookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include <QByteArray>

namespace platform {
namespace {

struct AddrInfoFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

ForwardAnswer resolveForward(const QString& name) {
    const QByteArray encoded = name.toLocal8Bit();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type, so each address comes once instead of once per protocol.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    ForwardAnswer answer;
    answer.error = getaddrinfo(encoded.constData(), nullptr, &hints, &found);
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

int tryAgainError() { return EAI_AGAIN; }
int noNameError() { return EAI_NONAME; }

QString hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return QString::fromLocal8Bit(name);
}

}  // namespace platform
