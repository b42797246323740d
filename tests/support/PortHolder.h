#pragma once

#include <QtGlobal>

// A TCP port of this host held the way another program (or an outgoing connection that took it
// from the ephemeral range) may hold it, on loopback, with plain sockets that do not allow their
// address to be reused; then given up the way that holder gives it up.
class PortHolder {
  public:
    enum class Kind {
        // A socket listening on the port, closed.
        Listener,
        // A connection with the port as its local port, which the other end closes first: nothing
        // of it is left on the port.
        ClosedByPeer,
        // A connection closed on this side first, then by the other end: the system keeps it
        // (TIME_WAIT) for a minute.
        ClosedHere,
        // A connection closed on this side while the other end keeps it open (FIN_WAIT2).
        ClosedHereOnly,
        // A connection that stays open: never given up.
        StaysOpen,
    };

    // Holds `port`; holding() says whether it could.
    PortHolder(Kind kind, quint16 port);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool holding() const { return holding_; }
    // Gives the port up as the kind does; true once the system shows the port as the kind leaves
    // it (its connection's remnant in its state, or nothing), or once another socket listens
    // there.
    bool giveUp();
    // Whether the connection that stays open still carries data both ways.
    bool stillConnected();

  private:
    void closeFd(int& fd);

    Kind kind_;
    quint16 port_;
    bool holding_ = false;
    int holder_ = -1;    // the listening socket or the connection on the port
    int peer_ = -1;      // the other end of the connection
    int accepter_ = -1;  // where the other end accepted it
};
