// The staged Duplanexis started headless, as the service starts it, answering a browser on
// WEB_PORT: the page, a picture named in other case, the page and a command from another
// address; commands as another site's page makes a browser send them and as the page's own
// acknowledgement sends them; the page's space check mailing its alert; slow clients on a few
// addresses, and on every place but the operator's; the partner's empty status report and its
// floods on the peer link.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>

#include "startup_config/SqliteDb.h"
#include "tests/statement_services/LoopbackSmtpServer.h"
#include "tests/support/FakePartner.h"
#include "tests/support/HeadlessProgram.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/TestProgramFolder.h"
#include "tests/web_status/Browser.h"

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

    // This start's command token, from the acknowledgement of the page served to this host.
    QByteArray tokenFromPage() {
        static const QRegularExpression acknowledgement("'\\?clear_err&token=([0-9a-f]{32})'");
        return acknowledgement.match(QString::fromLatin1(fetch("/"))).captured(1).toLatin1();
    }

    // Waits until the program listens on its web port (or another).
    bool waitForListening(quint16 on = 0) { return program.waitForListening(on != 0 ? on : port); }

    QString logs(const QString& nameEnd = QString()) const { return program.logs(nameEnd); }
    qint64 logBytes() const { return program.logBytes(); }

    // An sqlplus that holds while the file "hold" beside it is there (two minutes at most), in
    // the Oracle home the program is given: the starting program waits in it. Returns the home.
    QString holdTheDatabase() {
        const QString home = folder.path() + "/oracle";
        EXPECT_TRUE(QDir().mkpath(home + "/bin"));
        QFile script(home + "/bin/sqlplus");
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            "#!/bin/sh\n"
            "here=$(dirname \"$0\")\n"
            "if [ -e \"$here/hold\" ]; then\n"
            "  : > \"$here/held\"\n"
            "  n=0\n"
            "  while [ -e \"$here/hold\" ] && [ $n -lt 6000 ]; do sleep 0.02; n=$((n + 1)); done\n"
            "  [ -e \"$here/hold\" ] && : > \"$here/gave-up\"\n"
            "fi\n"
            "exit 0\n");
        script.close();
        EXPECT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner));
        QFile hold(home + "/bin/hold");
        EXPECT_TRUE(hold.open(QIODevice::WriteOnly));
        store("ORA_HOME", home);
        return home;
    }

    // Starts the program as host `own`, and waits until its sqlplus in `home` holds it
    // (holdTheDatabase). Returns this start's command token; none when it did not come that far.
    QByteArray startHeld(const QString& home, const QHostAddress& own) {
        store("LOCAL_IP", own.toString());
        if (!program.start("host1_ORCL.mdb") || !waitForListening()) return {};
        const QByteArray token = tokenFromPage();
        QElapsedTimer elapsed;
        elapsed.start();
        while (!QFile::exists(home + "/bin/held") && elapsed.elapsed() < kProgramTimeoutMs &&
               !program.waitForEnd(kPollMs)) {
        }
        return QFile::exists(home + "/bin/held") ? token : QByteArray();
    }

    // A connection that has sent `request` from `from` and, with `halfClose`, shut down its
    // sending side, as "nc -N" does.
    std::unique_ptr<QTcpSocket> sent(const QByteArray& request, const QHostAddress& from,
                                     bool halfClose = false) {
        auto socket = std::make_unique<QTcpSocket>();
        EXPECT_TRUE(socket->bind(from)) << from.toString().toStdString();
        socket->connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket->waitForConnected(kProgramTimeoutMs));
        socket->write(request);
        EXPECT_TRUE(socket->waitForBytesWritten(kProgramTimeoutMs));
        if (halfClose) ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
        return socket;
    }

    // What comes on `socket` up to the server's close.
    static QByteArray replyOn(QTcpSocket& socket) {
        QByteArray reply;
        while (socket.state() == QAbstractSocket::ConnectedState &&
               socket.waitForReadyRead(kProgramTimeoutMs))
            reply += socket.readAll();
        return reply + socket.readAll();
    }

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

// A command sent in any other way than by GET from this host's own page or an address typed in
// (curl included) is refused and runs nothing, even with the token: every other method (405,
// with or without a body, also on a request line without protocol) and what the browser says
// another site's page sent (403). The README's curl form, the page's acknowledgement as the
// browser sends it and the address typed in each clear the message.
TEST_F(WebProgram, CommandsRunOnlyByGetFromThisHostsOwnPage) {
    start();
    ASSERT_TRUE(waitForListening()) << program.standardError().toStdString();
    const QByteArray token = tokenFromPage();
    ASSERT_FALSE(token.isEmpty());
    const QByteArray target = "/?clear_err&token=" + token;
    const QByteArray host = "Host: localhost:" + QByteArray::number(port) + "\r\n";
    const struct {
        QByteArray request;
        const char* status;
    } refused[] = {
        {"HEAD " + target + " HTTP/1.1\r\n" + host + "\r\n", "405 Method Not Allowed"},
        {"POST " + target + " HTTP/1.1\r\n" + host + "\r\n", "405 Method Not Allowed"},
        {"POST " + target + " HTTP/1.1\r\n" + host +
             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 11\r\n\r\n"
             "confirm=yes",
         "405 Method Not Allowed"},
        {"PUT " + target + " HTTP/1.1\r\n" + host + "\r\n", "405 Method Not Allowed"},
        {"DELETE " + target + " HTTP/1.1\r\n" + host + "\r\n", "405 Method Not Allowed"},
        {"OPTIONS " + target + " HTTP/1.1\r\n" + host + "\r\n", "405 Method Not Allowed"},
        {"POST " + target + "\r\n" + host + "\r\n", "405 Method Not Allowed"},
        {"GET " + target + "\r\n" + host + "\r\n", "404 Not Found"},
        {"GET " + target + " HTTP/1.1\r\n" + host + "Sec-Fetch-Site: cross-site\r\n\r\n",
         "403 Forbidden"},
        {"GET " + target + " HTTP/1.1\r\n" + host + "Sec-Fetch-Site: same-site\r\n\r\n",
         "403 Forbidden"},
        {"GET " + target + " HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\n\r\n",
         "403 Forbidden"},
        {"GET " + target + " HTTP/1.1\r\n" + host + "Origin: null\r\n\r\n", "403 Forbidden"},
        // The browser's own line, then one added after it.
        {"GET " + target + " HTTP/1.1\r\n" + host +
             "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Site: cross-site\r\n\r\n",
         "403 Forbidden"},
    };
    for (const auto& c : refused) {
        const QByteArray reply = exchange(c.request);
        EXPECT_TRUE(reply.startsWith(QByteArray("HTTP/1.1 ") + c.status + "\r\n"))
            << c.request.toStdString() << "\n"
            << reply.toStdString();
    }
    EXPECT_TRUE(exchange("POST / HTTP/1.1\r\n" + host + "\r\n").startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(logs().count("ClearLastError:"), 0) << logs().toStdString();

    // The README's curl form, as it stands there, while the start's message waits (the page's
    // log already shows the refused tokens as "token=***").
    QProcess curl;
    curl.start("/bin/sh",
               {"-c", "page=http://127.0.0.1:" + QString::number(port) +
                          "/\n"
                          "token=$(curl -s \"$page\" | grep -o -m1 'token=[0-9a-f]\\{32\\}')\n"
                          "curl -s -o /dev/null -w '%{http_code}\\n' \"$page?clear_err&$token\""});
    ASSERT_TRUE(curl.waitForFinished(kProgramTimeoutMs));
    EXPECT_EQ(curl.readAllStandardOutput(), "200\n") << curl.readAllStandardError().toStdString();
    const QByteArray page = "Referer: http://localhost:" + QByteArray::number(port) + "/\r\n";
    const QByteArray allowed[] = {
        // The page's acknowledgement, as the browser sends it.
        "GET " + target + " HTTP/1.1\r\n" + host + "Sec-Fetch-Site: same-origin\r\n" + page +
            "\r\n",
        // The address typed in.
        "GET " + target + " HTTP/1.1\r\n" + host + "Sec-Fetch-Site: none\r\n\r\n",
    };
    for (const QByteArray& request : allowed)
        EXPECT_TRUE(exchange(request).startsWith("HTTP/1.1 200 OK\r\n")) << request.toStdString();
    EXPECT_EQ(logs("-host1.log").count("ClearLastError:"), 3) << logs().toStdString();
}

// The browser itself: a command that a page of this program sends (a link followed, a script's
// navigation as the acknowledgement makes it) runs; the same command with the token, sent by a
// page of another site (the probe opened by the name "localhost": an image, a link) is refused
// and runs nothing. The probe is the status page itself, built from a template the test writes
// (its acknowledgement, while a message waits, declined by a stand-in for the browser's question).
TEST_F(WebProgram, TheBrowsersOwnPageRunsCommandsAndAnotherSitesPageDoesNot) {
    start();
    ASSERT_TRUE(waitForListening()) << program.standardError().toStdString();
    const QByteArray token = tokenFromPage();
    ASSERT_FALSE(token.isEmpty());
    const QString own = "http://127.0.0.1:" + QString::number(port) + "/";
    const QString other = "http://localhost:" + QString::number(port) + "/";
    const QString command = own + "?clear_err&token=" + QString::fromLatin1(token);
    // The probe acts only where it is opened, at the root: the command's answer is the same page.
    const QString follow =
        "<a id=cmd href='" + command +
        "'>x</a><script>if (!location.search) document.getElementById('cmd').click();</script>";
    const struct {
        const char* what;
        QString site;  // where the probe page is opened
        QString page;
        bool runs;
    } cases[] = {
        {"a link of the own page", own, follow, true},
        {"a script of the own page", own,
         "<script>if (!location.search) location.replace('" + command + "');</script>", true},
        {"an image and a link of another site", other, "<img src='" + command + "'>" + follow,
         false},
    };
    int runs = 0;
    for (const auto& c : cases) {
        QFile probe(folder.path() + "/web/primary.htm");
        ASSERT_TRUE(probe.open(QIODevice::WriteOnly | QIODevice::Truncate));
        probe.write(("<html><body><script>window.confirm = function () { return false; };"
                     "</script>" +
                     c.page + "</body></html>")
                        .toUtf8());
        probe.close();
        const BrowserRun run = runBrowser({"--virtual-time-budget=3000", "--dump-dom", c.site});
        ASSERT_TRUE(run.finished) << c.what << ": " << run.err.toStdString();
        if (c.runs) ++runs;
        EXPECT_EQ(logs("-host1.log").count("ClearLastError:"), runs)
            << c.what << "\n"
            << run.out.toStdString() << logs().toStdString();
    }
    EXPECT_TRUE(
        logs().contains("WEB (127.0.0.1): ?clear_err&token=*** refused: sent by another "
                        "site's page"))
        << logs().toStdString();
}

// The command token sent in every way a request can carry it (in any position and letter case,
// percent-encoded, twice, on a picture, on a line without protocol, by another method, from
// another host or site) reaches no log and no page; and floods of missing pictures and of lines
// without protocol leave one error line each.
TEST_F(WebProgram, TheTokenReachesNoLogAndNoPage) {
    start();
    ASSERT_TRUE(waitForListening()) << program.standardError().toStdString();
    const QByteArray token = tokenFromPage();
    ASSERT_FALSE(token.isEmpty());
    const QByteArray host = "Host: localhost:" + QByteArray::number(port) + "\r\n";
    const QByteArray requestLines[] = {
        "GET /?clear_err&token=" + token + " HTTP/1.1",
        "GET /?token=" + token + "&lca HTTP/1.1",
        "GET /?lca&TOKEN=" + token + " HTTP/1.1",
        "GET /?lca;Token=" + token + " HTTP/1.1",
        "GET /?lca&%74oken=" + token + " HTTP/1.1",
        "GET /?lca&token=" + token + "&token=" + token.toUpper() + " HTTP/1.1",
        "GET /?lca&x=" + token + " HTTP/1.1",
        "GET /b_green.jpg?token=" + token + " HTTP/1.1",
        "GET /?lca&token=" + token + " http/1.1",
        "POST /?lca&token=" + token + " HTTP/1.1",
    };
    for (const QByteArray& line : requestLines) exchange(line + "\r\n" + host + "\r\n");
    fetch("/?lca&token=" + token, QHostAddress("127.0.0.2"));
    fetch("/?lca&token=" + token, QHostAddress(), "Sec-Fetch-Site: cross-site\r\n");
    exchange("GET /?lca&token=" + token + " HTTP/1.1\r\nHost: evil.example\r\n\r\n");
    for (int i = 0; i < 100; ++i) {
        fetch("/missing" + QByteArray::number(i) + ".jpg");
        exchange("GET /?x" + QByteArray::number(i) + " http/1.1\r\n\r\n");
    }

    // The page of another host, which carries no token of its own, with the newest log lines.
    const QByteArray page = fetch("/", QHostAddress("127.0.0.2"));
    EXPECT_TRUE(page.contains("?lca&amp;token=***")) << page.toStdString();
    const QString log = logs();
    for (const QString& text : {log, QString::fromLatin1(page)})
        EXPECT_FALSE(text.contains(QString::fromLatin1(token), Qt::CaseInsensitive))
            << text.toStdString();
    EXPECT_TRUE(log.contains("WEB (127.0.0.1): ?clear_err&token=***"));
    const QString errors = logs("_E-R-R-O-R.log");
    EXPECT_EQ(errors.count("File not found in the web folder: "), 1) << errors.toStdString();
    EXPECT_EQ(errors.count("No HTTP in the request line from "), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains("File not found in the web folder: b_green.jpg?token=***"));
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

// While the starting program waits for its database (an sqlplus held by the test), commands are
// kept for their turn: from this host's address the first four, the next ones answered 503 at
// once. Three hundred commands from loopback whose clients close at once, inside that same wait,
// are dropped and never run; once the wait is over the four kept ones run and are answered.
TEST_F(WebProgram, KeptCommandsAreBoundedAndThoseOfGoneClientsNeverRun) {
    const QString home = holdTheDatabase();
    QFile hold(home + "/bin/hold");
    const QHostAddress own("127.0.0.3");
    const QByteArray token = startHeld(home, own);
    ASSERT_FALSE(token.isEmpty()) << program.standardError().toStdString() << logs().toStdString();
    QElapsedTimer elapsed;

    const QByteArray command = "GET /?lca&token=" + token +
                               " HTTP/1.1\r\nHost: " + own.toString().toLatin1() + ":" +
                               QByteArray::number(port) + "\r\n\r\n";
    std::vector<std::unique_ptr<QTcpSocket>> kept;
    for (int i = 0; i < 6; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        ASSERT_TRUE(socket->bind(own));
        socket->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(socket->waitForConnected(kProgramTimeoutMs));
        socket->write(command);
        ASSERT_TRUE(socket->waitForBytesWritten(kProgramTimeoutMs));
        kept.push_back(std::move(socket));
    }
    // The two beyond the bound are answered inside the wait, the others wait.
    std::vector<QByteArray> replies(kept.size());
    const auto answered = [&] {
        int count = 0;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (kept[i]->state() == QAbstractSocket::ConnectedState)
                kept[i]->waitForReadyRead(kPollMs);
            replies[i] += kept[i]->readAll();
            if (!replies[i].isEmpty()) ++count;
        }
        return count;
    };
    elapsed.restart();
    while (answered() < 2 && elapsed.elapsed() < kProgramTimeoutMs) {
    }
    int busy = 0;
    for (const QByteArray& reply : replies)
        if (reply.startsWith("HTTP/1.1 503 Service Unavailable\r\n")) ++busy;
    EXPECT_EQ(busy, 2);

    constexpr int kGone = 300;
    for (int i = 0; i < kGone; ++i) {
        QTcpSocket gone;
        gone.connectToHost(QHostAddress::LocalHost, port);
        if (!gone.waitForConnected(kProgramTimeoutMs)) continue;
        gone.write("GET /?lca&token=" + token + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
        gone.waitForBytesWritten(kProgramTimeoutMs);
        gone.disconnectFromHost();
    }
    // Still inside the same wait.
    EXPECT_EQ(answered(), 2);
    ASSERT_FALSE(QFile::exists(home + "/bin/gave-up"));
    ASSERT_TRUE(hold.remove());

    elapsed.restart();
    while (answered() < int(kept.size()) && elapsed.elapsed() < kProgramTimeoutMs) {
    }
    for (std::size_t i = 0; i < replies.size(); ++i)
        EXPECT_TRUE(replies[i].startsWith("HTTP/1.1 200 OK\r\n") ||
                    replies[i].startsWith("HTTP/1.1 503 Service Unavailable\r\n"))
            << i << ": " << replies[i].left(200).toStdString();
    // One more after them: once it is answered, every command before it has had its turn.
    EXPECT_TRUE(exchange(command, own).startsWith("HTTP/1.1 200 OK\r\n"));
    const QString log = logs();
    // The start's own reading, the four kept and the last one.
    EXPECT_EQ(log.count("Enter Func: mirror_last_copied_log"), 6) << log.toStdString();
    EXPECT_FALSE(log.contains("WEB (127.0.0.1): ?lca")) << log.toStdString();
    static const QRegularExpression dropped(
        "Web server dropped (\\d+) requests whose clients had closed before their turn");
    const int droppedCount = dropped.match(log).captured(1).toInt();
    EXPECT_GT(droppedCount, 0) << log.toStdString();
    EXPECT_LE(droppedCount, kGone);
}

// While the starting program waits for its database, requests that cannot run a command are
// answered at once and hold no place: 18 connections from three addresses without the right to
// commands, naming a command without the token, leave the page answered to every workstation;
// another site's page firing the command from the operator's own browser leaves the operator's
// click kept, not 503. A client that shuts down its sending side after its request ("nc -N")
// gets its reply, for the page and for a command on HTTP/1.0 and 1.1, during the wait and after
// it, and never an interim reply.
TEST_F(WebProgram, RequestsThatCannotRunWaitForNoJobAndHalfClosedClientsAreAnswered) {
    const QString home = holdTheDatabase();
    const QHostAddress own("127.0.0.3");
    const QByteArray token = startHeld(home, own);
    ASSERT_FALSE(token.isEmpty()) << program.standardError().toStdString() << logs().toStdString();
    const QByteArray host = "Host: localhost:" + QByteArray::number(port) + "\r\n";
    const QByteArray command = "GET /?lca&token=" + token + " HTTP/1.1\r\n" + host + "\r\n";
    const QByteArray command10 = "GET /?lca&token=" + token + " HTTP/1.0\r\n" + host + "\r\n";
    const QByteArray page = "GET / HTTP/1.1\r\n" + host + "\r\n";

    // Six at a time from one address, as a browser opens them, while a workstation asks for the
    // page.
    const auto refusedAtOnce = [&](const QByteArray& request, const QHostAddress& from,
                                   const QHostAddress& workstation) {
        std::vector<std::unique_ptr<QTcpSocket>> batch;
        for (int i = 0; i < 6; ++i) batch.push_back(sent(request, from));
        EXPECT_TRUE(fetch("/", workstation).startsWith("HTTP/1.1 200 OK\r\n"))
            << workstation.toString().toStdString();
        for (const auto& socket : batch) {
            const QByteArray reply = replyOn(*socket);
            EXPECT_TRUE(reply.startsWith("HTTP/1.1 403 Forbidden\r\n"))
                << from.toString().toStdString() << ": " << reply.toStdString();
        }
    };
    for (quint32 address = 0; address < 3; ++address)
        refusedAtOnce("GET /?lca HTTP/1.1\r\n" + host + "\r\n", QHostAddress(0x7F00000Bu + address),
                      QHostAddress(0x7F000014u + address));
    for (int i = 0; i < 2; ++i)
        refusedAtOnce("GET /?lca HTTP/1.1\r\n" + host + "Sec-Fetch-Site: cross-site\r\n\r\n",
                      QHostAddress::LocalHost, QHostAddress("127.0.0.20"));

    // Kept for the job's end: the operator's click and two half-closed commands; a half-closed
    // page is answered at once. Nothing has run.
    const auto click = sent(command, QHostAddress::LocalHost);
    const std::unique_ptr<QTcpSocket> halfClosed[] = {sent(command, own, true),
                                                      sent(command10, own, true)};
    EXPECT_TRUE(replyOn(*sent(page, own, true)).startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(click->state() == QAbstractSocket::ConnectedState && click->bytesAvailable() == 0);
    EXPECT_EQ(logs().count("Enter Func: mirror_last_copied_log"), 0);
    ASSERT_FALSE(QFile::exists(home + "/bin/gave-up"));
    ASSERT_TRUE(QFile::remove(home + "/bin/hold"));

    EXPECT_TRUE(replyOn(*click).startsWith("HTTP/1.1 200 OK\r\n"));
    // The half-closed clients' answers, their heads sent while the commands waited: one status
    // line, no interim reply, then the page.
    for (const auto& socket : halfClosed) {
        const QByteArray answer = replyOn(*socket);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.left(300).toStdString();
        EXPECT_EQ(answer.count("HTTP/1."), 1) << answer.left(300).toStdString();
        EXPECT_TRUE(answer.contains("</html>")) << answer.left(300).toStdString();
    }
    // Once nothing runs: answered at once.
    EXPECT_TRUE(replyOn(*sent(page, own, true)).startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(replyOn(*sent(command, own, true)).startsWith("HTTP/1.1 200 OK\r\n"));
    const QString log = logs();
    // The start's own reading, the click, the half-closed commands kept and the last one.
    EXPECT_EQ(log.count("Enter Func: mirror_last_copied_log"), 5) << log.toStdString();
    EXPECT_FALSE(log.contains(QString::fromLatin1(token))) << log.toStdString();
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
// 4,000-character paths and step-down orders that name no incarnation (refused) while this host
// is the primary, then orders after it has stepped down. Each request is handled (each zip
// request's reply arrives), and the logs grow by less than 1 MB each time.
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

    constexpr int kSwitches = 4000;
    constexpr int kBatch = 10;
    for (int i = 0; i < kSwitches / 4; i += kBatch) {
        for (int j = 0; j < kBatch; ++j) ASSERT_TRUE(partner.send("SWITCH"));
        ASSERT_TRUE(partner.zipRequest("/refused-switch")) << i;
    }
    const qint64 afterRefusals = logBytes();
    EXPECT_LT(afterRefusals - afterZipRequests, 1024 * 1024);
    EXPECT_TRUE(logs().contains("refused: it names no incarnation it ends (\"SWITCH\")"));
    EXPECT_EQ(logs().count("ROLE SWITCH is ready\n"), 0);

    // This host's database names no incarnation here (no Oracle home): the order is obeyed.
    const QByteArray order = "SWITCH;1000;1000";
    ASSERT_TRUE(partner.send(order));
    for (int i = 0; i < kSwitches; i += kBatch) {
        for (int j = 0; j < kBatch; ++j) ASSERT_TRUE(partner.send(order));
        ASSERT_TRUE(partner.zipRequest("/after-switch")) << i;
    }
    const QString log = logs();
    EXPECT_EQ(log.count("ROLE SWITCH is ready\n"), 2);  // the function log and the detail log
    EXPECT_TRUE(log.contains("SWITCH ignored: ROLE is MIRROR")) << log.toStdString();
    EXPECT_LT(logBytes() - afterRefusals, 1024 * 1024);
}

}  // namespace
