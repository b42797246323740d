#pragma once

#include <functional>
#include <memory>

#include <QtGlobal>

class QSocketNotifier;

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

// Tells, as an event of the thread's loop, when the peer of a watched connected TCP socket ends
// its sending side (DoneSending) and when the connection is reset or fails (Gone), as the system
// learns it: nobody has to look. What the peer sends is not reported and stays for the socket's
// reader. A change may be told more than once. Needs an application object.
class PeerWatch {
  public:
    using Handler = std::function<void(qintptr descriptor, PeerState state)>;
    explicit PeerWatch(Handler onChange);
    ~PeerWatch();
    PeerWatch(const PeerWatch&) = delete;
    PeerWatch& operator=(const PeerWatch&) = delete;

    // Starts telling the changes of `descriptor`'s peer, a change that has already happened
    // included; false when the system cannot watch it.
    bool watch(qintptr descriptor);
    // Stops telling them; before the descriptor is closed.
    void forget(qintptr descriptor);

  private:
    void takeChanges();

    int epoll_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    Handler onChange_;
};

}  // namespace platform
