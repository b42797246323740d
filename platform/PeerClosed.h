#pragma once

#include <QtGlobal>

namespace platform {

// Whether the peer of the connected TCP socket `descriptor` has closed the connection (or reset
// it), as far as the next read would tell without waiting: the end of the stream or an error
// comes first. Data still waiting to be read answers false, and so does a descriptor that is no
// socket.
bool peerHasClosed(qintptr descriptor);

}  // namespace platform
