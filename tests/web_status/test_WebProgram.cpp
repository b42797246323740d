// The staged Duplanexis started headless, as the service starts it, answering a browser on
// WEB_PORT: the page, a picture named in other case, a command from this host and the same
// command and the page from another address; the page's space check mailing its alert.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include "startup_config/SqliteDb.h"
#include "tests/statement_services/LoopbackSmtpServer.h"
#include "tests/support/TestProgramFolder.h"

namespace {

// Generous: a sanitizer build starts slowly on a busy machine.
constexpr int kProgramTimeoutMs = 120000;
constexpr int kPollMs = 50;

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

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
                 {"SOCKET_PORT", "0"}}) {
            db.exec("delete from CONFIG where VAR = ?", {QString(key)});
            db.exec("insert into CONFIG (VAR, VAL) values (?, ?)", {QString(key), value});
        }
        QFile picture(folder.path() + "/web/b_green.jpg");
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write(kPicture);
    }

    void TearDown() override {
        if (program.state() == QProcess::NotRunning) return;
        program.terminate();
        if (!program.waitForFinished(kProgramTimeoutMs)) {
            program.kill();
            program.waitForFinished();
        }
    }

    void start() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("DUPLANEXIS_PEER_ROOT", folder.peerRoot());
        program.setProcessEnvironment(environment);
        program.setStandardInputFile(QProcess::nullDevice());
        program.setStandardOutputFile(folder.peerRoot() + "/stdout.txt");
        program.setStandardErrorFile(folder.peerRoot() + "/stderr.txt");
        program.start(folder.path() + "/Duplanexis", {"host1_ORCL.mdb"});
        ASSERT_TRUE(program.waitForStarted(kProgramTimeoutMs));
    }

    // One exchange: the reply up to the server's close; empty when nobody answered.
    QByteArray fetch(const QByteArray& target, const QHostAddress& from = QHostAddress()) {
        QTcpSocket socket;
        if (!from.isNull()) {
            EXPECT_TRUE(socket.bind(from));
        }
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(kProgramTimeoutMs)) return {};
        socket.write("GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
        QByteArray reply;
        while (socket.state() == QAbstractSocket::ConnectedState &&
               socket.waitForReadyRead(kProgramTimeoutMs))
            reply += socket.readAll();
        return reply + socket.readAll();
    }

    // Waits until the program listens on its web port.
    bool waitForListening() {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < kProgramTimeoutMs) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(kPollMs * 20)) return true;
            if (program.waitForFinished(kPollMs)) return false;
        }
        return false;
    }

    QString logs() const {
        QString text;
        QDirIterator files(folder.path() + "/LOG", QDir::Files);
        while (files.hasNext()) text += TestProgramFolder::readFile(files.next());
        return text;
    }

    static QByteArray headerOf(const QByteArray& reply) {
        return reply.left(reply.indexOf("\r\n\r\n") + 4);
    }

    const QByteArray kPicture = QByteArray("\xff\xd8\xff\xe0picture\0\r\n", 14);
    TestProgramFolder folder;
    const quint16 port = freePort();
    QProcess program;
};

TEST_F(WebProgram, HeadlessProgramServesPagePictureAndCommands) {
    start();
    ASSERT_TRUE(waitForListening())
        << TestProgramFolder::readFile(folder.peerRoot() + "/stderr.txt").toStdString();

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
    EXPECT_FALSE(logs().contains("ClearLastError:"));

    EXPECT_TRUE(fetch("/?clear_err").startsWith("HTTP/1.1 200 OK\r\n"));
    const QString log = logs();
    EXPECT_TRUE(log.contains("WEB (127.0.0.2): ?clear_err")) << log.toStdString();
    EXPECT_TRUE(log.contains("WEB (127.0.0.1): ?home"));
    EXPECT_TRUE(log.contains("ClearLastError:Duplanexis started at")) << log.toStdString();
}

// The page's space check runs with its alert mail: a disk of this host below its threshold is
// mailed through the mail server when the page is built.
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
    const QByteArray page = listening ? fetch("/") : QByteArray();
    pageDone = true;
    // A last connection ends the session that waits for one.
    QTcpSocket last;
    last.connectToHost(QHostAddress::LocalHost, server.port());
    if (last.waitForConnected(kProgramTimeoutMs)) {
        last.write("QUIT\r\n");
        last.waitForBytesWritten(kProgramTimeoutMs);
    }
    mailServer.join();
    ASSERT_TRUE(listening)
        << TestProgramFolder::readFile(folder.peerRoot() + "/stderr.txt").toStdString();
    EXPECT_TRUE(page.contains("Primary: /")) << page.toStdString();
    EXPECT_TRUE(server.data.contains("Free diskspace on / critical")) << server.data.toStdString();
    EXPECT_TRUE(logs().contains("Free diskspace on / <= 1000000000 MB !!!!!"));
}

}  // namespace
