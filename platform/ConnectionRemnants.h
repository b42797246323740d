#pragma once

#include <QtGlobal>

namespace platform {

// A TCP connection whose owner has closed it is kept by the system for up to a minute after it
// ended (TIME_WAIT, or FIN_WAIT2 while the other end has not closed yet). While such a remnant
// of a socket that did not allow its address to be reused is kept, no socket may listen on its
// local port, whatever that socket allows: a port given up by an outgoing connection that took
// it, or by another program's connection, stays refused for that minute.
//
// Ends the remnants on the local TCP port `port` when they alone hold it: nothing listens
// there, and no other connection is on it (one that still delivers what its owner sent before
// closing it counts as on it). Otherwise the port and everything on it stay as they are. A
// remnant has delivered all its owner sent and no process reads it any more: ending it loses
// nothing. Returns how many remnants it ended: 0 also when the system does not let this program
// end them (it needs CAP_NET_ADMIN and a kernel with INET_DIAG_DESTROY); the port is then free
// once the system drops them.
int endConnectionRemnants(quint16 port);

}  // namespace platform
