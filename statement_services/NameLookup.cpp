#include "statement_services/NameLookup.h"

#include <optional>

#include <QtEndian>

#include "platform/BoundedCall.h"
#include "platform/NameLookup.h"
#include "platform/NetworkAddresses.h"

namespace statement_services {
namespace {

class SystemLookup final : public NameLookup {
  public:
    std::vector<quint32> addressesOf(const QString& name, int* error) override {
        // The worker owns its copy of the name.
        const std::optional<platform::ForwardAnswer> answer =
            platform::runBounded<platform::ForwardAnswer>(
                [name] { return platform::resolveForward(name); }, kLookupTimeoutMs);
        if (!answer) {
            if (error) *error = platform::tryAgainError();
            return {};
        }
        if (error) *error = answer->error;
        return answer->addresses;
    }

    QString nameOf(quint32 address, int* error) override {
        const std::optional<platform::ReverseAnswer> answer =
            platform::runBounded<platform::ReverseAnswer>(
                [address] { return platform::resolveReverse(address); }, kLookupTimeoutMs);
        if (!answer) {
            if (error) *error = platform::tryAgainError();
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
    for (const platform::InterfaceAddress& entry : platform::interfaceAddresses()) {
        if (!entry.up || entry.loopback) continue;
        // An interface flagged otherwise may still carry a 127.x address.
        if ((qFromBigEndian(entry.address) >> 24) == 127) continue;
        return entry.address;
    }
    return 0;
}

}  // namespace statement_services
