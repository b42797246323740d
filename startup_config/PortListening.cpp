#include "startup_config/PortListening.h"

#include <QStringList>

#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/modLOG.h"

namespace PortListening {
namespace {

const QString kRetryName = QStringLiteral("frm_MAIN.T_LISTEN_Timer()");

// What a socket is to the operator: its setting, and what does not reach this host while it
// does not listen.
struct PortUse {
    QString setting;
    QString lost;
};

PortUse useOf(const ListeningSocket& socket) {
    frm_MAIN_State& main = mainState();
    if (&socket == &main.wsWEB)
        return {QStringLiteral("WEB_PORT"),
                QStringLiteral("the status page and its commands cannot be reached")};
    if (&socket == &main.wsPRIMARY)
        return {QStringLiteral("SOCKET_PORT"),
                QStringLiteral("the mirror's status reports, zip requests and \"SWITCH\" (the "
                               "step-down) do not reach this host")};
    return {QStringLiteral("zip reply port"),
            QStringLiteral("the primary's zip replies do not reach this host (archives are "
                           "copied unzipped)")};
}

QString named(const ListeningSocket& socket, quint16 port) {
    return useOf(socket).setting + " " + QString::number(port);
}

// The port a setting names, when it names one.
void addPort(QStringList& ports, const QString& text) {
    bool isNumber = false;
    const uint port = text.trimmed().toUInt(&isNumber);
    if (isNumber && port > 0 && port <= 65535 && !ports.contains(QString::number(port)))
        ports << QString::number(port);
}

// The ports of both hosts' programs, for the reservation: the same settings on either host.
QString programPorts() {
    QStringList ports;
    addPort(ports, g::Config.SOCKET_PORT);
    addPort(ports, g::Config.WEB_PORT);
    addPort(ports, QString::number(frm_MAIN_State::zipReplyPort));
    return ports.join(',');
}

QString reservationAdvice() {
    const QString setting = "net.ipv4.ip_local_reserved_ports=" + programPorts();
    return " The port is held by another socket: a port inside the ephemeral range "
           "(net.ipv4.ip_local_port_range, 32768-60999 by default) can be taken for a while by "
           "any outgoing connection of this host. Reserve the program's ports on both hosts "
           "with net.ipv4.ip_local_reserved_ports: \"sysctl -w " +
           setting + "\" now, and the line \"" + setting +
           "\" in a file of /etc/sysctl.d/ for the next boots.";
}

QString retryEvery() {
    return QString::number(mainState().T_LISTEN.interval() / 1000) + " seconds";
}

void raiseNotListening(const ListeningSocket& socket, const QString& procedure,
                       const QString& error) {
    const quint16 port = socket.localPort();
    QString text = "!!! " + named(socket, port) + " cannot be listened on: " + printable(error) +
                   ". Until it can, " + useOf(socket).lost + "; it is tried again every " +
                   retryEvery() + ".";
    if (socket.portTaken()) text += reservationAdvice();
    text += " !!!";
    logError(procedure, dxerr::kAddressInUse, text);
    OperatorAlarm::raise("Port " + QString::number(port) + " not listened on !!!", text);
}

// Said once a socket listens after it waited for its port, or when it had the port only by ending
// what the system kept of connections closed there.
void sayListening(const ListeningSocket& socket, quint16 waitedFor) {
    const int ended = socket.remnantsEnded();
    if (waitedFor == 0 && ended == 0) return;
    const quint16 port = socket.listeningPort();
    QString line = named(socket, port) + (waitedFor != 0 ? " listened on again" : " listened on");
    if (waitedFor != 0 && waitedFor != port)
        line += " (it waited for port " + QString::number(waitedFor) + ")";
    if (ended > 0)
        line += ", after ending " + QString::number(ended) +
                (ended == 1 ? QStringLiteral(" connection") : QStringLiteral(" connections")) +
                " closed there that the system still kept (TIME_WAIT)";
    modLOG::LOG_FUNC(line);
}

}  // namespace

bool listen(ListeningSocket& socket, const QString& procedure) {
    const quint16 waitedFor = socket.portWaitedFor();
    QString error;
    if (socket.listen(&error)) {
        sayListening(socket, waitedFor);
        return true;
    }
    // Raised once for each port the socket waits for: a changed port is a new alarm.
    if (waitedFor != socket.localPort())
        raiseNotListening(socket, procedure, error);
    else
        modLOG::LOG_FUNC(named(socket, waitedFor) + " still not listened on: " + printable(error),
                         named(socket, waitedFor) + " still not listened on");
    return false;
}

void retryWaiting() {
    frm_MAIN_State& main = mainState();
    for (ListeningSocket* socket : {&main.wsWEB, &main.wsPRIMARY, &main.wsZIP})
        if (socket->portWaitedFor() != 0) listen(*socket, kRetryName);
}

}  // namespace PortListening
