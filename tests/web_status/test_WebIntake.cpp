// The intake on real loopback connections: whole requests only, bounded in size, time and
// number, answered one at a time.

#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QTcpSocket>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/PeerClosed.h"
#include "shared_state/Globals.h"
#include "shared_state/ListeningSocket.h"
#include "tests/support/WaitUntil.h"
#include "tests/web_status/WebTest.h"
#include "web_status/WebIntake.h"
#include "web_status/WebRequest.h"

namespace {

using modWebServer::WebIntake;

// A browser on loopback, optionally from a given local address; keeps what it receives.
class Client {
  public:
    explicit Client(quint16 port, const QHostAddress& from = QHostAddress()) {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] {
            received += socket.readAll();
            closed = true;
        });
        if (!from.isNull()) bound = socket.bind(from);
        socket.connectToHost(QHostAddress::LocalHost, port);
        connected = socket.waitForConnected(20000);
    }
    void send(const QByteArray& bytes) {
        socket.write(bytes);
        socket.flush();
    }

    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
    bool bound = true;
    bool connected = false;
};

class WebIntakeTest : public WebTest {
  protected:
    WebIntakeTest() {
        listener.setLocalPort(0);
        EXPECT_TRUE(listener.listen(nullptr));
        QObject::connect(&listener, &ListeningSocket::connectionRequest, intake.get(),
                         &WebIntake::take);
    }

    quint16 port() const { return listener.listeningPort(); }

    // Closes the client's socket so that its system resets the connection.
    static void resetConnection(QTcpSocket& socket) {
        const linger now{1, 0};
        ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        socket.abort();
    }
    // Whether the intake's only connection has been reset by its client.
    bool serverSideGone() const {
        const QList<QTcpSocket*> sockets = intake->findChildren<QTcpSocket*>();
        return sockets.size() == 1 && platform::peerState(sockets.first()->socketDescriptor()) ==
                                          platform::PeerState::Gone;
    }
    // Lets events run and the sweep look at the clients until `done` holds (outside any wait of
    // the program's, unless the caller is inside one).
    bool sweepUntil(const std::function<bool()>& done) {
        return waitUntil([&] {
            intake->dropOverdue();
            return done();
        });
    }

    // Sends a whole request and waits for the intake to end the connection.
    QByteArray exchange(const QByteArray& request, const QHostAddress& from = QHostAddress()) {
        Client client(port(), from);
        EXPECT_TRUE(client.bound) << from.toString().toStdString();
        EXPECT_TRUE(client.connected);
        client.send(request);
        EXPECT_TRUE(waitUntil([&] { return client.closed; })) << request.toStdString();
        return client.received;
    }

    // Answers "R:" and the path, recording each path; `during` runs inside the answer. Every
    // request counts as starting a job, unless `onlyCommandsStartJobs`: then only paths with "?".
    QStringList paths;
    std::function<void()> during;
    bool onlyCommandsStartJobs = false;
    std::unique_ptr<WebIntake> intake = std::make_unique<WebIntake>(
        [this](const QString& path, const QHostAddress&, const modWebServer::RequestFacts&) {
            paths << path;
            if (during) during();
            return path == "?foo" ? QByteArray() : QByteArray("R:") + path.toLatin1();
        },
        nullptr,
        [this](const QString& path, const QHostAddress&, const modWebServer::RequestFacts&) {
            return !onlyCommandsStartJobs || path.startsWith('?');
        });
    ListeningSocket listener;
};

// Each request's path reaches the responder once, its reply comes back and the connection
// ends; paths that start with "?" are logged with the client's address, their control characters
// escaped.
TEST_F(WebIntakeTest, RequestsAreAnsweredAndLogged) {
    const struct {
        QByteArray request;
        QString path;
        const char* logged;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", "", "WEB (127.0.0.1): ?home"},
        {"GET /?refresh HTTP/1.1\r\n\r\n", "?refresh", "WEB (127.0.0.1): ?refresh"},
        {"GET /b_red.jpg HTTP/1.1\r\n\r\n", "b_red.jpg", nullptr},
        {"HEAD / HTTP/1.1\r\n\r\n", "/", "WEB (127.0.0.1): ?home"},
        {"GET /?a\x1b[2J\tb\nc HTTP/1.1\r\n\r\n", "?a\x1b[2J\tb\nc",
         "WEB (127.0.0.1): ?a\\x1b[2J\\tb\\nc"},
        {"GET /?lca HTTP/1.1\r\nReferer: HTTP://x\r\n\r\nignored body", "?lca",
         "WEB (127.0.0.1): ?lca"},
    };
    for (const auto& c : cases) {
        // A minute apart, so no line is summarised.
        clock.sleep(60000);
        paths.clear();
        EXPECT_EQ(exchange(c.request), "R:" + c.path.toLatin1()) << c.request.toStdString();
        EXPECT_EQ(paths, QStringList{c.path});
        if (c.logged) {
            EXPECT_EQ(functionLog().last(), c.logged);
        }
    }
    EXPECT_EQ(functionLog().count("WEB (127.0.0.1): ?home"), 2);
    EXPECT_EQ(intake->openConnections(), 0);

    // Fetched again and again within a minute, the page is logged once; the next line after
    // the minute brings the summary.
    for (int i = 0; i < 5; ++i) exchange("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(functionLog().count("WEB (127.0.0.1): ?home"), 3);
    clock.sleep(60000);
    exchange("GET /?refresh HTTP/1.1\r\n\r\n");
    EXPECT_EQ(functionLog().mid(functionLog().size() - 2),
              QStringList({QString::fromUtf8("… 4 more in the last minute, the last: ") +
                               "WEB (127.0.0.1): ?home",
                           "WEB (127.0.0.1): ?refresh"}));
}

// A request line without "HTTP" after the path: the failure is logged and the whole line is
// the path.
TEST_F(WebIntakeTest, RequestLineWithoutProtocolIsLoggedAndPassedWhole) {
    EXPECT_EQ(exchange("GET / http/1.1\r\n\r\n"), "R:GET / http/1.1");
    EXPECT_TRUE(
        errorLog().last().contains(" - frm_MAIN.wsWEB_DataArrival() -  - 5:No HTTP in the "
                                   "request line from 127.0.0.1: GET / http/1.1"))
        << errorLog().last().toStdString();
}

// A request that arrives in pieces is answered once, when its header has come whole.
TEST_F(WebIntakeTest, SplitRequestIsAnsweredOnceWhole) {
    Client client(port());
    const QByteArray pieces[] = {"GET /?ref", "resh HTTP/1.1\r\nHost: a\r", "\n\r"};
    qsizetype sent = 0;
    for (const QByteArray& piece : pieces) {
        client.send(piece);
        sent += piece.size();
        ASSERT_TRUE(waitUntil([&] { return intake->bytesBeingRead() == sent; }));
        EXPECT_TRUE(paths.isEmpty());
    }
    client.send("\n");
    ASSERT_TRUE(waitUntil([&] { return client.closed; }));
    EXPECT_EQ(client.received, "R:?refresh");
    EXPECT_EQ(paths, QStringList{"?refresh"});
}

// A header of the size limit is answered; one byte more gets 431 and nothing runs.
TEST_F(WebIntakeTest, OversizedHeaderIsRefused) {
    const QByteArray start = "GET /?refresh HTTP/1.1\r\nX-Pad: ";
    const QByteArray end = "\r\n\r\n";
    const QByteArray fits =
        start + QByteArray(modWebServer::kMaxRequestBytes - start.size() - end.size(), 'a') + end;
    ASSERT_EQ(fits.size(), modWebServer::kMaxRequestBytes);
    EXPECT_EQ(exchange(fits), "R:?refresh");

    paths.clear();
    const QByteArray tooLong = start + 'a' + fits.mid(start.size());
    for (const QByteArray& request : {tooLong, QByteArray(100000, 'x')}) {
        const QByteArray reply = exchange(request);
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 431 ") || reply.isEmpty()) << reply.toStdString();
        EXPECT_TRUE(paths.isEmpty());
    }
    EXPECT_TRUE(errorLog().join("\n").contains(
        " - frm_MAIN.wsWEB_DataArrival() -  - 10040:Request from 127.0.0.1 longer than 8192 bytes "
        "refused"));
    ASSERT_TRUE(waitUntil([&] { return intake->openConnections() == 0; }));
}

// A client that stays silent holds nothing: others are answered meanwhile, and it is dropped
// once its time is up by the program's clock. One that began a request and did not finish it is
// an error and a client turned away; a browser's spare connection, which sends nothing at all,
// is neither.
TEST_F(WebIntakeTest, SilentClientIsDroppedAndBlocksNobody) {
    const struct {
        QByteArray sent;
        bool reported;
    } cases[] = {{"GET /?lca", true}, {"", false}, {"G", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.toStdString());
        paths.clear();
        const qsizetype errorsBefore = errorLog().size();
        const qsizetype linesBefore = functionLog().size();
        Client silent(port());
        ASSERT_TRUE(silent.connected);
        silent.send(c.sent);
        ASSERT_TRUE(waitUntil([&] {
            return intake->openConnections() == 1 && intake->bytesBeingRead() == c.sent.size();
        }));

        EXPECT_EQ(exchange("GET /?refresh HTTP/1.1\r\n\r\n"), "R:?refresh");

        clock.sleep(WebIntake::kHeaderTimeoutMs - 1);
        intake->sweepTimer().triggerTimeout();
        EXPECT_EQ(intake->openConnections(), 1);
        clock.sleep(1);
        intake->sweepTimer().triggerTimeout();
        EXPECT_EQ(intake->openConnections(), 0);
        ASSERT_TRUE(waitUntil([&] { return silent.closed; }));
        EXPECT_TRUE(silent.received.isEmpty());
        EXPECT_EQ(paths, QStringList{"?refresh"});
        const QStringList errors = errorLog().mid(errorsBefore);
        const QStringList lines = functionLog().mid(linesBefore);
        if (c.reported) {
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors[0].contains("Request from 127.0.0.1 not complete in time: closed"))
                << errors[0].toStdString();
            EXPECT_EQ(lines.last(), "Web server was busy: 1 requests or connections turned away");
        } else {
            EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
            EXPECT_TRUE(lines.filter("Web server was busy").isEmpty())
                << lines.join('\n').toStdString();
        }
        // A minute apart, so that no line of the next row is summarised.
        clock.sleep(60000);
    }
}

// With every place taken, a connection from an address that holds as many as any other is
// closed at once; one from an address that holds fewer is taken, and the oldest connection of an
// address holding the most is closed for it. Once the silent ones have timed out, all is free.
TEST_F(WebIntakeTest, FullServerTakesAnAddressHoldingFewerInPlaceOfTheOldest) {
    std::vector<std::unique_ptr<Client>> silent;
    for (int i = 0; i < WebIntake::kMaxOpen; ++i) {
        // Spread over four addresses that none of them reaches its own limit: four each.
        silent.push_back(
            std::make_unique<Client>(port(), QHostAddress(quint32(0x7F00000A + i % 4))));
        ASSERT_TRUE(silent.back()->bound);
        ASSERT_TRUE(waitUntil([&] { return intake->openConnections() == i + 1; }));
    }
    const auto closedOnes = [&] {
        std::vector<int> closed;
        for (int i = 0; i < int(silent.size()); ++i)
            if (silent[i]->closed) closed.push_back(i);
        return closed;
    };
    Client holdingAsMany(port(), QHostAddress("127.0.0.10"));
    holdingAsMany.send("GET /?refresh HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return holdingAsMany.closed; }));
    EXPECT_TRUE(holdingAsMany.received.isEmpty());
    EXPECT_TRUE(closedOnes().empty());

    const QHostAddress newcomer("127.0.0.20");
    EXPECT_EQ(exchange("GET /?refresh HTTP/1.1\r\n\r\n", newcomer), "R:?refresh");
    // The oldest of all, from 127.0.0.10; then, with every place taken again and 127.0.0.10
    // holding three, the oldest of those holding four: the second one, from 127.0.0.11.
    EXPECT_EQ(closedOnes(), std::vector<int>{0});
    silent.push_back(std::make_unique<Client>(port(), QHostAddress("127.0.0.21")));
    ASSERT_TRUE(waitUntil([&] { return intake->openConnections() == WebIntake::kMaxOpen; }));
    EXPECT_EQ(exchange("GET /?lca HTTP/1.1\r\n\r\n", newcomer), "R:?lca");
    EXPECT_EQ(closedOnes(), std::vector<int>({0, 1}));
    EXPECT_EQ(paths, QStringList({"?refresh", "?lca"}));
    EXPECT_TRUE(errorLog().join("\n").contains(
        "10055:16 connections open: connection from 127.0.0.10 closed (further ones unlogged)"))
        << errorLog().join("\n").toStdString();

    clock.sleep(WebIntake::kHeaderTimeoutMs);
    intake->dropOverdue();
    EXPECT_EQ(intake->openConnections(), 0);
    EXPECT_EQ(exchange("GET /?refresh HTTP/1.1\r\n\r\n"), "R:?refresh");
    // The first refused and the two displaced; the fifteen timed out had sent nothing (spare
    // connections, as a browser opens them), which turns nobody away.
    EXPECT_TRUE(
        functionLog().contains("Web server was busy: 3 requests or connections turned away"))
        << functionLog().join("\n").toStdString();
}

// Slow clients on six addresses, each keeping as many connections open as a browser may and
// opening new ones for those it loses, hold every place; the operator asking from a seventh
// address is answered every time.
TEST_F(WebIntakeTest, SlowClientsOnAFewAddressesKeepNoOtherAddressOut) {
    constexpr int kAddresses = 6;
    std::vector<std::unique_ptr<Client>> slow;
    const auto stillOpen = [&](const QHostAddress& from) {
        return int(std::count_if(slow.begin(), slow.end(), [&](const auto& c) {
            return !c->closed && c->socket.localAddress() == from;
        }));
    };
    const auto allOpen = [&] {
        return int(
            std::count_if(slow.begin(), slow.end(), [](const auto& c) { return !c->closed; }));
    };
    const QHostAddress operatorAddress("127.0.0.30");
    int answered = 0;
    constexpr int kRequests = 10;
    for (int request = 0; request < kRequests; ++request) {
        for (int a = 0; a < kAddresses; ++a) {
            const QHostAddress from(quint32(0x7F00000A + a));
            for (int open = stillOpen(from); open < WebIntake::kMaxOpenPerAddress; ++open) {
                slow.push_back(std::make_unique<Client>(port(), from));
                ASSERT_TRUE(slow.back()->bound && slow.back()->connected);
                slow.back()->send("GET /?re");
            }
        }
        // Every slow connection has been taken or closed.
        ASSERT_TRUE(waitUntil([&] { return intake->openConnections() == allOpen(); }));
        ASSERT_EQ(intake->openConnections(), WebIntake::kMaxOpen);
        if (exchange("GET /?refresh HTTP/1.1\r\n\r\n", operatorAddress) == "R:?refresh") ++answered;
    }
    EXPECT_EQ(answered, kRequests);
    EXPECT_EQ(paths, QStringList(kRequests, "?refresh"));
}

// One address holding many slow connections gets only its share of them: the operator from
// another address is answered meanwhile, and the held ones go once their time is up.
TEST_F(WebIntakeTest, OneAddressHoldingManyConnectionsKeepsNobodyOut) {
    const QHostAddress greedy("127.0.0.5");
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 2 * WebIntake::kMaxOpen; ++i) {
        held.push_back(std::make_unique<Client>(port(), greedy));
        ASSERT_TRUE(held.back()->bound && held.back()->connected);
        held.back()->send("GET /?re");
    }
    const auto turnedAway = [&] {
        return int(
            std::count_if(held.begin(), held.end(), [](const auto& c) { return c->closed; }));
    };
    // Every connection has been taken or closed.
    ASSERT_TRUE(waitUntil(
        [&] { return turnedAway() + intake->openConnectionsFrom(greedy) == int(held.size()); }));
    EXPECT_EQ(intake->openConnectionsFrom(greedy), WebIntake::kMaxOpenPerAddress);
    EXPECT_TRUE(errorLog().join("\n").contains(
        QString("frm_MAIN.wsWEB_DataArrival() -  - 10055:%1 connections open from "
                "127.0.0.5: connection closed (further ones unlogged)")
            .arg(WebIntake::kMaxOpenPerAddress)))
        << errorLog().join("\n").toStdString();

    for (const char* operatorAddress : {"127.0.0.1", "127.0.0.6"})
        EXPECT_EQ(exchange("GET /?refresh HTTP/1.1\r\n\r\n", QHostAddress(operatorAddress)),
                  "R:?refresh")
            << operatorAddress;
    EXPECT_EQ(paths, QStringList({"?refresh", "?refresh"}));

    clock.sleep(WebIntake::kTimeoutMs);
    intake->sweepTimer().triggerTimeout();
    EXPECT_EQ(intake->openConnections(), 0);
    ASSERT_TRUE(waitUntil([&] { return turnedAway() == int(held.size()); }));
    EXPECT_EQ(
        functionLog().last(),
        QString("Web server was busy: %1 requests or connections turned away").arg(held.size()));
}

// A request that comes whole while another is answered (the answer lets events run) waits for
// that answer to be sent: answers never nest and go in arrival order.
TEST_F(WebIntakeTest, RequestsAreAnsweredOneAtATime) {
    int depth = 0;
    int deepest = 0;
    Client second(port());
    during = [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        if (paths.size() == 1) {
            second.send("GET /?second HTTP/1.1\r\n\r\n");
            EXPECT_TRUE(waitUntil([&] { return intake->waiting() == 1; }));
        }
        --depth;
    };
    Client first(port());
    first.send("GET /?first HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return first.closed && second.closed; }));
    EXPECT_EQ(first.received, "R:?first");
    EXPECT_EQ(second.received, "R:?second");
    EXPECT_EQ(paths, QStringList({"?first", "?second"}));
    EXPECT_EQ(deepest, 1);
}

// A command's job waits (on the program's clock, serving events): the page asked for meanwhile is
// answered inside that wait, and so is the command sent during the job, which runs only once
// the job has ended, never inside it. So is a command that comes while another handler's job
// waits: it is answered once that wait is over.
TEST_F(WebIntakeTest, PageIsAnsweredDuringAJobAndCommandsWaitForIt) {
    platform::setClock(nullptr);  // the system clock: the wait serves the sockets' events
    onlyCommandsStartJobs = true;
    Client page(port());
    Client second(port());
    int jobs = 0;
    int mostJobs = 0;
    bool pageAnsweredDuringTheJob = false;
    bool secondWaitedForTheJob = false;
    during = [&] {
        if (!paths.last().startsWith('?')) return;
        mostJobs = std::max(mostJobs, ++jobs);
        if (paths.last() == "?job") {
            second.send("GET /?second HTTP/1.1\r\n\r\n");
            page.send("GET / HTTP/1.1\r\n\r\n");
            // Until the page has been answered and the second command is waiting.
            pageAnsweredDuringTheJob = platform::clock().waitFor(
                [&] { return page.closed && intake->waiting() == 1; }, 600000, 5);
            secondWaitedForTheJob = !second.closed;
        }
        --jobs;
    };
    Client first(port());
    first.send("GET /?job HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return first.closed && second.closed && page.closed; }));
    EXPECT_TRUE(pageAnsweredDuringTheJob);
    EXPECT_TRUE(secondWaitedForTheJob);
    EXPECT_EQ(paths.size(), 3);
    EXPECT_EQ(paths.first(), "?job");
    EXPECT_EQ(paths.last(), "?second");
    EXPECT_EQ(page.received, "R:" + paths[1].toLatin1());
    EXPECT_EQ(second.received, "R:?second");
    EXPECT_EQ(mostJobs, 1);

    // A job of another handler (a timer's) waits: the command is answered after it.
    paths.clear();
    Client third(port());
    bool thirdWaited = false;
    {
        const platform::WaitScope timerJob;
        third.send("GET /?third HTTP/1.1\r\n\r\n");
        thirdWaited =
            platform::clock().waitFor([&] { return intake->waiting() == 1; }, 600000, 5) &&
            !third.closed;
    }
    EXPECT_TRUE(thirdWaited);
    ASSERT_TRUE(waitUntil([&] { return third.closed; }));
    EXPECT_EQ(third.received, "R:?third");
}

// Inside another handler's wait, the commands of an address commands are taken from are kept for
// their turn, kMaxKeptPerAddress of them; a further one gets 503 at once. A kept command whose
// client closes before its turn is dropped (the sweep asks it and its system resets the
// connection), never answered, also when the close comes just as the wait ends; once the wait is
// over the others are answered, and how many were dropped is logged.
TEST_F(WebIntakeTest, KeptCommandsAreBoundedAndThoseOfGoneClientsDropped) {
    platform::setClock(nullptr);  // the system clock: the wait serves the sockets' events
    onlyCommandsStartJobs = true;
    g::Config.LOCAL_IP = "127.0.0.3";
    const QHostAddress other(g::Config.LOCAL_IP);
    constexpr int kGone = 10;
    // Only ends a run whose loopback I/O never brings the state about.
    constexpr int kBoundMs = 60000;
    std::vector<std::unique_ptr<Client>> kept;
    const auto closed = [&] {
        return std::count_if(kept.begin(), kept.end(), [](const auto& c) { return c->closed; });
    };
    {
        const platform::WaitScope timerJob;
        // One after the other, each kept or answered before the next comes.
        for (int i = 0; i < WebIntake::kMaxKeptPerAddress + 2; ++i) {
            kept.push_back(std::make_unique<Client>(port()));
            kept.back()->send("GET /?kept" + QByteArray::number(i) + " HTTP/1.1\r\n\r\n");
            const int beyond = std::max(0, i + 1 - int(WebIntake::kMaxKeptPerAddress));
            ASSERT_TRUE(platform::clock().waitFor(
                [&] { return intake->waiting() == i + 1 - beyond && closed() == beyond; }, kBoundMs,
                5));
        }
        for (int i = WebIntake::kMaxKeptPerAddress; i < int(kept.size()); ++i)
            EXPECT_TRUE(kept[i]->received.startsWith("HTTP/1.1 503 Service Unavailable\r\n"))
                << i << kept[i]->received.toStdString();
        for (int i = 0; i <= kGone; ++i) {
            Client gone(port(), other);
            ASSERT_TRUE(gone.bound && gone.connected);
            gone.send("GET /?gone HTTP/1.1\r\n\r\n");
            const qsizetype waiting = WebIntake::kMaxKeptPerAddress + 1;
            ASSERT_TRUE(platform::clock().waitFor([&] { return intake->waiting() == waiting; },
                                                  kBoundMs, 5));
            gone.socket.disconnectFromHost();
            // The last one closes as the wait ends, before the intake has heard of it.
            if (i == kGone) break;
            ASSERT_TRUE(sweepUntil([&] { return intake->waiting() == waiting - 1; }));
        }
        EXPECT_EQ(closed(), 2);
    }
    ASSERT_TRUE(sweepUntil([&] { return closed() == int(kept.size()) && intake->waiting() == 0; }));
    for (int i = 0; i < WebIntake::kMaxKeptPerAddress; ++i)
        EXPECT_EQ(kept[i]->received, "R:?kept" + QByteArray::number(i));
    EXPECT_EQ(paths.filter("?gone"), QStringList());
    EXPECT_EQ(paths.size(), WebIntake::kMaxKeptPerAddress);
    EXPECT_TRUE(functionLog().contains(
        QString("Web server dropped %1 requests whose clients had closed before their turn")
            .arg(kGone + 1)))
        << functionLog().join('\n').toStdString();
    EXPECT_TRUE(errorLog().join('\n').contains(
        "10055:4 commands from 127.0.0.1 wait for their turn: request answered 503"))
        << errorLog().join('\n').toStdString();
}

// How a client ends its side after sending, by whether its request had to wait for a job. No
// interim reply goes to anyone. One that only shuts down writing (as "nc -N" does) gets its
// answer, for a page and for a command, on HTTP/1.0 as on 1.1; when its command has to wait for a
// job it gets the head of that answer at once but for the line end that ends it, and the rest once
// its turn has come and the command has run. A command whose client closed or reset while it
// waited never runs, and is dropped as soon as the system tells (no sweep runs here); so is one
// whose client half-closed, read the head and then closed, which nothing tells before the head's
// end goes out at the command's turn. A request whose turn comes at once is answered whatever its
// client did: a closed client and a half-closed one cannot be told apart without a write, and an
// answer costs nothing. The log says "dropped" only of a client that had gone.
TEST_F(WebIntakeTest, HalfClosedClientsGetTheirRepliesAndCommandsOfGoneOnesNeverRun) {
    platform::setClock(nullptr);  // the system clock: the wait serves the sockets' events
    intake->sweepTimer().setEnabled(false);
    onlyCommandsStartJobs = true;
    enum class End { Open, HalfClose, Close, Reset, HalfCloseReadHeadClose };
    const QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    const QByteArray headWithoutItsEnd = head.chopped(2);
    const struct {
        const char* path;
        const char* protocol;
        bool duringJob;
        End end;
        bool runs;
        QByteArray before;  // what comes before the reply
    } cases[] = {
        {"b_red.jpg", "HTTP/1.1", false, End::Open, true, ""},
        {"b_red.jpg", "HTTP/1.1", false, End::HalfClose, true, ""},
        {"b_red.jpg", "HTTP/1.0", false, End::HalfClose, true, ""},
        {"b_red.jpg", "HTTP/1.1", false, End::Close, true, ""},
        {"b_red.jpg", "HTTP/1.1", true, End::HalfClose, true, ""},
        {"b_red.jpg", "HTTP/1.0", true, End::HalfClose, true, ""},
        {"b_red.jpg", "HTTP/1.1", true, End::Close, true, ""},
        {"?cmd", "HTTP/1.1", false, End::Open, true, ""},
        {"?cmd", "HTTP/1.1", false, End::HalfClose, true, ""},
        {"?cmd", "HTTP/1.0", false, End::HalfClose, true, ""},
        {"?cmd", "HTTP/1.1", false, End::Close, true, ""},
        {"?cmd", "HTTP/1.1", true, End::Open, true, ""},
        {"?cmd", "HTTP/1.0", true, End::Open, true, ""},
        {"?cmd", "HTTP/1.1", true, End::HalfClose, true, headWithoutItsEnd},
        {"?cmd", "HTTP/1.0", true, End::HalfClose, true, headWithoutItsEnd},
        {"?cmd", "HTTP/1.1", true, End::Close, false, ""},
        {"?cmd", "HTTP/1.0", true, End::Close, false, ""},
        {"?cmd", "HTTP/1.1", true, End::Reset, false, ""},
        {"?cmd", "HTTP/1.1", true, End::HalfCloseReadHeadClose, false, headWithoutItsEnd},
        {"?cmd", "HTTP/1.0", true, End::HalfCloseReadHeadClose, false, headWithoutItsEnd},
    };
    const char* const ends[] = {"open", "half-closed", "closed", "reset",
                                "half-closed, read the head, closed"};
    for (const auto& c : cases) {
        const std::string shown = std::string(c.path) + " " + c.protocol +
                                  (c.duringJob ? " during a job, " : " idle, ") + ends[int(c.end)];
        paths.clear();
        const qsizetype droppedBefore = functionLog().filter("Web server dropped").size();
        auto client = std::make_unique<Client>(port());
        const auto end = [&] {
            if (c.end == End::HalfClose || c.end == End::HalfCloseReadHeadClose)
                ::shutdown(int(client->socket.socketDescriptor()), SHUT_WR);
            if (c.end == End::Close) client->socket.disconnectFromHost();
            if (c.end == End::Reset) resetConnection(client->socket);
        };
        const QByteArray request =
            QByteArray("GET /") + c.path + " " + c.protocol + "\r\nHost: a\r\n\r\n";
        const bool command = QString(c.path).startsWith('?');
        if (c.duringJob) {
            const platform::WaitScope job;
            client->send(request);
            // Until the page has been answered, or the command waits.
            ASSERT_TRUE(platform::clock().waitFor(
                [&] { return command ? intake->waiting() == 1 : client->closed; }, 60000, 5))
                << shown;
            end();
            // A command of a client that has gone is dropped at once; one that half-closed gets
            // the head of its answer at once, but for its end.
            if (command && !c.runs && c.before.isEmpty()) {
                EXPECT_TRUE(waitUntil([&] { return intake->waiting() == 0; })) << shown;
            }
            if (command && !c.before.isEmpty()) {
                EXPECT_TRUE(waitUntil([&] { return client->received == c.before; })) << shown;
            }
            // Read whole, the client closes: its system sends nothing more, and the command waits
            // on until its turn.
            if (c.end == End::HalfCloseReadHeadClose) {
                client->socket.abort();
                EXPECT_EQ(intake->waiting(), 1) << shown;
            }
            EXPECT_TRUE(paths.isEmpty() || !command) << shown;
        } else {
            client->send(request);
            end();
        }
        // Until the request has been answered or dropped, the intake has let go of it and the
        // client has read to the end.
        ASSERT_TRUE(sweepUntil([&] {
            return paths.size() == (c.runs ? 1 : 0) && intake->waiting() == 0 &&
                   intake->openConnections() == 0 && (c.end >= End::Close || client->closed);
        })) << shown;
        EXPECT_EQ(paths, c.runs ? QStringList{c.path} : QStringList()) << shown;
        if (c.end < End::Close && c.runs) {
            EXPECT_EQ(client->received, (c.before.isEmpty() ? "" : head) + "R:" + c.path) << shown;
        }
        // (Further drops within the minute are summarised later.)
        if (c.runs) {
            EXPECT_EQ(functionLog().filter("Web server dropped").size(), droppedBefore) << shown;
        }
    }
    EXPECT_TRUE(functionLog().contains(
        "Web server dropped 1 requests whose clients had closed before their turn"));
}

// While a job runs, with the real table: only a command that would really run (from an address
// with the right to commands, sent by no other site's page, with the token) waits for it; every
// other is answered 403 at once and holds no place. So another site's page firing the command
// again and again from the operator's own browser leaves the operator's click kept, never 503,
// and it runs once the job has ended.
TEST_F(WebIntakeTest, OnlyCommandsThatRunWaitForAJob) {
    platform::setClock(nullptr);  // the system clock: the wait serves the sockets' events
    intake =
        std::make_unique<WebIntake>(modWebServer::getContent, nullptr, modWebServer::startsJob);
    QObject::connect(&listener, &ListeningSocket::connectionRequest, intake.get(),
                     &WebIntake::take);
    const QByteArray host = "Host: localhost:" + QByteArray::number(port()) + "\r\n";
    QByteArray wrong = modWebServer::commandToken().toLatin1();
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    const QByteArray tokens[] = {"", "&token=" + wrong,
                                 "&token=" + modWebServer::commandToken().toLatin1()};
    const QByteArray sites[] = {"", "Sec-Fetch-Site: cross-site\r\n",
                                "Sec-Fetch-Site: same-origin\r\n"};
    struct Sent {
        std::unique_ptr<Client> client;
        bool kept;
        std::string shown;
    };
    std::vector<Sent> sent;
    {
        const platform::WaitScope job;
        const auto send = [&](const QHostAddress& from, const QByteArray& token,
                              const QByteArray& site, bool kept) {
            Sent one{std::make_unique<Client>(port(), from), kept,
                     from.toString().toStdString() + " " + token.left(10).toStdString() + " " +
                         site.toStdString()};
            ASSERT_TRUE(one.client->bound && one.client->connected) << one.shown;
            one.client->send("GET /?lca" + token + " HTTP/1.1\r\n" + host + site + "\r\n");
            const qsizetype keptBefore = intake->waiting();
            ASSERT_TRUE(platform::clock().waitFor(
                [&] { return one.client->closed || intake->waiting() > keptBefore; }, 60000, 5))
                << one.shown;
            EXPECT_EQ(intake->waiting(), keptBefore + (kept ? 1 : 0)) << one.shown;
            if (!kept) {
                EXPECT_TRUE(one.client->received.startsWith("HTTP/1.1 403 Forbidden\r\n"))
                    << one.shown << one.client->received.left(100).toStdString();
            }
            sent.push_back(std::move(one));
        };
        // Another site's image, again and again, from the operator's browser.
        for (qsizetype i = 0; i < 2 * WebIntake::kMaxKeptPerAddress; ++i)
            send(local, "", sites[1], false);
        for (const QHostAddress& from : {local, QHostAddress("127.0.0.2")})
            for (const QByteArray& token : tokens)
                for (const QByteArray& site : sites)
                    send(from, token, site,
                         from == local && token == tokens[2] && site != sites[1]);
        EXPECT_TRUE(engine.calls.filter("mirror_last_copied_log").isEmpty());
    }
    ASSERT_TRUE(sweepUntil([&] {
        return std::all_of(sent.begin(), sent.end(),
                           [](const Sent& s) { return s.client->closed; });
    }));
    for (const Sent& one : sent) {
        if (one.kept) {
            EXPECT_TRUE(one.client->received.startsWith("HTTP/1.1 200 OK\r\n")) << one.shown;
        }
    }
    EXPECT_EQ(engine.calls.count("mirror_last_copied_log"), 2)
        << engine.calls.join(',').toStdString();
}

// Missing pictures and request lines without HTTP, which any client can send without end: the
// error log takes the first of each kind in a minute, then says how many more came and the last.
TEST_F(WebIntakeTest, FloodsOfMissingPicturesAndLinesWithoutHttpAreSummarised) {
    intake = std::make_unique<WebIntake>(modWebServer::getContent, nullptr);
    QObject::connect(&listener, &ListeningSocket::connectionRequest, intake.get(),
                     &WebIntake::take);
    const qsizetype before = errorLog().size();
    constexpr int kFlood = 30;
    for (int i = 0; i < kFlood; ++i) {
        const QByteArray n = QByteArray::number(i);
        EXPECT_EQ(exchange("GET /missing" + n + ".jpg HTTP/1.1\r\n\r\n"),
                  modWebServer::getHTTPHeader("missing" + n + ".jpg") + "[Interner Fehler]");
        EXPECT_TRUE(exchange("GET /?x" + n + "&token=" + n + " http/1.1\r\n\r\n")
                        .startsWith("HTTP/1.1 404 Not Found\r\n"));
    }
    EXPECT_EQ(errorLog().size() - before, 2) << errorLog().mid(before).join('\n').toStdString();
    clock.sleep(60000);
    exchange("GET /missing.jpg HTTP/1.1\r\n\r\n");
    const QString lines = errorLog().mid(before).join('\n');
    const QString more =
        QString::fromUtf8("… %1 more in the last minute, the last: ").arg(kFlood - 1);
    for (const QString& summary :
         {more +
              "modWebServer.getContent() -  - 53:File not found in the web folder: missing29.jpg",
          more + "frm_MAIN.wsWEB_DataArrival() -  - 5:No HTTP in the request line from 127.0.0.1: "
                 "GET /?x29&token=***"})
        EXPECT_TRUE(lines.contains(summary)) << summary.toStdString() << "\n"
                                             << lines.toStdString();
    EXPECT_EQ(errorLog().size() - before, 5) << lines.toStdString();
}

// An empty reply sends nothing and ends the connection.
TEST_F(WebIntakeTest, EmptyReplyEndsTheConnection) {
    EXPECT_EQ(exchange("GET /?foo HTTP/1.1\r\n\r\n"), "");
    EXPECT_EQ(paths, QStringList{"?foo"});
    EXPECT_EQ(intake->openConnections(), 0);
}

// A client that resets its connection before its reply is ready makes the send fail, which is
// logged.
TEST_F(WebIntakeTest, ReplyToAVanishedClientIsLogged) {
    Client gone(port());
    during = [&] {
        resetConnection(gone.socket);
        EXPECT_TRUE(waitUntil([&] { return serverSideGone(); }));
    };
    gone.send("GET /?refresh HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return paths.size() == 1; }));
    EXPECT_TRUE(errorLog().last().contains("Reply not sent: 127.0.0.1 has closed the connection"))
        << errorLog().last().toStdString();
}

// Over the socket with the real table: a command from another host's address is refused and
// runs nothing, the page stays open to it; the same command from this host runs, and its token
// is not logged.
TEST_F(WebIntakeTest, CommandFromAnotherAddressIsForbidden) {
    intake = std::make_unique<WebIntake>(modWebServer::getContent, nullptr);
    QObject::connect(&listener, &ListeningSocket::connectionRequest, intake.get(),
                     &WebIntake::take);
    const QHostAddress other("127.0.0.2");
    const QByteArray refused = exchange("GET /?switch HTTP/1.1\r\n\r\n", other);
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 403 Forbidden\r\n")) << refused.toStdString();
    EXPECT_TRUE(engine.calls.isEmpty()) << engine.calls.join(",").toStdString();
    EXPECT_TRUE(functionLog().contains("WEB (127.0.0.2): ?switch"));

    EXPECT_TRUE(isPageReply(exchange("GET / HTTP/1.1\r\n\r\n", other), ""));
    engine.calls.clear();
    const QString command = withToken("?switch");
    EXPECT_TRUE(isPageReply(
        exchange("GET /" + command.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1:50999\r\n\r\n"),
        command));
    EXPECT_EQ(engine.calls.count("primary_switch_log"), 1);
    EXPECT_TRUE(functionLog().contains("WEB (127.0.0.1): ?switch&token=***"));
    EXPECT_FALSE(functionLog().join('\n').contains(modWebServer::commandToken()));
}

}  // namespace
