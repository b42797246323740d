#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

// The table of the HTTP status interface: one request path in, one reply out.
namespace modWebServer {

// Whether `client` may run operator commands: this host (127.0.0.1, ::1 or LOCAL_IP) and its
// partner (REMOTE_IP). Anyone else sees the page and its pictures only.
bool commandsAllowedFrom(const QHostAddress& client);

// The reply to a request path from `client`: the header and the status page for the root and
// "?refresh"; the header and a picture of the web folder (or "[Interner Fehler]") for a path
// naming a .jpg, .gif or .ico; for the operator commands their operation, then the header and
// the fresh page, or a 403 reply and nothing run when `client` may not run commands; the empty
// reply for any other path.
QByteArray getContent(const QString& path, const QHostAddress& client);

}  // namespace modWebServer
