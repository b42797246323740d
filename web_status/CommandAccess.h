#pragma once

#include <QHostAddress>
#include <QString>

// Who may run the operator commands of the status page: this host (127.0.0.1, ::1 or LOCAL_IP)
// and its partner (REMOTE_IP). Anyone else sees the page and its pictures only.
namespace modWebServer {

bool commandsAllowedFrom(const QHostAddress& client);

// The hosts commands are taken from, as the page names them: "this host (10.0.0.2) and its
// partner (10.0.0.1)"; an address not set is left out.
QString commandHosts();

// A client's address as the log and the page write it: an IPv4 client reached over the
// dual-stack socket (::ffff:a.b.c.d) as plain IPv4.
QHostAddress plainAddress(const QHostAddress& client);

}  // namespace modWebServer
