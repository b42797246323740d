#pragma once

#include <vector>

#include <QString>
#include <QtGlobal>

namespace statement_services {

// Time allowed for one name or address lookup; a resolver that does not answer within it
// counts as a failed lookup, so a dead name server never freezes the window thread for long.
inline constexpr int kLookupTimeoutMs = 5000;

// The resolver behind the ping and the host lookups. Tests install one that answers from a
// table, so that no lookup ever leaves the machine.
class NameLookup {
  public:
    virtual ~NameLookup() = default;
    // IPv4 addresses of `name` (a host name or a dotted address) in network byte order, in the
    // resolver's order; empty when not found, with the resolver's error code in `error`.
    virtual std::vector<quint32> addressesOf(const QString& name, int* error) = 0;
    // The official name of the IPv4 address (network byte order); empty when it has none, with
    // the resolver's error code in `error`.
    virtual QString nameOf(quint32 address, int* error) = 0;
};

// The process-wide resolver: the system's (getaddrinfo/getnameinfo, bounded in time) unless a
// test installed another (nullptr restores it). The caller keeps ownership.
NameLookup& nameLookup();
void setNameLookup(NameLookup* replacement);

// This host's own address: the first IPv4 address, not loopback, of an interface that is up,
// in network byte order; 0 when there is none.
quint32 firstInterfaceAddress();

}  // namespace statement_services
