#pragma once

#include <QString>

class ListeningSocket;

// The main window's listening ports: the web status page's (WEB_PORT), the peer link's
// (SOCKET_PORT) and the zip replies'. A port that cannot be had is raised as the alarm once (the
// error line, the function log, LastError, the mail), and the socket waits for it: it is tried
// again at every tick of T_LISTEN, at every load and whenever a message would need it, until it
// listens, which is said once. A port taken by another socket (any outgoing connection of the
// host may hold a port of the ephemeral range for a while) comes with the advice to reserve the
// program's ports. A port held only by what the system keeps of connections closed there
// (TIME_WAIT, up to a minute after they ended) is had at once by ending those remnants, so a
// freed port listens at the next try.
namespace PortListening {

// Makes `socket`, one of the main window's three, listen on its local port. The first failure
// on that port writes the error line under `procedure` and raises the alarm; the failures after
// it, until the socket listens, are function-log lines. True when it listens.
bool listen(ListeningSocket& socket, const QString& procedure);

// Tries each of the three sockets that waits for its port again.
void retryWaiting();

}  // namespace PortListening
