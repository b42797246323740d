#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <QByteArray>
#include <QList>

// A mail server for one test on 127.0.0.1: it speaks just enough SMTP for one mail and records
// the dialogue. It answers from its own thread, because the mail is sent while the test's
// thread waits. Every wait of its own is bounded, so a client that never comes cannot hang it.
class LoopbackSmtpServer {
  public:
    // How the server answers RCPT ("250 OK" accepts the recipient).
    explicit LoopbackSmtpServer(QByteArray rcptReply = "250 OK") : rcptReply_(rcptReply) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackSmtpServer() {
        finish();
        ::close(listener_);
    }
    LoopbackSmtpServer(const LoopbackSmtpServer&) = delete;
    LoopbackSmtpServer& operator=(const LoopbackSmtpServer&) = delete;

    quint16 port() const { return port_; }

    // Serves one connection on the server's thread.
    void start() {
        thread_ = std::thread([this] { serve(); });
    }
    // Waits for the served connection to end; the records may be read afterwards.
    void finish() {
        if (thread_.joinable()) thread_.join();
    }
    // Whether a client has connected without being served (for a server never started).
    bool connectionPending() const {
        pollfd waiting{listener_, POLLIN, 0};
        return ::poll(&waiting, 1, 0) > 0;
    }

    // The commands received, each without its line end.
    QList<QByteArray> commands;
    // The mail as sent after DATA: the lines before the closing ".", each ended by CR LF.
    QByteArray data;

  private:
    static constexpr int kWaitMs = 10000;

    void serve() {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, kWaitMs) <= 0) return;
        client_ = ::accept(listener_, nullptr, nullptr);
        if (client_ < 0) return;
        reply("220 loopback ESMTP");
        bool inData = false;
        QByteArray line;
        while (readLine(&line)) {
            if (inData) {
                if (line == ".") {
                    inData = false;
                    reply("250 queued");
                } else {
                    data += (line.startsWith("..") ? line.mid(1) : line) + "\r\n";
                }
                continue;
            }
            commands << line;
            const QByteArray verb = line.left(4).toUpper();
            if (verb == "EHLO" || verb == "HELO" || verb == "MAIL" || verb == "RSET") {
                reply("250 OK");
            } else if (verb == "RCPT") {
                reply(rcptReply_);
            } else if (verb == "DATA") {
                inData = true;
                reply("354 end with <CR><LF>.<CR><LF>");
            } else if (verb == "QUIT") {
                reply("221 bye");
                break;
            } else {
                reply("502 not implemented");
            }
        }
        ::close(client_);
    }

    void reply(const QByteArray& text) {
        const QByteArray wire = text + "\r\n";
        ::send(client_, wire.constData(), static_cast<size_t>(wire.size()), MSG_NOSIGNAL);
    }

    bool readLine(QByteArray* line) {
        for (;;) {
            const qsizetype end = pending_.indexOf("\r\n");
            if (end >= 0) {
                *line = pending_.left(end);
                pending_.remove(0, end + 2);
                return true;
            }
            pollfd waiting{client_, POLLIN, 0};
            if (::poll(&waiting, 1, kWaitMs) <= 0) return false;
            char buffer[4096];
            const ssize_t got = ::recv(client_, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            pending_.append(buffer, static_cast<qsizetype>(got));
        }
    }

    QByteArray rcptReply_;
    int listener_ = -1;
    int client_ = -1;
    quint16 port_ = 0;
    QByteArray pending_;
    std::thread thread_;
};
