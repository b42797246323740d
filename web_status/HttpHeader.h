#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace modWebServer {

// The response header put in front of every reply: status line, Date, Server, Connection,
// the content type chosen from the path's last four characters (".JPG" or "JPEG" a JPEG picture,
// ".GIF" a GIF picture, ".ICO" an icon, anything else HTML), Last-Modified and the empty line. No
// Content-Length: the body runs until the connection is closed.
QByteArray getHTTPHeader(const QString& path);

// A command refused: status 403 and an HTML body that says why. Without a reason, the one for a
// client whose address may not run commands.
QByteArray forbiddenReply(const QString& why = QString());

// A request whose method the server does not take: status 405, the methods it does take on the
// Allow line ("GET"), and an HTML body.
QByteArray methodNotAllowedReply(const QString& allowed);

// A path the server has nothing for: status 404 and an HTML body.
QByteArray notFoundReply();

// A request not taken for now: status 503 and an HTML body that says why.
QByteArray serviceUnavailableReply(const QString& why);

// A moment as HTTP dates write it, in GMT whatever the host's time zone and locale:
// "Mon, 14 Dec 2026 11:43:02 GMT".
QString getGTMDateTime(const QDateTime& moment);

}  // namespace modWebServer
