#pragma once

#include <QtGlobal>

namespace platform {

// What the peer of a connected TCP socket has done, as far as the system tells without waiting.
enum class PeerState {
    // It may still send: nothing has ended.
    Open,
    // It has ended its sending side. Whether it only shut down writing (and still reads what
    // comes) or closed the socket, the system cannot tell until something is written to it: a
    // closed socket's system answers with a reset, an open one acknowledges.
    DoneSending,
    // The connection was reset or failed: nothing written reaches a reader any more.
    Gone,
};

// The state of the peer of the connected TCP socket `descriptor`. A descriptor that is no open
// socket answers Open: its owner tells its state.
PeerState peerState(qintptr descriptor);

// The bytes written to the connected TCP socket `descriptor` that the peer's system has not
// acknowledged yet (sent or not); -1 when the system cannot tell.
qint64 unacknowledgedBytes(qintptr descriptor);

// Reads and lets go what the peer of the connected TCP socket `descriptor` has sent and the system
// holds, up to `limit` bytes, without waiting; returns how many. A socket closed with bytes it
// never read resets its connection, which can take the reply still on its way with it.
qint64 discardReceived(qintptr descriptor, qint64 limit);

}  // namespace platform
