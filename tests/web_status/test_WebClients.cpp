// The intake as real HTTP clients meet it: curl, wget, Python's http.client and requests (Debian's
// python3 and python3-requests), headless Chromium and nc, each on HTTP/1.0 and 1.1 as far as it
// speaks them, asking for a command idle or while a job runs, with its sending side left open or
// ended once its request is whole. nc ends it itself ("nc -N"); the others do not, so they reach
// the server through a relay that ends the sending side for them as soon as their request is
// whole: the server then sees exactly what a client that half-closes does, and the client reads
// the server's bytes unchanged. Every one gets the final answer once, and nothing before it that
// it could take for the answer. A client that goes away while its command waits (interrupted,
// killed, closed, reset) never has the command run.

#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "shared_state/ListeningSocket.h"
#include "tests/support/WaitUntil.h"
#include "tests/web_status/Browser.h"
#include "tests/web_status/WebTest.h"
#include "web_status/HttpHeader.h"
#include "web_status/WebIntake.h"

namespace {

using modWebServer::WebIntake;

// The bound of a whole test, short of the 600 s ctest gives it: it only ends a run whose client
// never finishes. Every wait of the test takes what is left of it, so a slow client (a browser
// starting on a machine busy with a build) never ends a run however long it takes, as long as the
// test as a whole may go on; the clients get it as their own time-out.
constexpr qint64 kTestBoundMs = 540000;
const QString kClientSeconds = QString::number(kTestBoundMs / 1000);

// Stands between a client and the server as a client that ends its sending side after its
// request: the request goes on, then the relay shuts down writing towards the server; the
// server's bytes go back unchanged until the server closes.
class HalfClosingRelay {
  public:
    explicit HalfClosingRelay(quint16 serverPort) : serverPort_(serverPort) {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* client = server_.nextPendingConnection()) relay(client);
        });
    }
    quint16 port() const { return server_.serverPort(); }

  private:
    void relay(QTcpSocket* client) {
        auto* upstream = new QTcpSocket(client);
        auto request = std::make_shared<QByteArray>();
        auto whole = std::make_shared<bool>(false);
        const auto shutWhenSent = [upstream, whole] {
            if (*whole && upstream->state() == QAbstractSocket::ConnectedState &&
                upstream->bytesToWrite() == 0)
                ::shutdown(int(upstream->socketDescriptor()), SHUT_WR);
        };
        QObject::connect(client, &QTcpSocket::readyRead, client, [=] {
            const QByteArray bytes = client->readAll();
            if (*whole) return;
            *request += bytes;
            upstream->write(bytes);
            *whole = request->contains("\r\n\r\n");
            shutWhenSent();
        });
        QObject::connect(upstream, &QTcpSocket::connected, upstream, shutWhenSent);
        QObject::connect(upstream, &QTcpSocket::bytesWritten, upstream, shutWhenSent);
        QObject::connect(upstream, &QTcpSocket::readyRead, client,
                         [=] { client->write(upstream->readAll()); });
        QObject::connect(upstream, &QTcpSocket::disconnected, client, [=] {
            client->write(upstream->readAll());
            client->disconnectFromHost();
        });
        QObject::connect(client, &QTcpSocket::disconnected, client, [=] {
            upstream->disconnectFromHost();
            client->deleteLater();
        });
        upstream->connectToHost(QHostAddress::LocalHost, serverPort_);
    }

    QTcpServer server_;
    quint16 serverPort_;
};

enum class Kind { Curl, Wget, HttpClient, Requests, Chromium, Nc };

struct ClientKind {
    Kind kind;
    const char* name;
    std::vector<int> versions;  // the HTTP versions it can ask with (10, 11)
};

const ClientKind kKinds[] = {
    {Kind::Curl, "curl", {10, 11}},
    {Kind::Wget, "wget", {11}},
    {Kind::HttpClient, "http.client", {10, 11}},
    {Kind::Requests, "requests", {10, 11}},
    {Kind::Chromium, "chromium", {11}},
    {Kind::Nc, "nc", {10, 11}},
};

// Python asking for `url` with the given protocol version, printing the answer's version,
// status and body. Debian's interpreter, whose requests package install-deps.sh installs.
QStringList pythonClient(bool withRequests, const QString& url, int version) {
    const QString script =
        "import http.client, sys\n"
        "if sys.argv[2] == '10':\n"
        "    http.client.HTTPConnection._http_vsn = 10\n"
        "    http.client.HTTPConnection._http_vsn_str = 'HTTP/1.0'\n"
        "if sys.argv[3] == 'requests':\n"
        "    import requests\n"
        "    r = requests.get(sys.argv[1], timeout=int(sys.argv[4]))\n"
        "    print('status', r.status_code)\n"
        "    sys.stdout.write(r.text)\n"
        "else:\n"
        "    from urllib.parse import urlsplit\n"
        "    u = urlsplit(sys.argv[1])\n"
        "    c = http.client.HTTPConnection(u.hostname, u.port, timeout=int(sys.argv[4]))\n"
        "    c.request('GET', u.path + '?' + u.query)\n"
        "    r = c.getresponse()\n"
        "    print('status', r.status)\n"
        "    sys.stdout.write(r.read().decode())\n";
    return {"/usr/bin/python3",
            "-c",
            script,
            url,
            QString::number(version),
            withRequests ? "requests" : "http.client",
            kClientSeconds};
}

// The command line of a client asking for `url`.
QStringList clientCommand(Kind kind, const QString& url, int version, const QString& profile) {
    switch (kind) {
        case Kind::Curl:
            return {
                "curl",       "-s",           "-S", "-i", version == 10 ? "--http1.0" : "--http1.1",
                "--max-time", kClientSeconds, url};
        case Kind::Wget:
            return {"wget", "-q", "-S", "-O", "-", "--tries=1", "--timeout=" + kClientSeconds, url};
        case Kind::HttpClient:
            return pythonClient(false, url, version);
        case Kind::Requests:
            return pythonClient(true, url, version);
        case Kind::Chromium:
            return QStringList{"chromium"} + browserOptions(profile) +
                   QStringList{"--dump-dom", url};
        case Kind::Nc:
            break;
    }
    return {};
}

class WebClientsTest : public WebTest {
  protected:
    WebClientsTest() {
        platform::setClock(nullptr);  // the system clock: the waits serve the sockets' events
        listener.setLocalPort(0);
        EXPECT_TRUE(listener.listen(nullptr));
        QObject::connect(&listener, &ListeningSocket::connectionRequest, &intake, &WebIntake::take);
        // Only the system's own reports take a client away here.
        intake.sweepTimer().setEnabled(false);
        relay = std::make_unique<HalfClosingRelay>(listener.listeningPort());
    }

    // Starts a client of `kind` asking for `path`, directly or through the relay.
    std::unique_ptr<QProcess> start(Kind kind, int version, bool halfClosed, const QString& path) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::MergedChannels);
        const quint16 to =
            halfClosed && kind != Kind::Nc ? relay->port() : listener.listeningPort();
        if (kind == Kind::Nc) {
            QStringList arguments = {"127.0.0.1", QString::number(to)};
            if (halfClosed) arguments.prepend("-N");
            process->start("nc", arguments);
            process->write("GET /" + path.toLatin1() + (version == 10 ? " HTTP/1.0" : " HTTP/1.1") +
                           "\r\nHost: 127.0.0.1:" + QByteArray::number(to) + "\r\n\r\n");
            process->closeWriteChannel();
            return process;
        }
        process->setStandardInputFile(QProcess::nullDevice());
        const QStringList command = clientCommand(
            kind, "http://127.0.0.1:" + QString::number(to) + "/" + path, version, profile.path());
        process->start(command.first(), command.mid(1));
        return process;
    }

    // What is left of the test's bound.
    int left() const { return int(std::max<qint64>(0, bound.remainingTime())); }

    // Waits for the client to end, outside any wait of the program's (a command's turn comes).
    bool finish(QProcess& process) const {
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }, left());
    }

    // Whether `output` holds the answer to `path` once, with no other status before it.
    static ::testing::AssertionResult answeredOnce(Kind kind, const QByteArray& output,
                                                   const QString& path) {
        const QString text = QString::fromUtf8(output);
        const QString body = "<p id=\"answer\">answer " + path + "</p>";
        const QString plainBody = "<p id=answer>answer " + path + "</p>";
        bool ok = text.count(kind == Kind::Chromium ? body : plainBody) == 1;
        switch (kind) {
            case Kind::Curl:
            case Kind::Nc:
            case Kind::Wget:
                // Every status line the client saw (curl -i and wget -S show them all).
                ok = ok && text.count(QRegularExpression("HTTP/1\\.[01] \\d\\d\\d")) == 1 &&
                     text.contains("HTTP/1.1 200 OK");
                break;
            case Kind::HttpClient:
            case Kind::Requests:
                ok = ok && text.startsWith("status 200\n");
                break;
            case Kind::Chromium:
                break;
        }
        if (ok) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << text.left(2000).toStdString();
    }

    // Answers every request with the header of its path and a page naming it, recording the path;
    // a command (a path with "?") starts a job.
    QStringList runs;
    WebIntake intake{
        [this](const QString& path, const QHostAddress&, const modWebServer::RequestFacts&) {
            runs << path;
            return modWebServer::getHTTPHeader(path) + "<html><body><p id=answer>answer " +
                   path.toLatin1() + "</p></body></html>\r\n";
        },
        nullptr,
        [](const QString& path, const QHostAddress&, const modWebServer::RequestFacts&) {
            return path.startsWith('?');
        },
        modWebServer::getHTTPHeader};
    ListeningSocket listener;
    std::unique_ptr<HalfClosingRelay> relay;
    QTemporaryDir profile;
    const QDeadlineTimer bound{kTestBoundMs};
};

}  // namespace

// Every client kind, on each HTTP version it speaks, half-closed or not, idle or during a job:
// the command runs once and its client gets the final answer once.
TEST_F(WebClientsTest, EveryClientGetsTheFinalAnswerOnce) {
    int serial = 0;
    for (const ClientKind& kind : kKinds) {
        for (const int version : kind.versions) {
            for (const bool halfClosed : {false, true}) {
                for (const bool duringJob : {false, true}) {
                    const QString path = "?c" + QString::number(++serial);
                    const std::string shown = std::string(kind.name) + " HTTP/" +
                                              (version == 10 ? "1.0" : "1.1") +
                                              (halfClosed ? " half-closed" : " open") +
                                              (duringJob ? " during a job" : " idle");
                    std::unique_ptr<QProcess> client;
                    if (duringJob) {
                        const platform::WaitScope job;
                        client = start(kind.kind, version, halfClosed, path);
                        ASSERT_TRUE(platform::clock().waitFor(
                            [&] {
                                return intake.waiting() == 1 ||
                                       client->state() == QProcess::NotRunning;
                            },
                            left(), 5))
                            << shown;
                        EXPECT_EQ(intake.waiting(), 1) << shown;
                        EXPECT_FALSE(runs.contains(path)) << shown;
                    } else {
                        client = start(kind.kind, version, halfClosed, path);
                    }
                    ASSERT_TRUE(finish(*client)) << shown;
                    EXPECT_EQ(runs.count(path), 1) << shown;
                    EXPECT_TRUE(answeredOnce(kind.kind, client->readAll(), path)) << shown;
                }
            }
        }
    }
    EXPECT_TRUE(functionLog().filter("Web server dropped").isEmpty());
}

// A client that goes away while its command waits for a job: interrupted (curl), killed (nc),
// closed or reset (a Python socket). Its command is dropped as soon as the system tells, still
// inside the job's wait, and never runs; the log says it was dropped. A client that half-closed,
// read the head of its answer and then went away (nc -N killed, a Python socket shut down for
// writing, then closed) leaves nothing for the system to tell: its command is dropped when its
// turn comes, as its system resets the connection at the head's end, and never runs either.
TEST_F(WebClientsTest, AClientThatGoesAwayNeverHasItsCommandRun) {
    const QString socketClient =
        "import socket, struct, sys\n"
        "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
        "s.sendall(('GET /' + sys.argv[2] + ' HTTP/1.0\\r\\nHost: a\\r\\n\\r\\n').encode())\n"
        "if sys.argv[3] == 'half-close':\n"
        "    s.shutdown(socket.SHUT_WR)\n"
        "    got = b''\n"
        "    while b'\\r\\n' not in got:\n"
        "        more = s.recv(4096)\n"
        "        if not more:\n"
        "            break\n"
        "        got += more\n"
        "    print('read', got.split(b'\\r\\n')[0].decode(), flush=True)\n"
        "else:\n"
        "    sys.stdin.readline()\n"
        "if sys.argv[3] == 'reset':\n"
        "    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))\n"
        "s.close()\n";
    enum class Away { Interrupted, Killed, Closed, Reset, KilledAfterTheHead, ClosedAfterTheHead };
    const struct {
        const char* name;
        Away away;
    } cases[] = {{"curl interrupted", Away::Interrupted},
                 {"nc killed", Away::Killed},
                 {"python closed", Away::Closed},
                 {"python reset", Away::Reset},
                 {"nc -N killed after the head", Away::KilledAfterTheHead},
                 {"python half-closed, closed after the head", Away::ClosedAfterTheHead}};
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = "?gone" + QString::number(++serial);
        std::unique_ptr<QProcess> client;
        const bool afterTheHead =
            c.away == Away::KilledAfterTheHead || c.away == Away::ClosedAfterTheHead;
        {
            const platform::WaitScope job;
            switch (c.away) {
                case Away::Interrupted:
                    client = start(Kind::Curl, 11, false, path);
                    break;
                case Away::Killed:
                case Away::KilledAfterTheHead:
                    client = start(Kind::Nc, 10, afterTheHead, path);
                    break;
                case Away::Closed:
                case Away::Reset:
                case Away::ClosedAfterTheHead:
                    client = std::make_unique<QProcess>();
                    client->start(
                        "/usr/bin/python3",
                        {"-c", socketClient, QString::number(listener.listeningPort()), path,
                         c.away == Away::Reset                ? "reset"
                         : c.away == Away::ClosedAfterTheHead ? "half-close"
                                                              : "close"});
                    break;
            }
            ASSERT_TRUE(
                platform::clock().waitFor([&] { return intake.waiting() == 1; }, left(), 5));
            QByteArray output;
            switch (c.away) {
                case Away::Interrupted:
                    ::kill(pid_t(client->processId()), SIGINT);
                    break;
                case Away::Killed:
                    client->kill();
                    break;
                case Away::Closed:
                case Away::Reset:
                    client->write("\n");
                    break;
                case Away::KilledAfterTheHead:
                case Away::ClosedAfterTheHead:
                    // The client has read the status line of the head; nc is then killed, the
                    // Python client closes by itself.
                    ASSERT_TRUE(platform::clock().waitFor(
                        [&] {
                            output += client->readAll();
                            return output.contains("HTTP/1.1 200 OK") ||
                                   client->state() == QProcess::NotRunning;
                        },
                        left(), 5));
                    ASSERT_TRUE(output.contains("HTTP/1.1 200 OK")) << output.toStdString();
                    if (c.away == Away::KilledAfterTheHead) client->kill();
                    // (Waiting for one that has ended already answers false.)
                    ASSERT_TRUE(client->state() == QProcess::NotRunning ||
                                client->waitForFinished(left()));
                    break;
            }
            if (!afterTheHead) {
                EXPECT_TRUE(waitUntil([&] { return intake.waiting() == 0; }, left()));
            }
        }
        ASSERT_TRUE(finish(*client));
        EXPECT_TRUE(waitUntil([&] { return intake.openConnections() == 0; }, left()));
        EXPECT_FALSE(runs.contains(path)) << runs.join(',').toStdString();
    }
    EXPECT_TRUE(functionLog().contains(
        "Web server dropped 1 requests whose clients had closed before their turn"))
        << functionLog().join('\n').toStdString();
}
