#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include "web_status/CommandAccess.h"

// The table of the HTTP status interface: one request path in, one reply out.
namespace modWebServer {

// The reply to a request path from `client`: the header and the status page for the root and
// "?refresh"; the header and a picture of the web folder (or "[Interner Fehler]") for a path
// naming a .jpg, .gif or .ico; for the operator commands their operation, then the header and
// the fresh page, or a 403 reply and nothing run when `client` may not run commands
// (commandsAllowedFrom) or the request says a page of another site sent it (`fromAnotherSite`);
// the empty reply for any other path. The page is built for `client`.
QByteArray getContent(const QString& path, const QHostAddress& client,
                      bool fromAnotherSite = false);

// Whether the request for `path` runs an operation of the engine (an operator command other
// than clearing the last error): such a request must not be answered inside another job.
bool startsJob(const QString& path);

}  // namespace modWebServer
