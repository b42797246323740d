#pragma once

#include <optional>

#include <QtGlobal>

namespace platform {

// How many milliseconds ago the peer's last data came in on the connected TCP socket
// `descriptor`, or, before any data came, the connection itself, by the system's own account:
// also the time the connection waited in its listening port's backlog before the program took
// it. None when the system cannot tell (no TCP socket).
std::optional<qint64> sincePeerLastSent(qintptr descriptor);

}  // namespace platform
