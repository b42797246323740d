#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include "web_status/CommandAccess.h"
#include "web_status/WebRequest.h"

// The table of the HTTP status interface: one request path in, one reply out.
namespace modWebServer {

// The reply to a request from `client` for `path`, whose method, target and header lines are
// `request`: the header and the status page for the root and "?refresh"; the header and a picture
// of the web folder (or "[Interner Fehler]") for a path naming a .jpg, .gif or .ico; for an
// operator command ("?lca&token=<commandToken>") its operation, then the header and the fresh
// page; 404 for any other path. A request of any other method than GET that names a command (by
// its path or its target) gets 405. A command runs only for a client with the right to it
// (commandRight), whose Host, Sec-Fetch-Site and Origin lines each say one thing, from no other
// site's page (fromAnotherSite) and with this start's token; any other gets 403 and nothing runs.
// The page and pictures are answered whatever the method. The page is built for `client`, with
// working command links only where its request has the right to commands.
QByteArray getContent(const QString& path, const QHostAddress& client, const RequestFacts& request);

// Whether the request for `path` from `client` really runs an operation of the engine: an
// operator command other than clearing the last error, that getContent runs (by GET, with the
// right to commands, from no other site's page, with the token). Such a request must not be
// answered inside another job; every other one is answered at once.
bool startsJob(const QString& path, const QHostAddress& client, const RequestFacts& request);

}  // namespace modWebServer
