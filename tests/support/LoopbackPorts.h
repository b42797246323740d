#pragma once

#include <QHostAddress>
#include <QTcpServer>

// Ports and addresses for a program a test starts, chosen so that tests run side by side never
// meet on one.
namespace loopbackports {

// A port nothing listens on now, for the program to listen on: below the system's range for the
// local ports of outgoing connections (from 32768 on Linux), where an outgoing connection could
// take it before the program binds it. Each test process starts its search in another place.
quint16 freePort();

// Makes `server` listen on `port` at the first loopback address (127.0.0.2 on) where that port
// is free, and returns that address; a null address when none is. A fixed port the program
// answers on (the partner's zip-reply port) is thus taken by one test at a time per address.
QHostAddress listenOnAFreeAddress(QTcpServer& server, quint16 port);

}  // namespace loopbackports
