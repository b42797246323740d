#include "tests/support/FakePartner.h"

#include <sys/socket.h>

#include <QElapsedTimer>
#include <QTcpSocket>

#include "tests/support/HeadlessProgram.h"
#include "tests/support/LoopbackPorts.h"

namespace {

// The port the program sends its zip replies to.
constexpr quint16 kZipReplyPort = 49157;
constexpr int kPollMs = 50;

}  // namespace

FakePartner::FakePartner()
    : address_(loopbackports::listenOnAFreeAddress(replies_, kZipReplyPort)) {
    QObject::connect(&replies_, &QTcpServer::newConnection, [this] {
        while (QTcpSocket* reply = replies_.nextPendingConnection()) {
            // The program sends its reply and closes at once.
            if (reply->state() == QAbstractSocket::ConnectedState)
                reply->waitForDisconnected(HeadlessProgram::kTimeoutMs);
            lastReply_ = reply->readAll();
            ++replied_;
            reply->deleteLater();
        }
    });
}

bool FakePartner::send(const QByteArray& message) {
    if (message.startsWith("ZIP")) ++requests_;
    QTcpSocket socket;
    if (!socket.bind(address_)) return false;
    socket.connectToHost(QHostAddress::LocalHost, programPort_);
    if (!socket.waitForConnected(HeadlessProgram::kTimeoutMs)) return false;
    socket.write(message);
    socket.disconnectFromHost();
    return socket.state() == QAbstractSocket::UnconnectedState ||
           socket.waitForDisconnected(HeadlessProgram::kTimeoutMs);
}

bool FakePartner::sendRead(const QList<QByteArray>& messages) {
    // Fewer than the program reads at once.
    constexpr qsizetype kAtOnce = 15;
    for (qsizetype from = 0; from < messages.size(); from += kAtOnce) {
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (const QByteArray& message : messages.mid(from, kAtOnce)) {
            auto socket = std::make_unique<QTcpSocket>();
            if (!socket->bind(address_)) return false;
            socket->connectToHost(QHostAddress::LocalHost, programPort_);
            if (!socket->waitForConnected(HeadlessProgram::kTimeoutMs)) return false;
            socket->write(message);
            while (socket->bytesToWrite() > 0)
                if (!socket->waitForBytesWritten(HeadlessProgram::kTimeoutMs)) return false;
            ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
            sockets.push_back(std::move(socket));
        }
        for (const auto& socket : sockets)
            if (socket->state() != QAbstractSocket::UnconnectedState &&
                !socket->waitForDisconnected(HeadlessProgram::kTimeoutMs))
                return false;
    }
    return true;
}

bool FakePartner::zipRequest(const QByteArray& path) {
    if (!send("ZIP;" + path + ";" + address_.toString().toLatin1())) return false;
    QElapsedTimer elapsed;
    elapsed.start();
    while (replied_ < requests_ && elapsed.elapsed() < HeadlessProgram::kTimeoutMs)
        replies_.waitForNewConnection(kPollMs);
    return replied_ == requests_;
}

bool FakePartner::holdConnections(int count) {
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        if (!socket->bind(address_)) return false;
        socket->connectToHost(QHostAddress::LocalHost, programPort_);
        if (!socket->waitForConnected(HeadlessProgram::kTimeoutMs)) return false;
        held_.push_back(std::move(socket));
    }
    return true;
}
