#pragma once

#include <optional>

#include <QHostAddress>
#include <QString>
#include <QStringView>

// Who may run the operator commands of the status page, and which requests carry them: a command
// runs only for a client at this host (127.0.0.1, ::1 or LOCAL_IP) or its partner (REMOTE_IP),
// on a request whose Host line names this host, carrying the token of the page this program
// served. Anyone else sees the page and its pictures only.
namespace modWebServer {

bool commandsAllowedFrom(const QHostAddress& client);

// The hosts commands are taken from, as the page names them: "this host (10.0.0.2) and its
// partner (10.0.0.1)"; an address not set is left out.
QString commandHosts();

// A client's address as the log and the page write it: an IPv4 client reached over the
// dual-stack socket (::ffff:a.b.c.d) as plain IPv4.
QHostAddress plainAddress(const QHostAddress& client);

// The secret of this start that the page's command links and its acknowledgement carry, as proof
// that a command comes from a page this program served: 32 hexadecimal digits from the system's
// random source, made once when first asked for (at start). It is never logged or stored; a page
// of another site cannot read it.
const QString& commandToken();

// Whether `token` is this start's, compared in a time that does not depend on where it differs.
bool isCommandToken(QStringView token);

// Whether a request's Host line names this host: a loopback address or "localhost", LOCAL_IP,
// the cluster address PUBLIC_IP, an IPv4 address of this host's interfaces, LOCAL_HOST_NAME or
// the system's host name (names without regard to case); the port is not looked at. A request
// without a Host line names none, and so does one sent by a page whose name was made to resolve
// to this host (DNS rebinding).
bool namesThisHost(const std::optional<QString>& hostLine);

// Whether a request may run commands, and if not, why.
enum class CommandRight {
    Granted,
    // The client's address may not (commandsAllowedFrom).
    NotFromThisClient,
    // The request does not name this host in its Host line.
    NotByThisHostsName,
};
CommandRight commandRight(const QHostAddress& client, const std::optional<QString>& hostLine);

}  // namespace modWebServer
