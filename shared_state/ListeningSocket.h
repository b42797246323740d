#pragma once

#include <functional>

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// A listening TCP socket of the main window (the HTTP server's, the peer link's, the zip
// reply channel's): closed, given a local port, then made to listen.
class ListeningSocket : public QObject {
    Q_OBJECT
  public:
    explicit ListeningSocket(QObject* parent = nullptr);

    // Closes the port. A connection accepted but not handed over yet is handed over first.
    void close();
    void setLocalPort(quint16 port) { localPort_ = port; }
    quint16 localPort() const { return localPort_; }
    // Listens on every address of this host at the local port; a socket listening there
    // already goes on listening, without a gap. A port held only by what the system keeps of
    // connections that have ended there (platform::endConnectionRemnants) is had at once: those
    // remnants are ended. Returns false when the port cannot be had; `errorText` then says why.
    bool listen(QString* errorText);
    // How many remnants of ended connections the last listen() ended to have its port.
    int remnantsEnded() const { return remnantsEnded_; }
    bool isListening() const { return server_.isListening(); }
    // The port a listen() that failed was to listen on, while the socket waits for it: cleared
    // by a listen() that succeeds and by close(); 0 while nothing waits.
    quint16 portWaitedFor() const { return portWaitedFor_; }
    // Whether the last listen() that failed found the port held by another socket.
    bool portTaken() const { return server_.serverError() == QAbstractSocket::AddressInUseError; }
    // The port actually listened on (differs from localPort() only for port 0).
    quint16 listeningPort() const { return server_.serverPort(); }

    // Hands connections over only while `mayTake` answers true. The others wait: one accepted
    // by the program, the rest in the system's backlog of the port, where their senders' data
    // waits with them, until takeWaiting() is asked for. Every connection reads at most
    // `readLimit` bytes ahead of its handler (0: no limit), also while it waits.
    void takeWhile(std::function<bool()> mayTake, qint64 readLimit);
    // Hands over the connections that wait, as far as the condition of takeWhile allows.
    void takeWaiting();

    // The address a connection of a listening socket came from, also once it has ended (a
    // connection held back may end before it is handed over; the socket then forgets its peer).
    static QHostAddress peerOf(const QTcpSocket& socket);

  signals:
    // A connection came in. The handler takes ownership of the socket; without a handler the
    // connection is closed at once.
    void connectionRequest(QTcpSocket* socket);

  private:
    // Gives each accepted connection its read limit before it reads anything.
    class Server : public QTcpServer {
      public:
        qint64 readLimit = 0;

      protected:
        void incomingConnection(qintptr descriptor) override;
    };

    // Hands over what waits: while the condition allows, or everything with `all`.
    void takePending(bool all = false);
    // Makes the closed server listen on the local port.
    bool bindPort();

    Server server_;
    quint16 localPort_ = 0;
    quint16 portWaitedFor_ = 0;
    int remnantsEnded_ = 0;
    std::function<bool()> mayTake_;
};
