// The staged Duplanexis started headless, as the service starts it, answering a browser on
// WEB_PORT: the page, a picture named in other case, the page and a command from another
// address; commands as another site's page makes a browser send them and as the page's own
// acknowledgement sends them; the page's space check mailing its alert; slow clients on a few
// addresses, and on every place but the operator's; the partner's empty status report and its
// floods on the peer link.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>

#include "startup_config/SqliteDb.h"
#include "tests/statement_services/LoopbackSmtpServer.h"
#include "tests/support/FakePartner.h"
#include "tests/support/HeadlessProgram.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/TestProgramFolder.h"

namespace {

constexpr int kProgramTimeoutMs = HeadlessProgram::kTimeoutMs;
constexpr int kPollMs = 50;

class WebProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        SqliteDb db;
        db.open(folder.addConfigDatabase("host1_ORCL.mdb"));
        for (const auto& [key, value] : std::initializer_list<std::pair<const char*, QString>>{
                 {"ROLE", "PRIMARY"},
                 {"LOCAL_SID", "ORCL"},
                 {"LOCAL_HOST_NAME", "host1"},
                 {"LOCAL_IP", "10.0.0.1"},
                 {"REMOTE_IP", "10.0.0.2"},
                 {"SMTP_ENABLED", "false"},
                 {"WEB_PORT", QString::number(port)},
                 {"SOCKET_PORT", "0"}})
            store(key, value);
        QFile picture(folder.path() + "/web/b_green.jpg");
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write(kPicture);
    }

    // Writes one setting into the configuration database, as the configuration window does.
    void store(const QString& key, const QString& value) {
        SqliteDb db;
        db.open(folder.path() + "/CONFIG/host1_ORCL.mdb");
        db.exec("delete from CONFIG where VAR = ?", {key});
        db.exec("insert into CONFIG (VAR, VAL) values (?, ?)", {key, value});
    }

    void start() { ASSERT_TRUE(program.start("host1_ORCL.mdb")); }

    // One exchange: the reply to `request` up to the server's close; empty when nobody answered.
    QByteArray exchange(const QByteArray& request, const QHostAddress& from = QHostAddress()) {
        QTcpSocket socket;
        if (!from.isNull()) {
            EXPECT_TRUE(socket.bind(from));
        }
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(kProgramTimeoutMs)) return {};
        socket.write(request);
        QByteArray reply;
        while (socket.state() == QAbstractSocket::ConnectedState &&
               socket.waitForReadyRead(kProgramTimeoutMs))
            reply += socket.readAll();
        return reply + socket.readAll();
    }

    // A browser's GET of `target` naming this host as "localhost"; `fields` are further header
    // lines, each ended by CR LF.
    QByteArray fetch(const QByteArray& target, const QHostAddress& from = QHostAddress(),
                     const QByteArray& fields = QByteArray()) {
        return exchange("GET " + target + " HTTP/1.1\r\nHost: localhost:" +
                            QByteArray::number(port) + "\r\n" + fields + "\r\n",
                        from);
    }

    // Waits until the program listens on its web port (or another).
    bool waitForListening(quint16 on = 0) { return program.waitForListening(on != 0 ? on : port); }

    QString logs(const QString& nameEnd = QString()) const { return program.logs(nameEnd); }
    qint64 logBytes() const { return program.logBytes(); }

    static QByteArray headerOf(const QByteArray& reply) {
        return reply.left(reply.indexOf("\r\n\r\n") + 4);
    }

    const QByteArray kPicture = QByteArray("\xff\xd8\xff\xe0picture\0\r\n", 14);
    TestProgramFolder folder;
    const quint16 port = loopbackports::freePort();
    HeadlessProgram program{folder};
};

TEST_F(WebProgram, HeadlessProgramServesPagePictureAndCommands) {
    start();
    ASSERT_TRUE(waitForListening()) << program.standardError().toStdString();

    const QRegularExpression date(
        "\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|"
        "Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n");
    const QByteArray page = fetch("/");
    const QByteArray pageHeader = headerOf(page);
    EXPECT_TRUE(pageHeader.startsWith("HTTP/1.1 200 OK\r\n")) << page.toStdString();
    EXPECT_TRUE(pageHeader.contains("\r\nContent-Type: text/html\r\n"));
    EXPECT_TRUE(date.match(QString::fromLatin1(pageHeader)).hasMatch()) << page.toStdString();
    EXPECT_TRUE(page.mid(pageHeader.size()).contains("host1")) << page.toStdString();

    const QByteArray picture = fetch("/B_GREEN.JPG");
    EXPECT_TRUE(headerOf(picture).contains("\r\nContent-Type: image/jpeg\r\n"));
    EXPECT_EQ(picture.mid(headerOf(picture).size()), kPicture);

    // The start's message: this host is asked to acknowledge it; another address, which may
    // not, sees it in the page's warning area and is asked nothing.
    EXPECT_TRUE(page.contains("result = confirm('Duplanexis started at ")) << page.toStdString();
    const QByteArray shown = fetch("/", QHostAddress("127.0.0.2"));
    EXPECT_TRUE(shown.contains("<div class=warn id=last_error>Last error: Duplanexis started at "))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains("confirm("));

    const QByteArray refused = fetch("/?clear_err", QHostAddress("127.0.0.2"));
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 403 Forbidden\r\n")) << refused.toStdString();
    const QString log = logs();
    EXPECT_TRUE(log.contains("WEB (127.0.0.2): ?clear_err")) << log.toStdString();
    EXPECT_TRUE(log.contains("WEB (127.0.0.1): ?home"));
    EXPECT_FALSE(log.contains("ClearLastError:"));
}

// A command from this host's own browser runs only as the page sends it. As a page of another
// site makes the browser send it over plain HTTP (an image: the Host line alone, no Referer), as
// a page whose name was made to resolve to this host sends it, with another method, or with a
// wrong token, it gets 403 or 405 and the start's message stays; the page asked for by another
// name carries no token. The page's own acknowledgement clears the message, and the token never
// reaches the logs.
TEST_F(WebProgram, CommandsRunOnlyAsThePageSendsThem) {
    start();
    ASSERT_TRUE(waitForListening()) << program.standardError().toStdString();
    const QByteArray at = ":" + QByteArray::number(port) + "\r\n\r\n";
    const struct {
        QByteArray request;
        const char* status;
    } withoutToken[] = {
        {"GET /?clear_err HTTP/1.1\r\nHost: 10.0.0.1" + at, "403 Forbidden"},
        {"GET /?clear_err HTTP/1.1\r\nHost: localhost" + at, "403 Forbidden"},
        {"GET /?clear_err HTTP/1.1\r\nHost: evil.example" + at, "403 Forbidden"},
        {"PUT /?clear_err HTTP/1.1\r\nHost: localhost" + at, "405 Method Not Allowed"},
    };
    for (const auto& c : withoutToken) {
        const QByteArray reply = exchange(c.request);
        EXPECT_TRUE(reply.startsWith(QByteArray("HTTP/1.1 ") + c.status + "\r\n"))
            << c.request.toStdString() << reply.toStdString();
    }
    EXPECT_FALSE(logs().contains("ClearLastError:"));

    const QByteArray page = fetch("/");
    static const QRegularExpression acknowledgement("'\\?clear_err&token=([0-9a-f]{32})'");
    const QString token = acknowledgement.match(QString::fromLatin1(page)).captured(1);
    ASSERT_FALSE(token.isEmpty()) << page.toStdString();
    const QByteArray withToken = "/?clear_err&token=" + token.toLatin1();
    QByteArray wrong = withToken;
    wrong[wrong.size() - 1] = wrong.endsWith('0') ? '1' : '0';
    const struct {
        QByteArray request;
        const char* status;
    } cases[] = {
        {"GET " + withToken + " HTTP/1.1\r\nHost: evil.example" + at, "403 Forbidden"},
        {"GET " + withToken + " HTTP/1.0\r\n\r\n", "403 Forbidden"},
        {"GET " + wrong + " HTTP/1.1\r\nHost: localhost" + at, "403 Forbidden"},
        {"PUT " + withToken + " HTTP/1.1\r\nHost: localhost" + at, "405 Method Not Allowed"},
    };
    for (const auto& c : cases) {
        const QByteArray reply = exchange(c.request);
        EXPECT_TRUE(reply.startsWith(QByteArray("HTTP/1.1 ") + c.status + "\r\n"))
            << c.request.toStdString() << reply.toStdString();
    }
    EXPECT_FALSE(logs().contains("ClearLastError:"));
    EXPECT_TRUE(fetch("/").contains("result = confirm('Duplanexis started at "));
    const QByteArray rebound = exchange("GET / HTTP/1.1\r\nHost: evil.example" + at);
    EXPECT_TRUE(rebound.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_FALSE(rebound.contains(token.toLatin1())) << rebound.toStdString();
    EXPECT_FALSE(rebound.contains("confirm("));

    // The acknowledgement the page leads to after the operator's confirmation, by the address
    // the page was opened by.
    const QByteArray confirmed = exchange("GET " + withToken + " HTTP/1.1\r\nHost: 127.0.0.1" + at);
    EXPECT_TRUE(confirmed.startsWith("HTTP/1.1 200 OK\r\n")) << confirmed.toStdString();
    EXPECT_FALSE(confirmed.contains("confirm("));
    const QString log = logs();
    EXPECT_TRUE(log.contains("ClearLastError:Duplanexis started at")) << log.toStdString();
    EXPECT_TRUE(log.contains("WEB (127.0.0.1): ?clear_err&token=***"));
    EXPECT_FALSE(log.contains(token)) << log.toStdString();
}

// Every place of the server's held by one slow connection of its own address, and an idle one (a
// browser's spare connection) from each address commands are taken from: this host's loopback,
// its address and its partner's. The operator's page from each of those addresses is answered
// all the same.
TEST_F(WebProgram, AddressesCommandsAreTakenFromAlwaysFindAPlace) {
    const QHostAddress commandAddresses[] = {QHostAddress("127.0.0.1"), QHostAddress("127.0.0.3"),
                                             QHostAddress("127.0.0.2")};
    store("LOCAL_IP", "127.0.0.3");
    store("REMOTE_IP", "127.0.0.2");
    start();
    ASSERT_TRUE(waitForListening()) << program.standardError().toStdString();
    constexpr int kPlaces = 16;
    std::vector<std::unique_ptr<QTcpSocket>> held;
    const auto hold = [&](const QHostAddress& from, const QByteArray& sent) {
        auto socket = std::make_unique<QTcpSocket>();
        ASSERT_TRUE(socket->bind(from));
        socket->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(socket->waitForConnected(kProgramTimeoutMs));
        socket->write(sent);
        socket->flush();
        held.push_back(std::move(socket));
    };
    for (quint32 i = 0; i < kPlaces; ++i) hold(QHostAddress(0x7F00000Au + i), "GET /?re");
    for (const QHostAddress& from : commandAddresses) hold(from, QByteArray());
    for (const QHostAddress& from : commandAddresses)
        EXPECT_TRUE(fetch("/", from).startsWith("HTTP/1.1 200 OK\r\n"))
            << from.toString().toStdString();
}

// The partner reports a mirror whose database gives no answer ("ACT;;;5;6"): the page shows its
// open mode and applied sequence as unknown, and fifty page views by a host without command
// rights write no error line.
TEST_F(WebProgram, EmptyStatusFieldsShowAsUnknownWithoutFloodingTheErrorLog) {
    const QHostAddress partner("127.0.0.2");
    const quint16 peerPort = loopbackports::freePort();
    store("REMOTE_IP", partner.toString());
    store("SOCKET_PORT", QString::number(peerPort));
    start();
    ASSERT_TRUE(waitForListening()) << program.standardError().toStdString();
    ASSERT_TRUE(waitForListening(peerPort));
    QTcpSocket report;
    ASSERT_TRUE(report.bind(partner));
    report.connectToHost(QHostAddress::LocalHost, peerPort);
    ASSERT_TRUE(report.waitForConnected(kProgramTimeoutMs));
    report.write("ACT;;;5;6");
    report.disconnectFromHost();
    ASSERT_TRUE(report.state() == QAbstractSocket::UnconnectedState ||
                report.waitForDisconnected(kProgramTimeoutMs));

    const QHostAddress stranger("127.0.0.9");
    QByteArray page;
    QElapsedTimer elapsed;
    elapsed.start();
    while (!page.contains("<td class=num id=lca>6</td>") && elapsed.elapsed() < kProgramTimeoutMs)
        page = fetch("/", stranger);
    ASSERT_TRUE(page.contains("<td class=num id=lca>6</td>")) << page.toStdString();
    for (int view = 0; view < 50; ++view) page = fetch("/", stranger);
    EXPECT_TRUE(page.contains("<td class=num id=mla>unknown</td>")) << page.toStdString();
    EXPECT_TRUE(page.contains("</span>unknown</td>")) << page.toStdString();
    const QString errors = logs("_E-R-R-O-R.log");
    EXPECT_FALSE(errors.contains("makeContent()")) << errors.toStdString();
}

// The page's space check runs with its alert mail: a disk of this host below its threshold is
// mailed through the mail server when the page measures. A page answered while the starting
// program waits shows the figures once they are measured, after those waits.
TEST_F(WebProgram, PageMailsACriticalDisk) {
    LoopbackSmtpServer server;
    {
        SqliteDb db;
        db.open(folder.path() + "/CONFIG/host1_ORCL.mdb");
        for (const auto& [key, value] : std::initializer_list<std::pair<const char*, QString>>{
                 {"SMTP_ENABLED", "true"},
                 {"SMTP_SERVER", "127.0.0.1:" + QString::number(server.port())},
                 {"SMTP_SENDER_MAIL", "dx@example.com"},
                 {"SMTP_RECIPIENT_MAIL", "dba@example.com"}}) {
            db.exec("delete from CONFIG where VAR = ?", {QString(key)});
            db.exec("insert into CONFIG (VAR, VAL) values (?, ?)", {QString(key), value});
        }
        // Every filesystem of this host is critical below a petabyte.
        db.exec("insert into HDD values ('LOCAL', '/', 0, 0, 1000000000)");
    }
    // Both hosts' disks are measured through their peer paths.
    for (const char* host : {"/10.0.0.1", "/10.0.0.2"})
        ASSERT_TRUE(QDir().mkpath(folder.peerRoot() + host));
    // Every mail the program sends (its start's too) is taken, one connection after another,
    // until the page is there.
    std::atomic<bool> pageDone = false;
    std::thread mailServer([&] {
        while (!pageDone) {
            server.start();
            server.finish();
        }
    });
    start();
    const bool listening = waitForListening();
    QByteArray page;
    QElapsedTimer elapsed;
    elapsed.start();
    while (listening && !page.contains("Primary: /") && elapsed.elapsed() < kProgramTimeoutMs &&
           !program.waitForEnd(kPollMs))
        page = fetch("/");
    pageDone = true;
    // A last connection ends the session that waits for one.
    QTcpSocket last;
    last.connectToHost(QHostAddress::LocalHost, server.port());
    if (last.waitForConnected(kProgramTimeoutMs)) {
        last.write("QUIT\r\n");
        last.waitForBytesWritten(kProgramTimeoutMs);
    }
    mailServer.join();
    ASSERT_TRUE(listening) << program.standardError().toStdString();
    EXPECT_TRUE(page.contains("Primary: /")) << page.toStdString();
    EXPECT_TRUE(server.data.contains("Free diskspace on / critical")) << server.data.toStdString();
    EXPECT_TRUE(logs().contains("Free diskspace on / <= 1000000000 MB !!!!!"));
}

// Slow clients on six addresses, each keeping as many connections open as a browser does to one
// server and opening new ones for those it loses, 40 from each address in all: the operator
// asking for the page from a seventh address is answered nearly every time.
TEST_F(WebProgram, SlowClientsOnAFewAddressesLeaveTheOperatorIn) {
    start();
    ASSERT_TRUE(waitForListening()) << program.standardError().toStdString();
    constexpr int kAddresses = 6;
    constexpr int kPerAddress = 40;
    constexpr int kOpenPerAddress = 6;
    constexpr int kRequests = 20;
    struct Address {
        QHostAddress from;
        int opened = 0;
        std::vector<std::unique_ptr<QTcpSocket>> open;
    };
    std::vector<Address> addresses(kAddresses);
    for (int a = 0; a < kAddresses; ++a) addresses[a].from = QHostAddress(quint32(0x7F00000A + a));
    int answered = 0;
    for (int request = 0; request < kRequests; ++request) {
        QCoreApplication::processEvents();
        for (Address& address : addresses) {
            std::erase_if(address.open, [](const auto& socket) {
                return socket->state() != QAbstractSocket::ConnectedState;
            });
            while (int(address.open.size()) < kOpenPerAddress && address.opened < kPerAddress) {
                auto socket = std::make_unique<QTcpSocket>();
                ASSERT_TRUE(socket->bind(address.from));
                socket->connectToHost(QHostAddress::LocalHost, port);
                ASSERT_TRUE(socket->waitForConnected(kProgramTimeoutMs));
                // The header's start, never its end.
                socket->write("GET /?re");
                socket->flush();
                address.open.push_back(std::move(socket));
                ++address.opened;
            }
        }
        if (fetch("/", QHostAddress("127.0.0.30")).startsWith("HTTP/1.1 200 OK\r\n")) ++answered;
    }
    EXPECT_GE(answered * 10, kRequests * 9) << answered << " of " << kRequests;
}

// The partner floods the peer link with requests that each write lines: zip requests with
// 4,000-character paths while this host is the primary, then "SWITCH" after it has stepped down.
// Each request is handled (each zip request's reply arrives), and the logs grow by less than
// 1 MB.
TEST_F(WebProgram, PartnerFloodsLeaveTheLogsSmall) {
    FakePartner partner;
    ASSERT_FALSE(partner.address().isNull()) << "the zip-reply port is taken on every address";
    const quint16 peerPort = loopbackports::freePort();
    partner.setProgramPort(peerPort);
    store("REMOTE_IP", partner.address().toString());
    store("SOCKET_PORT", QString::number(peerPort));
    // The stepped-down host stays a mirror: no failover of its own.
    store("ROLE_SWITCH", "false");

    start();
    ASSERT_TRUE(waitForListening()) << program.standardError().toStdString();
    ASSERT_TRUE(waitForListening(peerPort));
    ASSERT_TRUE(partner.zipRequest("/start")) << logs().toStdString();
    const qint64 before = logBytes();

    constexpr int kZipRequests = 400;
    for (int i = 0; i < kZipRequests; ++i)
        ASSERT_TRUE(partner.zipRequest("/" + QByteArray(4000, 'p') + QByteArray::number(i))) << i;
    const qint64 afterZipRequests = logBytes();
    EXPECT_LT(afterZipRequests - before, 1024 * 1024);

    ASSERT_TRUE(partner.send("SWITCH"));
    constexpr int kSwitches = 4000;
    constexpr int kBatch = 10;
    for (int i = 0; i < kSwitches; i += kBatch) {
        for (int j = 0; j < kBatch; ++j) ASSERT_TRUE(partner.send("SWITCH"));
        ASSERT_TRUE(partner.zipRequest("/after-switch")) << i;
    }
    const QString log = logs();
    EXPECT_EQ(log.count("ROLE SWITCH is ready\n"), 2);  // the function log and the detail log
    EXPECT_TRUE(log.contains("SWITCH ignored: ROLE is MIRROR")) << log.toStdString();
    EXPECT_LT(logBytes() - afterZipRequests, 1024 * 1024);
}

}  // namespace
