// The staged Duplanexis started headless as the primary, as the service starts it, fed by a fake
// partner on the peer link: what the partner (or a browser) sends is logged as data, one entry
// per message, and messages the link does not know cannot fill the logs by changing their names;
// and, on the simulated primary database, its zip service answering later than the mirror waits
// and its check of a flood of step-down orders.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>

#include "startup_config/SqliteDb.h"
#include "startup_config/modCRYPT.h"
#include "tests/support/FakePartner.h"
#include "tests/support/HeadlessProgram.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/PortHolder.h"
#include "tests/support/SimPair.h"
#include "tests/support/TestProgramFolder.h"
#include "tests/support/WaitUntil.h"

namespace {

constexpr int kProgramTimeoutMs = HeadlessProgram::kTimeoutMs;

class PeerLinkProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(partner.address().isNull()) << "the zip-reply port is taken on every address";
        partner.setProgramPort(peerPort);
        SqliteDb db;
        db.open(folder.addConfigDatabase("host1_ORCL.mdb"));
        for (const auto& [key, value] : std::initializer_list<std::pair<const char*, QString>>{
                 {"ROLE", "PRIMARY"},
                 {"LOCAL_SID", "ORCL"},
                 {"LOCAL_HOST_NAME", "host1"},
                 {"LOCAL_IP", "10.0.0.1"},
                 {"REMOTE_IP", partner.address().toString()},
                 {"SMTP_ENABLED", "false"},
                 {"WEB_PORT", QString::number(webPort)},
                 {"SOCKET_PORT", QString::number(peerPort)}}) {
            db.exec("delete from CONFIG where VAR = ?", {QString(key)});
            db.exec("insert into CONFIG (VAR, VAL) values (?, ?)", {QString(key), value});
        }
    }

    void start() {
        ASSERT_TRUE(program.start("host1_ORCL.mdb"));
        for (const quint16 port : {webPort, peerPort})
            ASSERT_TRUE(program.waitForListening(port)) << program.standardError().toStdString();
    }

    // A zip request whose reply has come: the messages before it have been handled.
    bool handled() { return partner.zipRequest("/nothing"); }

    // One request to the web port, answered or not.
    void request(const QByteArray& requestLine) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, webPort);
        if (!socket.waitForConnected(kProgramTimeoutMs)) return;
        socket.write(requestLine + "\r\nHost: localhost:" + QByteArray::number(webPort) +
                     "\r\n\r\n");
        while (socket.state() == QAbstractSocket::ConnectedState &&
               socket.waitForReadyRead(kProgramTimeoutMs))
            socket.readAll();
    }

    FakePartner partner;
    const quint16 webPort = loopbackports::freePort();
    const quint16 peerPort = loopbackports::freePort();
    TestProgramFolder folder;
    HeadlessProgram program{folder};
};

// Line ends and terminal controls in what the partner sends, in each kind of message, and in a
// request path: each message stays one entry, its text escaped, and none of the forged entries
// ("15 Dec 2026 06:20:0N / ...") stands as a line of its own in any log. The forged "SWITCH"
// does not demote the primary.
TEST_F(PeerLinkProgram, TextFromOutsideCannotForgeLogEntries) {
    const struct {
        QByteArray message;  // to the peer link, or a request line to the web port
        bool web;
        const char* logged;  // the entry the message makes, as the log shows it, if written
    } cases[] = {
        {"NOTE;x\r\n15 Dec 2026 06:20:00 / ROLE SWITCH is ready", false,
         "SOCKET_EVENT DataArrival: NOTE;x\\r\\n15 Dec 2026 06:20:00 / ROLE SWITCH is ready"},
        // Not a message of the link either: counted with the one before, as its kind's repeat.
        {"SWITCH\r\n15 Dec 2026 06:20:01 / ROLE SWITCH is ready", false, nullptr},
        {"ACT;MOUNTED;1\n15 Dec 2026 06:20:02 / x\x1b[2J;2;3", false,
         "SOCKET_EVENT DataArrival: ACT;MOUNTED;1\\n15 Dec 2026 06:20:02 / x\\x1b[2J;2;3"},
        {"ZIP;/a\r15 Dec 2026 06:20:03 / x;127.0.0.2", false,
         "SOCKET_EVENT DataArrival: ZIP;/a\\r15 Dec 2026 06:20:03 / x;127.0.0.2"},
        {"ZIP;/a\r15 Dec 2026 06:20:03 / x;127.0.0.2", false, "ZIP: /a\\r15 Dec 2026 06:20:03 / x"},
        {"GET /?a\n15 Dec 2026 06:20:04 / x HTTP/1.1", true,
         "WEB (127.0.0.1): ?a\\n15 Dec 2026 06:20:04 / x"},
    };
    start();
    for (const auto& c : cases) {
        if (c.web) {
            request(c.message);
        } else {
            ASSERT_TRUE(partner.send(c.message));
        }
    }
    // The status page shows the forged status report's fields (and reads its sequences).
    request("GET / HTTP/1.1");
    ASSERT_TRUE(handled());

    const QStringList lines = program.logLines();
    EXPECT_TRUE(lines.filter(QRegularExpression("^15 Dec 2026 06:20:0\\d / ")).isEmpty())
        << lines.join('\n').toStdString();
    for (const auto& c : cases) {
        if (c.logged) {
            EXPECT_TRUE(lines.contains(QString::fromLatin1(c.logged))) << c.logged;
        }
    }
    EXPECT_FALSE(lines.contains("ROLE SWITCH is ready"));
    EXPECT_TRUE(program.running());
    SqliteDb db;
    db.open(folder.path() + "/CONFIG/host1_ORCL.mdb");
    SqliteStatement role(db, "select VAL from CONFIG where VAR = 'ROLE'");
    ASSERT_TRUE(role.step());
    EXPECT_EQ(role.value(0).toString(), "PRIMARY");
}

// The partner sends messages the link does not know, each of another name and a few kilobytes
// long: they share one kind, so the function log takes one of them per minute, not one per name.
TEST_F(PeerLinkProgram, UnknownMessagesOfEveryNameShareOneEntryAMinute) {
    start();
    ASSERT_TRUE(handled());
    const qint64 before = program.logBytes();
    constexpr int kMessages = 300;
    constexpr int kBatch = 10;
    for (int i = 0; i < kMessages; i += kBatch) {
        for (int j = i; j < i + kBatch; ++j)
            ASSERT_TRUE(
                partner.send("K" + QByteArray::number(j * 7919, 36) + ";" + QByteArray(3000, 'u')));
        ASSERT_TRUE(handled()) << i;
    }
    // The function log's entries: a stamp line ("<date> HH:mm:ss"), then the text. Each entry of
    // the kind stands in a minute of its own, by the log's own stamps.
    const QStringList lines = program.logs("_ORCL-host1.log").split('\n');
    QStringList minutes;
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (lines[i].startsWith("SOCKET_EVENT DataArrival: K")) minutes << lines[i - 1].chopped(3);
    ASSERT_GE(minutes.size(), 1);
    EXPECT_EQ(minutes.size(), QSet<QString>(minutes.begin(), minutes.end()).size())
        << minutes.join(", ").toStdString();
    // What the run wrote grows with those entries, not with the messages sent.
    EXPECT_LT(program.logBytes() - before, (minutes.size() + 1) * 32 * 1024);
}

// The partner takes every reading place of the link with messages it never ends, then floods it
// with status reports and "SWITCH" among them: the flood waits in the port's backlog until the
// held connections end at the program's time-out, and the "SWITCH" steps the primary down (its
// role stored MIRROR), the logs growing by a few entries.
TEST_F(PeerLinkProgram, SwitchInAFloodStepsThePrimaryDown) {
    constexpr int kReadingPlaces = 16;
    start();
    ASSERT_TRUE(handled());
    const qint64 before = program.logBytes();
    ASSERT_TRUE(partner.holdConnections(kReadingPlaces));
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(partner.send("ACT;MOUNTED;" + QByteArray::number(i) + ";0;0"));
    // Its database names no incarnation here (no Oracle home): the order is obeyed.
    ASSERT_TRUE(partner.send("SWITCH;1000;1000"));
    ASSERT_TRUE(handled());

    EXPECT_TRUE(program.logLines().contains("ROLE SWITCH is ready"));
    SqliteDb db;
    db.open(folder.path() + "/CONFIG/host1_ORCL.mdb");
    SqliteStatement role(db, "select VAL from CONFIG where VAR = 'ROLE'");
    ASSERT_TRUE(role.step());
    EXPECT_EQ(role.value(0).toString(), "MIRROR");
    EXPECT_TRUE(program.running());
    EXPECT_LT(program.logBytes() - before, 32 * 1024);
}

// The program started while other sockets hold its web and peer-link ports, as another program
// or an outgoing connection of the host may hold a port: a listening socket, or a connection that
// this host then closes first, which the system keeps for a minute after it ended (TIME_WAIT).
// Each port raises its alarm once, and once freed both are listened on at the next try without
// a restart; a kept connection is ended for it, which is said.
TEST_F(PeerLinkProgram, PortsHeldAtTheStartAreListenedOnOnceFreed) {
    using Kind = PortHolder::Kind;
    const struct {
        const char* name;
        Kind kind;
        const char* said;  // the end of the line that says the port is listened on again
    } holders[] = {
        {"listening socket", Kind::Listener, ""},
        // Last: it needs the right to end connections.
        {"connection closed here", Kind::ClosedHere,
         ", after ending 1 connection closed there that the system still kept (TIME_WAIT)"},
    };
    for (const auto& h : holders) {
        if (*h.said && geteuid() != 0)
            GTEST_SKIP() << "needs root (CAP_NET_ADMIN): to end the connections the system keeps";
        SCOPED_TRACE(h.name);
        // Ports of its own for each holder: nothing of the last one's connections is on them.
        const struct {
            quint16 port;
            const char* setting;
        } ports[] = {{loopbackports::freePort(), "WEB_PORT"},
                     {loopbackports::freePort(), "SOCKET_PORT"}};
        std::vector<std::unique_ptr<PortHolder>> held;
        SqliteDb db;
        db.open(folder.path() + "/CONFIG/host1_ORCL.mdb");
        for (const auto& p : ports) {
            held.push_back(std::make_unique<PortHolder>(h.kind, p.port));
            ASSERT_TRUE(held.back()->holding()) << p.setting;
            db.exec("update CONFIG set VAL = ? where VAR = ?",
                    {QString::number(p.port), QString(p.setting)});
        }
        partner.setProgramPort(ports[1].port);
        HeadlessProgram run{folder};
        const auto lines = [&run](const QString& setting, quint16 port, const QString& what) {
            return run.logLines().filter(setting + " " + QString::number(port) + what);
        };
        ASSERT_TRUE(run.start("host1_ORCL.mdb"));
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const auto& p : ports)
                    if (lines(p.setting, p.port, " cannot be listened on").isEmpty()) return false;
                return true;
            },
            kProgramTimeoutMs))
            << run.logs().toStdString();
        for (const auto& holder : held) ASSERT_TRUE(holder->giveUp());
        for (const auto& p : ports) {
            SCOPED_TRACE(p.setting);
            ASSERT_TRUE(run.waitForListening(p.port)) << run.standardError().toStdString();
            ASSERT_TRUE(
                waitUntil([&] { return !lines(p.setting, p.port, " listened on again").isEmpty(); },
                          kProgramTimeoutMs));
            // Said once, in the function log.
            const QStringList said =
                run.logs("_ORCL-host1.log")
                    .split('\n')
                    .filter(QString(p.setting) + " " + QString::number(p.port) + " listened on");
            EXPECT_EQ(said, QStringList{QString(p.setting) + " " + QString::number(p.port) +
                                        " listened on again" + h.said})
                << said.join('\n').toStdString();
            const QStringList alarms = run.logLines().filter(
                "10048:!!! " + QString(p.setting) + " " + QString::number(p.port) + " cannot");
            ASSERT_EQ(alarms.size(), 1) << run.logs().toStdString();
            EXPECT_TRUE(alarms[0].contains("net.ipv4.ip_local_reserved_ports="))
                << alarms[0].toStdString();
        }
        EXPECT_TRUE(handled());
        EXPECT_TRUE(run.running());
    }
}

// The primary whose sqlplus cannot be started, or ends at once without an answer, while the
// partner floods it with orders that name no incarnation, as an earlier version's mirror sends
// them: over a span of the flood it starts no more sqlplus and writes no more log lines than over
// a quiet span of the same length before it, give or take the one read of the partner's database
// that the refusals ask for and its lines. The flood's orders are all read and handled.
TEST_F(PeerLinkProgram, FloodOfRefusedOrdersCostsWhatAQuietSpanCosts) {
    constexpr qint64 kSpanMs = 15000;
    const QString home = folder.peerRoot() + "/../failing-home";
    const QString starts = home + "/starts";
    ASSERT_TRUE(QDir().mkpath(home + "/bin"));
    const struct {
        const char* name;
        bool sqlplusStarts;  // it starts and ends at once, else it is missing
    } rows[] = {{"sqlplus missing", false}, {"sqlplus ends at once", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(home + "/bin/sqlplus");
        if (row.sqlplusStarts) {
            QFile script(home + "/bin/sqlplus");
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(("#!/bin/sh\necho start >> '" + starts + "'\nexit 1\n").toLocal8Bit());
            script.close();
            ASSERT_TRUE(
                script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        {
            SqliteDb db;
            db.open(folder.path() + "/CONFIG/host1_ORCL.mdb");
            db.exec("delete from CONFIG where VAR = 'ORA_HOME'");
            db.exec("insert into CONFIG (VAR, VAL) values ('ORA_HOME', ?)", {home});
        }
        HeadlessProgram run{folder};
        ASSERT_TRUE(run.start("host1_ORCL.mdb"));
        ASSERT_TRUE(run.waitForListening(peerPort)) << run.standardError().toStdString();
        ASSERT_TRUE(handled());
        const auto startsMade = [&] { return TestProgramFolder::readLines(starts).size(); };
        const auto errorLines = [&] { return run.logs("_E-R-R-O-R.log").count('\n'); };
        // What a span costs while `during` runs again and again (until it fails).
        const auto spanCost = [&](const std::function<bool()>& during) {
            const qsizetype startsBefore = startsMade();
            const qsizetype errorsBefore = errorLines();
            const qsizetype linesBefore = run.logLines().size();
            QElapsedTimer span;
            span.start();
            bool stepped = true;
            while (stepped && span.elapsed() < kSpanMs) stepped = during();
            EXPECT_TRUE(stepped);
            // The messages before it have been handled.
            EXPECT_TRUE(handled());
            return std::tuple(startsMade() - startsBefore, errorLines() - errorsBefore,
                              run.logLines().size() - linesBefore);
        };
        const auto [quietStarts, quietErrors, quietLines] =
            spanCost([] { return !waitUntil([] { return false; }, 100); });
        int sent = 0;
        const auto [floodStarts, floodErrors, floodLines] = spanCost([&] {
            QList<QByteArray> orders;
            for (int i = 0; i < 15; ++i, ++sent)
                orders << (sent % 2 == 0 ? QByteArray("SWITCH")
                                         : "SWITCH;" + QByteArray::number(sent));
            return partner.sendRead(orders);
        });

        const QString log = run.logs();
        EXPECT_TRUE(
            log.contains(row.sqlplusStarts ? "File not found: " : "sqlplus could not be started"))
            << log.toStdString();
        EXPECT_TRUE(log.contains("refused: it names no incarnation it ends"));
        EXPECT_GT(sent, 100);
        EXPECT_LE(floodStarts, quietStarts + 2);
        EXPECT_LE(floodErrors, quietErrors + 4);
        EXPECT_LE(floodLines, quietLines + 20);
        EXPECT_TRUE(run.running());
    }
}

// The program as the primary of the simulated pair, whose database answers every logon late:
// the zip service cannot zip an archive within the 10 s the mirror waits for its answer. The
// mirror has copied the archive the plain way by then and fetches no zip, so none may be left
// beside the archive.
class ZipServiceProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(partner.address().isNull()) << "the zip-reply port is taken on every address";
        partner.setProgramPort(peerPort);
        pair.actAsPrimaryHost();
        SqliteDb db;
        db.open(pair.folder.addConfigDatabase("prim_ORCL.mdb"));
        for (const auto& [key, value] : std::initializer_list<std::pair<const char*, QString>>{
                 {"ROLE", "PRIMARY"},
                 {"LOCAL_SID", "ORCL"},
                 {"REMOTE_SID", "ORCL"},
                 {"LOCAL_HOST_NAME", "prim"},
                 {"LOCAL_IP", SimPair::kPrimaryIp},
                 {"REMOTE_IP", partner.address().toString()},
                 {"LOCAL_TNS", "PRIM_TNS"},
                 {"REMOTE_TNS", "STBY_TNS"},
                 {"SYS_USER", "sys"},
                 {"SYS_PASS", modCRYPT::CRYPT(SimPair::kSysPassword)},
                 {"ORA_HOME", DUPLANEXIS_SIM_ORACLE_HOME},
                 // No cluster address: nothing is added to this machine's interfaces.
                 {"PUBLIC_IP", ""},
                 {"SMTP_ENABLED", "false"},
                 {"WEB_PORT", QString::number(webPort)},
                 {"SOCKET_PORT", QString::number(peerPort)}}) {
            db.exec("delete from CONFIG where VAR = ?", {QString(key)});
            db.exec("insert into CONFIG (VAR, VAL) values (?, ?)", {QString(key), value});
        }
    }

    SimPair pair;
    FakePartner partner;
    const quint16 webPort = loopbackports::freePort();
    const quint16 peerPort = loopbackports::freePort();
    HeadlessProgram program{pair.folder};
};

TEST_F(ZipServiceProgram, ZipAnsweredTooLateIsNotLeftBesideTheArchive) {
    ASSERT_TRUE(program.start("prim_ORCL.mdb"));
    ASSERT_TRUE(program.waitForListening(peerPort)) << program.standardError().toStdString();
    const QByteArray archive = "/u01/arch/ORCL/1_9_600000001.dbf";
    const QString zip = pair.hostPath(SimPair::kPrimaryIp, archive + ".zip");
    ASSERT_FALSE(pair.simctl({"fault", "PRIM", "hang", "11"}).startsWith("FAILED"));

    ASSERT_TRUE(partner.zipRequest(archive)) << program.standardError().toStdString();
    EXPECT_EQ(partner.lastReply(), "ZIP;NOK;" + archive);
    EXPECT_FALSE(QFile::exists(zip));
    EXPECT_TRUE(QFile::exists(pair.hostPath(SimPair::kPrimaryIp, archive)));
    EXPECT_TRUE(program.logs().contains("ZIP: too late")) << program.logs().toStdString();
}

}  // namespace

namespace {

// The same primary, its sqlplus wrapped: each read this host makes of its own database's
// incarnation is counted, and the first waits at a gate the test opens.
class OrderFloodProgram : public ZipServiceProgram {
  protected:
    void SetUp() override {
        ZipServiceProgram::SetUp();
        const QString home = pair.folder.peerRoot() + "/../counting-home";
        ASSERT_TRUE(QDir().mkpath(home + "/bin"));
        reads = home + "/reads";
        gate = home + "/gate";
        ASSERT_EQ(::mkfifo(gate.toLocal8Bit().constData(), 0600), 0);
        // The partner's database is asked through REMOTE_TNS (STBY_TNS): not counted.
        const QString wrapper =
            "#!/bin/sh\n"
            "for a in \"$@\"; do case \"$a\" in @*) script=\"${a#@}\";; esac; done\n"
            "if grep -q STARTUP_TIME \"$script\" && ! grep -q STBY_TNS \"$script\"; then\n"
            "  echo read >> '" +
            reads +
            "'\n"
            "  if [ -p '" +
            gate + "' ]; then cat '" + gate + "' >/dev/null; rm -f '" + gate +
            "'; fi\n"
            "fi\n"
            "ORACLE_HOME='" DUPLANEXIS_SIM_ORACLE_HOME "' exec '" DUPLANEXIS_SIM_ORACLE_HOME
            "/bin/sqlplus' \"$@\"\n";
        QFile script(home + "/bin/sqlplus");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(wrapper.toLocal8Bit());
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        SqliteDb db;
        db.open(pair.folder.path() + "/CONFIG/prim_ORCL.mdb");
        db.exec("update CONFIG set VAL = ? where VAR = 'ORA_HOME'", {home});
    }
    int readsMade() const { return TestProgramFolder::readLines(reads).size(); }
    QString storedRole() const {
        SqliteDb db;
        db.open(pair.folder.path() + "/CONFIG/prim_ORCL.mdb");
        SqliteStatement role(db, "select VAL from CONFIG where VAR = 'ROLE'");
        return role.step() ? role.value(0).toString() : QString();
    }

    QString reads;
    QString gate;
};

// The program's own flood: while it reads its database for a first refused order, the partner
// sends 99 more distinct refused orders and the genuine one, all read by the program meanwhile.
// Once the read ends, all the orders that waited are checked against one more read: the genuine
// one is obeyed at the second read, and all the refused ones are counted.
TEST_F(OrderFloodProgram, GenuineOrderAfterAFloodOfOrdersIsObeyedAtTheNextRead) {
    constexpr int kOrders = 100;
    ASSERT_TRUE(program.start("prim_ORCL.mdb"));
    ASSERT_TRUE(program.waitForListening(peerPort)) << program.standardError().toStdString();
    const QByteArray change = pair.show("PRIM", "resetlogs_change").toLatin1();
    ASSERT_FALSE(change.isEmpty());
    const auto refused = [](int i) { return "SWITCH;" + QByteArray::number(i) + ";999"; };

    ASSERT_TRUE(partner.sendRead({refused(1)}));
    ASSERT_TRUE(waitUntil([&] { return readsMade() == 1; }, kProgramTimeoutMs));
    QList<QByteArray> flood;
    for (int i = 2; i <= kOrders; ++i) flood << refused(i);
    ASSERT_TRUE(partner.sendRead(flood << "SWITCH;" + change + ";" + change));
    {
        QFile open(gate);
        ASSERT_TRUE(open.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(waitUntil([&] { return storedRole() == "MIRROR"; }, kProgramTimeoutMs))
        << program.logs().toStdString();
    ASSERT_TRUE(waitUntil([&] { return program.logLines().contains("ROLE SWITCH is ready"); },
                          kProgramTimeoutMs));

    // Every refused order was checked and counted, none dropped.
    const QString counted = "100 orders refused from " + partner.address().toString() +
                            " before this host stepped down: no second primary";
    ASSERT_TRUE(waitUntil([&] { return program.logLines().contains(counted); }, kProgramTimeoutMs))
        << program.logs().toStdString();
    EXPECT_EQ(readsMade(), 2);
    EXPECT_TRUE(program.running());
}

}  // namespace
