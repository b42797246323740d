#pragma once

#include <QString>

namespace platform {

// Whether one of this host's interfaces carries the IPv4 address `address` (dotted, compared
// exactly as an address, not as text); false for a text that is no IPv4 address.
bool holdsAddress(const QString& address);

}  // namespace platform
