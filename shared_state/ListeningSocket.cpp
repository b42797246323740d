#include "shared_state/ListeningSocket.h"

#include <QMetaMethod>
#include <QTcpSocket>

ListeningSocket::ListeningSocket(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &ListeningSocket::takePending);
}

void ListeningSocket::close() { server_.close(); }

bool ListeningSocket::listen(QString* errorText) {
    // Already listening there: kept, because closing would drop the connections the system has
    // accepted for the port but the program has not taken yet, whose senders count their
    // messages as delivered.
    if (server_.isListening() && localPort_ != 0 && server_.serverPort() == localPort_) return true;
    server_.close();
    if (server_.listen(QHostAddress::Any, localPort_)) return true;
    if (errorText) *errorText = server_.errorString();
    return false;
}

void ListeningSocket::takePending() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (isSignalConnected(QMetaMethod::fromSignal(&ListeningSocket::connectionRequest))) {
            emit connectionRequest(socket);
        } else {
            socket->abort();
            socket->deleteLater();
        }
    }
}
