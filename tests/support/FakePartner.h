#pragma once

#include <memory>
#include <vector>

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

// The partner of a program a test runs, on the peer link: an address of its own on loopback,
// where it listens on the port the zip replies come to, and from where it sends its messages to
// the program's SOCKET_PORT, one per connection, as the mirror does.
class FakePartner {
  public:
    FakePartner();

    // The partner's address (REMOTE_IP of the program); null when no loopback address had the
    // reply port free.
    QHostAddress address() const { return address_; }
    void setProgramPort(quint16 port) { programPort_ = port; }

    // One message, ended by closing the connection. A message that starts with "ZIP" is a zip
    // request, whose reply is awaited by the next zipRequest().
    bool send(const QByteArray& message);
    // The messages, each on a connection of its own, a few at once; each ends only its sending
    // side and waits until the program has closed the connection: true once the program has
    // read every one of them.
    bool sendRead(const QList<QByteArray>& messages);
    // A zip request for `path` whose reply has come, with the replies of every zip request
    // before it: the messages before it have been handled.
    bool zipRequest(const QByteArray& path);
    // The text of the last zip reply that came.
    QByteArray lastReply() const { return lastReply_; }
    // Opens `count` connections that send nothing and stay open (until the program drops them
    // at its time-out, or the partner goes): messages that were never ended.
    bool holdConnections(int count);

  private:
    QTcpServer replies_;
    std::vector<std::unique_ptr<QTcpSocket>> held_;
    QHostAddress address_;
    quint16 programPort_ = 0;
    int requests_ = 0;
    int replied_ = 0;
    QByteArray lastReply_;
};
