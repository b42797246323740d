#include <gtest/gtest.h>

#include <QFile>

#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/modLOG.h"
#include "statement_services/modSMTP.h"
#include "tests/statement_services/LoopbackSmtpServer.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestProgramFolder.h"

namespace {

class MailTest : public ::testing::Test {
  protected:
    MailTest() {
        g::Config.SMTP_ENABLED = "true";
        g::Config.SMTP_SENDER_NAME = "Duplanexis";
        g::Config.SMTP_SENDER_MAIL = "dx@example.com";
        g::Config.SMTP_RECIPIENT_MAIL = "dba@example.com";
        g::Config.ROLE = "PRIMARY";
        g::Config.LOCAL_HOST_NAME = "host1";
        g::Config.LOCAL_SID = "ORCL";
        modSMTP::setTimeouts(5000, 10000);
    }
    ~MailTest() override {
        modSMTP::setTimeouts(modSMTP::kConnectTimeoutMs, modSMTP::kTransferTimeoutMs);
    }

    void useServer(const LoopbackSmtpServer& server) {
        g::Config.SMTP_SERVER = "127.0.0.1:" + QString::number(server.port());
    }

    // The messages of the function log, oldest first, each without its time stamp.
    QStringList functionLogEntries() const {
        const QString text = TestProgramFolder::readFile(modLOG::functionLogPath());
        QStringList entries;
        for (const QString& block : text.split(QString(73, '-') + "\n", Qt::SkipEmptyParts))
            entries << block.section('\n', 1).chopped(1);
        return entries;
    }

    // The header lines and the body of the received mail (the body without the line end that
    // the SMTP framing adds before the closing ".").
    static QList<QByteArray> headerLines(const QByteArray& data) {
        return data.left(data.indexOf("\r\n\r\n")).split('\n');
    }
    static QByteArray bodyOf(const QByteArray& data) {
        QByteArray body = data.mid(data.indexOf("\r\n\r\n") + 4);
        if (body.endsWith("\r\n")) body.chop(2);
        return body;
    }
    static bool hasHeader(const QByteArray& data, const QByteArray& line) {
        return headerLines(data).contains(line + "\r");
    }

    TestProgramFolder folder;
    FakeClock clock;
};

// "true" in any letter case sends the mail, and so does a text that is neither (raised as a
// configuration error): only "false" switches mail off.
TEST_F(MailTest, SentInTheProgramsForm) {
    for (const QString enabled : {"true", "TRUE", ""}) {
        SCOPED_TRACE(enabled.toStdString());
        g::Config.SMTP_ENABLED = enabled;
        LoopbackSmtpServer server;
        useServer(server);
        server.start();
        modSMTP::SendMail("Stopped", "Duplanexis stopped.\nBye");
        server.finish();

        EXPECT_EQ(server.commands.value(0), "EHLO host1");
        EXPECT_TRUE(server.commands.contains("MAIL FROM:<dx@example.com>"));
        EXPECT_TRUE(server.commands.contains("RCPT TO:<dba@example.com>"));
        EXPECT_TRUE(hasHeader(server.data, "From: \"Duplanexis [PRIMARY]\" <dx@example.com>"));
        EXPECT_TRUE(hasHeader(server.data, "To: dba@example.com"));
        EXPECT_TRUE(hasHeader(server.data, "Subject: PRIMARY host1 Stopped"));
        EXPECT_EQ(bodyOf(server.data), "Duplanexis stopped.\r\nBye");
        EXPECT_TRUE(functionLogEntries().contains("send mail PRIMARY host1 Stopped"));
        EXPECT_EQ(functionLogEntries().filter("Configuration error: SMTP_ENABLED").size(),
                  enabled.isEmpty() ? 1 : 0);
        QFile::remove(modLOG::functionLogPath());
    }
}

TEST_F(MailTest, BodiesGoOutUnchanged) {
    for (const QString body : {" ", ""}) {
        LoopbackSmtpServer server;
        useServer(server);
        server.start();
        modSMTP::SendMail("structure changed", body);
        server.finish();
        EXPECT_EQ(bodyOf(server.data), body.toUtf8());
    }
}

TEST_F(MailTest, SeveralRecipientsAndWordsBeyondAscii) {
    g::Config.SMTP_RECIPIENT_MAIL = "a@example.com; b@example.com";
    g::Config.ROLE = "MIRROR";
    LoopbackSmtpServer server;
    useServer(server);
    server.start();
    modSMTP::SendMail(QString::fromUtf8("Störung"), "x");
    server.finish();

    EXPECT_TRUE(server.commands.contains("RCPT TO:<a@example.com>"));
    EXPECT_TRUE(server.commands.contains("RCPT TO:<b@example.com>"));
    EXPECT_TRUE(hasHeader(server.data, "From: \"Duplanexis [MIRROR]\" <dx@example.com>"));
    EXPECT_TRUE(hasHeader(
        server.data, "Subject: =?UTF-8?B?" +
                         QString::fromUtf8("MIRROR host1 Störung").toUtf8().toBase64() + "?="));
}

// Outside text (alert-log lines, host names) reaches the subject: a line break in it must not
// start a header of its own.
TEST_F(MailTest, LineBreaksCannotAddHeaders) {
    LoopbackSmtpServer server;
    useServer(server);
    server.start();
    modSMTP::SendMail("ORA-00600\r\nBcc: everyone@example.com", "x");
    server.finish();

    for (const QByteArray& line : headerLines(server.data))
        EXPECT_FALSE(line.startsWith("Bcc:")) << line.constData();
    EXPECT_TRUE(
        hasHeader(server.data, "Subject: PRIMARY host1 ORA-00600Bcc: everyone@example.com"));
    EXPECT_EQ(server.commands.count("RCPT TO:<dba@example.com>"), 1);
}

TEST_F(MailTest, ServerNotReachable) {
    quint16 closedPort = 0;
    {
        LoopbackSmtpServer gone;  // a port just freed: nothing listens there any more
        closedPort = gone.port();
    }
    g::Config.SMTP_SERVER = "127.0.0.1:" + QString::number(closedPort);
    modSMTP::SendMail("Started !", "x");

    const QStringList entries = functionLogEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].startsWith("Error connecting mailserver\n")) << entries[0].toStdString();
    EXPECT_GT(entries[0].size(), QString("Error connecting mailserver\n").size());
}

TEST_F(MailTest, RecipientRefused) {
    LoopbackSmtpServer server("550 no such user");
    useServer(server);
    server.start();
    modSMTP::SendMail("Started !", "x");
    server.finish();

    EXPECT_TRUE(server.data.isEmpty());
    const QStringList entries = functionLogEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].startsWith("Error sending mail\n")) << entries[0].toStdString();
    EXPECT_TRUE(entries[0].contains("550"));
}

// "false" in any letter case switches mail off.
TEST_F(MailTest, SwitchedOffSendsAndLogsNothing) {
    for (const char* off : {"false", "False", " FALSE "}) {
        SCOPED_TRACE(off);
        g::Config.SMTP_ENABLED = off;
        g::DetailLog = true;
        LoopbackSmtpServer server;
        useServer(server);
        modSMTP::SendMail("Started !", "x");

        EXPECT_FALSE(server.connectionPending());
        EXPECT_FALSE(QFile::exists(modLOG::functionLogPath()));
        EXPECT_FALSE(QFile::exists(modLOG::detailLogPath()));
        EXPECT_FALSE(QFile::exists(modLOG::errorLogPath()));
        EXPECT_TRUE(mainState().Text1.text().isEmpty());
    }
}

}  // namespace
