#pragma once

#include <vector>

#include <QString>
#include <QtGlobal>

// The system's resolver: host names to IPv4 addresses and back, and this host's own name.
// Each lookup blocks as long as the resolver takes; the callers bound it in time.
namespace platform {

// What a forward lookup found: the IPv4 addresses in network byte order, in the resolver's
// order, or the resolver's error number.
struct ForwardAnswer {
    std::vector<quint32> addresses;
    int error = 0;
};

// What a reverse lookup found: the official name, or the resolver's error number.
struct ReverseAnswer {
    QString name;
    int error = 0;
};

// The IPv4 addresses of `name` (a host name or a dotted address). Safe on any thread.
ForwardAnswer resolveForward(const QString& name);

// The official name of the IPv4 address (network byte order); an address without a name is a
// failed lookup, never its number as text. Safe on any thread.
ReverseAnswer resolveReverse(quint32 address);

// The resolver's error numbers its callers report themselves: "try again" (what a lookup that
// did not answer in time counts as) and "name not known".
int tryAgainError();
int noNameError();

// The host name this system calls itself by; empty when it cannot be read.
QString hostName();

}  // namespace platform
