#pragma once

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

    void close();
    void setLocalPort(quint16 port) { localPort_ = port; }
    quint16 localPort() const { return localPort_; }
    // Listens on every address of this host at the local port; a socket listening there
    // already goes on listening, without a gap. Returns false when the port cannot be had;
    // `errorText` then says why.
    bool listen(QString* errorText);
    bool isListening() const { return server_.isListening(); }
    // The port actually listened on (differs from localPort() only for port 0).
    quint16 listeningPort() const { return server_.serverPort(); }

  signals:
    // A connection came in. The handler takes ownership of the socket; without a handler the
    // connection is closed at once.
    void connectionRequest(QTcpSocket* socket);

  private:
    void takePending();

    QTcpServer server_;
    quint16 localPort_ = 0;
};
