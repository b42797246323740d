#include "shared_state/ListeningSocket.h"

#include <utility>

#include <QMetaMethod>
#include <QTcpSocket>
#include <QVariant>

#include "platform/ConnectionRemnants.h"

namespace {

const char* const kPeerProperty = "listeningSocketPeer";

}  // namespace

ListeningSocket::ListeningSocket(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, [this] { takePending(); });
}

void ListeningSocket::Server::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    socket->setReadBufferSize(readLimit);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setProperty(kPeerProperty, QVariant::fromValue(socket->peerAddress()));
    addPendingConnection(socket);
}

// The server deletes what it has accepted but not handed over when it closes: a sender counts
// such a connection's message as delivered.
void ListeningSocket::close() {
    takePending(true);
    server_.close();
    portWaitedFor_ = 0;
}

bool ListeningSocket::listen(QString* errorText) {
    remnantsEnded_ = 0;
    // Already listening there: kept, because closing would drop the connections the system has
    // accepted for the port but the program has not taken yet, whose senders count their
    // messages as delivered.
    if (server_.isListening() && localPort_ != 0 && server_.serverPort() == localPort_) return true;
    close();
    if (bindPort()) return true;
    portWaitedFor_ = localPort_;
    if (errorText) *errorText = server_.errorString();
    return false;
}

// A connection closed on this host stays with the system for up to a minute after it ended
// (TIME_WAIT), and while it does no listener may have its port unless the connection's own socket
// allowed the address to be reused: a port given up by its holder would wait that minute more,
// unlistened, however often it is tried.
bool ListeningSocket::bindPort() {
    if (server_.listen(QHostAddress::Any, localPort_)) return true;
    if (localPort_ == 0 || !portTaken()) return false;
    remnantsEnded_ = platform::endConnectionRemnants(localPort_);
    return remnantsEnded_ > 0 && server_.listen(QHostAddress::Any, localPort_);
}

void ListeningSocket::takeWhile(std::function<bool()> mayTake, qint64 readLimit) {
    mayTake_ = std::move(mayTake);
    server_.readLimit = readLimit;
    // The server accepts no further connection while one waits in it: the rest stay in the
    // system's backlog, which holds them (and what their senders sent) outside this program.
    server_.setMaxPendingConnections(1);
}

void ListeningSocket::takeWaiting() { takePending(); }

QHostAddress ListeningSocket::peerOf(const QTcpSocket& socket) {
    const QVariant kept = socket.property(kPeerProperty);
    return kept.isValid() ? kept.value<QHostAddress>() : socket.peerAddress();
}

void ListeningSocket::takePending(bool all) {
    // Handing one over lets the server accept again.
    while (server_.hasPendingConnections() && (all || !mayTake_ || mayTake_())) {
        QTcpSocket* socket = server_.nextPendingConnection();
        if (isSignalConnected(QMetaMethod::fromSignal(&ListeningSocket::connectionRequest))) {
            emit connectionRequest(socket);
        } else {
            socket->abort();
            socket->deleteLater();
        }
    }
}
