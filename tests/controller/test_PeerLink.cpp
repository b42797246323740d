#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include "controller/MainController.h"
#include "controller/PeerLink.h"
#include "controller/PeerLinkInbox.h"
#include "controller/RefusedOrders.h"
#include "platform/ConnectionAge.h"
#include "platform/EventPump.h"
#include "shared_state/Globals.h"
#include "shared_state/RoleState.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/SqliteDb.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "statement_services/modZipArchive.h"
#include "tests/controller/ControllerFakes.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeProcesses.h"
#include "tests/support/SimPair.h"
#include "tests/support/TestProgramFolder.h"
#include "tests/support/WaitUntil.h"

namespace {

using PeerLink::Sender;

// The messages of the function log, oldest first, each without its time stamp.
QStringList functionLog() {
    const QString text = TestProgramFolder::readFile(modLOG::functionLogPath());
    QStringList entries;
    for (const QString& block : text.split(QString(73, '-') + "\n", Qt::SkipEmptyParts))
        entries << block.section('\n', 1).chopped(1);
    return entries;
}

qsizetype logCount(const QString& message) { return functionLog().count(message); }

QStringList errorLog() { return TestProgramFolder::readLines(modLOG::errorLogPath()); }

// Sends `bytes` from a connection of the test's own, from `from`, in the given parts with an
// event-loop turn after each, then closes. False when no connection came up.
bool sendRaw(quint16 port, const QList<QByteArray>& parts, const QString& from = "127.0.0.1") {
    QTcpSocket client;
    if (!client.bind(QHostAddress(from), 0)) return false;
    client.connectToHost(QHostAddress::LocalHost, port);
    if (!client.waitForConnected(5000)) return false;
    for (const QByteArray& part : parts) {
        client.write(part);
        client.flush();
        waitUntil([&] { return client.bytesToWrite() == 0; });
        QCoreApplication::processEvents();
    }
    client.disconnectFromHost();
    return client.state() == QAbstractSocket::UnconnectedState || client.waitForDisconnected(5000);
}

// A client of the test's own on plain sockets, so that it can end its side of the connection
// without closing it, or keep sending, and tell when the receiver has closed on it.
class RawClient {
  public:
    explicit RawClient(quint16 port, const char* from = "127.0.0.1")
        : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        connected_ = fd_ >= 0 &&
                     ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                     ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 &&
                     ::fcntl(fd_, F_SETFL, O_NONBLOCK) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    // Sends as much of `data` as the connection takes now.
    void send(const QByteArray& data) {
        (void)::send(fd_, data.constData(), static_cast<size_t>(data.size()), MSG_NOSIGNAL);
    }
    // Ends the message: the sender's side is closed, the connection stays.
    void endMessage() { ::shutdown(fd_, SHUT_WR); }
    // True once the receiver has closed the connection.
    bool closedByPeer() const {
        char byte = 0;
        const ssize_t got = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

  private:
    int fd_;
    bool connected_ = false;
};

// Runs `step` once, the first time the label changes: inside the handling of the message that
// writes it.
class StepOnLabel {
  public:
    StepOnLabel(UiLabel& label, std::function<void()> step) : step_(std::move(step)) {
        QObject::connect(&label, &UiLabel::changed, &context_, [this] {
            if (!step_) return;
            const std::function<void()> step = std::move(step_);
            step_ = nullptr;
            step();
        });
    }
    bool stepDone() const { return !step_; }

  private:
    QObject context_;
    std::function<void()> step_;
};

// A port on which nothing listens.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Both ends of the link in this process on 127.0.0.1: the primary's receiver listens on a free
// port, and the mirror's sender reaches it as REMOTE_IP:SOCKET_PORT.
class PeerLinkTest : public ::testing::Test {
  protected:
    PeerLinkTest() {
        folder.addConfigDatabase("prim1_ORCL.mdb");
        g::ConfigFile = "prim1_ORCL.mdb";
        g::ExeName = "Duplanexis";
        modACC::ACC_Connect();
        frm_MAIN_State::zipReplyPort = 0;
        PeerLink::attach();
        PeerLink::lastStatusReport = QDateTime();
        ListeningSocket& server = mainState().wsPRIMARY;
        server.setLocalPort(0);
        EXPECT_TRUE(server.listen(nullptr));
        const QString port = QString::number(server.listeningPort());
        const std::pair<QString, QString> settings[] = {
            {"ROLE", "PRIMARY"},         {"REMOTE_IP", "127.0.0.1"}, {"LOCAL_IP", "10.0.0.1"},
            {"SOCKET_PORT", port},       {"WEB_PORT", "0"},          {"LOCAL_SID", "ORCL"},
            {"PUBLIC_IP", "192.0.2.10"}, {"LAN_NAME", "eth0"},       {"SMTP_ENABLED", "false"},
        };
        for (const auto& [key, value] : settings) {
            modACC::ACC_Do("delete from CONFIG where VAR = ?", {key});
            modACC::ACC_Do("insert into CONFIG (VAR, VAL) values (?, ?)", {key, value});
        }
        g::Config.ROLE = "PRIMARY";
        g::Config.REMOTE_IP = "127.0.0.1";
        g::Config.LOCAL_IP = "10.0.0.1";
        g::Config.SOCKET_PORT = port;
        g::Config.LOCAL_SID = "ORCL";
        g::Config.PUBLIC_IP = "192.0.2.10";
        g::Config.SMTP_ENABLED = "false";
        modACC::forgetClusterAddressState();
        RefusedOrders::ownIncarnation = [this] {
            ++ownReads;
            if (duringRead) {
                // The program waits for the database's answer, serving events meanwhile.
                const platform::WaitScope readerWaits;
                const std::function<void()> step = std::exchange(duringRead, nullptr);
                step();
            }
            return ownDatabase;
        };
        RefusedOrders::partnerIncarnation = [this] {
            ++partnerReads;
            return partnerDatabase;
        };
    }
    ~PeerLinkTest() override {
        frm_MAIN_State::zipReplyPort = 49157;
        PeerLink::messageTimeoutMs = 3000;
        RefusedOrders::ownIncarnation = savedIncarnation;
        RefusedOrders::partnerIncarnation = savedPartnerIncarnation;
        modACC::forgetClusterAddressState();
    }

    quint16 primaryPort() const { return mainState().wsPRIMARY.listeningPort(); }
    // Sends as the mirror does and waits until the primary has handled the message. Each
    // message comes a minute after the one before, so its lines are written, not summarised.
    void sendAndWait(const QString& message, Sender sender = Sender::StatusReport) {
        clock.set(clock.now().addSecs(60));
        const qsizetype handled = logCount("Socket_Server Listening...");
        ASSERT_TRUE(PeerLink::sendToPrimary(message, sender));
        ASSERT_TRUE(waitUntil([&] { return logCount("Socket_Server Listening...") > handled; }));
    }
    // Sends each message on a connection of its own, ended, a batch at a time (the test's own
    // connects must not fill the port's backlog), and waits until the receiver has read them all.
    static void sendEndedTo(quint16 port, const QList<QByteArray>& messages) {
        constexpr qsizetype kBatch = PeerLinkInbox::kMaxReading - 1;
        for (qsizetype from = 0; from < messages.size(); from += kBatch) {
            std::vector<std::unique_ptr<RawClient>> batch;
            for (const QByteArray& message : messages.mid(from, kBatch)) {
                batch.push_back(std::make_unique<RawClient>(port));
                batch.back()->send(message);
                batch.back()->endMessage();
            }
            ASSERT_TRUE(waitUntil([&] {
                return std::all_of(batch.begin(), batch.end(),
                                   [](const auto& client) { return client->closedByPeer(); });
            }));
        }
    }
    // This host the primary again, its alarms forgotten.
    void primaryAgain() {
        ASSERT_TRUE(modACC::storeRole("PRIMARY"));
        modACC::ACC_READ_CONFIG();
        ASSERT_EQ(g::Config.ROLE, "PRIMARY");
        modACC::forgetClusterAddressState();
        g::LastError.clear();
        RoleState::reset();
    }
    QString storedRole() const {
        SqliteDb db;
        db.open(modACC::activeDatabasePath());
        SqliteStatement statement(db, "select VAL from CONFIG where VAR = 'ROLE'");
        return statement.step() ? statement.value(0).toString() : QString();
    }
    QStringList statusLabels() const {
        const frm_MAIN_State& main = mainState();
        return {main.lbl_mirror_open_mode.caption(), main.lbl_mirror_last_arc.caption(),
                main.lbl_primary_last_arc.caption(), main.lbl_last_copied_log.caption()};
    }

    TestProgramFolder folder;
    FakeClock clock;
    FakeProcesses processes;
    RecordingEngine engine;
    // What this host's database answers the receiver of a step-down order: open, in the
    // incarnation the mirror's standby is in.
    primary::DatabaseIncarnation ownDatabase = openIn(kIncarnation);
    // Runs once, inside the next read of this host's database.
    std::function<void()> duringRead;
    int ownReads = 0;
    // What the partner's database answers once orders were refused: the mirror's standby.
    primary::DatabaseIncarnation partnerDatabase = openIn(kIncarnation, "MOUNTED");
    int partnerReads = 0;
    const std::function<primary::DatabaseIncarnation()> savedIncarnation =
        RefusedOrders::ownIncarnation;
    const std::function<primary::DatabaseIncarnation()> savedPartnerIncarnation =
        RefusedOrders::partnerIncarnation;

    static constexpr qint64 kIncarnation = 1000;
    // The order of a standby of this database that takes over.
    static inline const QString kOrder = "SWITCH;1000;1000";
};

TEST_F(PeerLinkTest, PrimaryHandlesEachMessageOnce) {
    struct Case {
        QString message;
        QStringList labels;
        int errorLines;
        // The message as its log entry shows it, when not as sent.
        QString logged = QString();
    };
    const QStringList untouched = {"-", "0", "0", "0"};
    const Case cases[] = {
        {"ACT;MOUNTED;120;125;124", {"MOUNTED", "120", "125", "124"}, 0},
        // Missing fields leave their labels as they were.
        {"ACT;", {"", "0", "0", "0"}, 3},
        // No step-down order: only logged.
        {"SWITCH\n", untouched, 0, "SWITCH\\n"},
        {"switch", untouched, 0},
        {"HELLO", untouched, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        frm_MAIN_State& main = mainState();
        main.lbl_mirror_open_mode.setCaption("-");
        main.lbl_mirror_last_arc.setCaption("0");
        main.lbl_primary_last_arc.setCaption("0");
        main.lbl_last_copied_log.setCaption("0");
        const qsizetype errorsBefore = errorLog().size();

        sendAndWait(c.message);

        EXPECT_EQ(statusLabels(), c.labels);
        EXPECT_EQ(errorLog().size() - errorsBefore, c.errorLines);
        EXPECT_TRUE(functionLog().contains("SOCKET_EVENT DataArrival: " +
                                           (c.logged.isEmpty() ? c.message : c.logged)));
        EXPECT_EQ(g::Config.ROLE, "PRIMARY");
    }
    EXPECT_EQ(storedRole(), "PRIMARY");
    const QStringList log = functionLog();
    EXPECT_EQ(log.count("Request from Mirror"), 5);
    EXPECT_EQ(log.count("CLIENT_SOCKET SendComplete"), 5);
}

// The new primary's next step asks for a new mirror on its partner until the partner's status
// report says its database follows as a standby again: an old primary never rebuilt reports
// READ WRITE or nothing, a rebuilt mirror MOUNTED (or READ ONLY). Another next step stays.
TEST_F(PeerLinkTest, NewMirrorAskedForUntilThePartnerReportsAStandby) {
    struct Case {
        const char* report;
        const char* stepBefore;  // nullptr: the new mirror asked for
        bool asked;              // whether the step still asks for it afterwards
    };
    const Case cases[] = {
        {"ACT;READ WRITE;;0;0", nullptr, true},
        {"ACT;;;0;0", nullptr, true},
        {"ACT;MOUNTED;120;125;124", nullptr, false},
        {"ACT;READ ONLY;120;125;124", nullptr, false},
        {"ACT;MOUNTED;120;125;124", "restore this host's network", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        const QString before = c.stepBefore ? QString(c.stepBefore) : PeerLink::newMirrorStep();
        RoleState::setNextStep(before);
        sendAndWait(c.report);
        EXPECT_EQ(RoleState::nextStep() == PeerLink::newMirrorStep(), c.asked);
        if (c.stepBefore) {
            EXPECT_EQ(RoleState::nextStep(), c.stepBefore);
        }
    }
    EXPECT_EQ(functionLog()
                  .filter("The mirror 127.0.0.1 reports its database MOUNTED: a standby follows "
                          "this database again")
                  .size(),
              1);
}

TEST_F(PeerLinkTest, MessageSplitAcrossSegmentsArrivesWhole) {
    const qsizetype handled = logCount("Socket_Server Listening...");
    ASSERT_TRUE(sendRaw(primaryPort(), {"ACT;MOUN", "TED;1", "21;125;124"}));
    ASSERT_TRUE(waitUntil([&] { return logCount("Socket_Server Listening...") > handled; }));
    EXPECT_EQ(statusLabels(), QStringList({"MOUNTED", "121", "125", "124"}));
    EXPECT_EQ(functionLog().filter("SOCKET_EVENT DataArrival: ").size(), 1);
}

TEST_F(PeerLinkTest, SwitchStepsDownAPrimaryOnce) {
    modACC::ACC_Do("insert into SERVICES (NO, TYPE, CMD_START) values (1, 'P', '/bin/true')");
    modACC::ACC_Do("insert into SERVICES (NO, TYPE, CMD_START) values (2, 'S', 'dx-test.service')");
    modACC::ACC_Do("insert into SERVICES (NO, TYPE, CMD_START) values (3, 'x', 'ignored')");
    for (const auto& [key, value] :
         {std::pair<QString, QString>{"REMOTE_SID", "STBY"}, {"REMOTE_HOST_NAME", "host2"}}) {
        modACC::ACC_Do("delete from CONFIG where VAR = ?", {key});
        modACC::ACC_Do("insert into CONFIG (VAR, VAL) values (?, ?)", {key, value});
    }
    mainController();  // the program's window, which reads the status after the step-down
    mainState().lbl_primary_open_mode.setCaption("READ WRITE");
    mainState().lbl_MyTask.setCaption("PRIMARY on local host --> SID: ORCL");
    // Once the mirror role is applied, the status values are read again as at the start: here
    // the new primary's database, and this host's own, still open.
    engine.effects["primary_open_mode"] = [] {
        mainState().lbl_primary_open_mode.setCaption("READ WRITE");
    };
    engine.effects["mirror_last_arc(NO)"] = [] {
        mainState().lbl_mirror_open_mode.setCaption("READ WRITE");
    };
    // A takeover this host made once and never saw cleared (its role stored later by the minute's
    // retry): after the step-down its database is an old primary's, never its own activation.
    ASSERT_TRUE(modACC::storeTakeover("SWITCH ACTIVATED"));

    sendAndWait(kOrder, Sender::MaintenanceSwitch);

    EXPECT_EQ(modACC::takeoverStage(), "");
    EXPECT_EQ(storedRole(), "MIRROR");
    EXPECT_EQ(g::Config.ROLE, "MIRROR");
    EXPECT_EQ(mainState().lbl_ROLE.caption(), "MIRROR");
    // Stored in the file: the archive folders of this old primary take no copies until a standby
    // is created here, also after a restart.
    EXPECT_FALSE(modACC::rowNotStored("STEPPED_DOWN"));
    const QString steppedDown = modACC::steppedDown().value_or(QString());
    EXPECT_EQ(steppedDown.section(';', 1), "127.0.0.1");
    EXPECT_TRUE(
        QDateTime::fromString(steppedDown.section(';', 0, 0), "yyyy-MM-dd HH:mm:ss").isValid())
        << steppedDown.toStdString();
    // The window's own timers may tick around it (the watchdog armed by the reload).
    const qsizetype reads = engine.calls.indexOf(kStatusReadsAfterRoleChange.first());
    ASSERT_GE(reads, 0) << engine.calls.join(',').toStdString();
    EXPECT_EQ(engine.calls.mid(reads, kStatusReadsAfterRoleChange.size()),
              kStatusReadsAfterRoleChange);
    EXPECT_TRUE(mainState().lbl_MyTask.caption().startsWith("STBY@host2 --> ORCL@"))
        << mainState().lbl_MyTask.caption().toStdString();
    EXPECT_EQ(mainState().lbl_mirror_open_mode.caption(), "READ WRITE");
    // The alarm: the database served on its own since the mirror last reported (none here).
    EXPECT_TRUE(
        g::LastError.startsWith("!!! Create new mirror on this primary machine !!! "
                                "Stepped down on \"SWITCH\" from 127.0.0.1"))
        << g::LastError.toStdString();
    EXPECT_TRUE(g::LastError.contains("served on its own since an unknown time"));
    EXPECT_TRUE(RoleState::summary().startsWith("This host is MIRROR since "));
    EXPECT_TRUE(RoleState::nextStep().contains("build a new mirror on this host"));
    // The address is released first (and again by the reload as mirror).
    ASSERT_FALSE(processes.started.empty());
    EXPECT_EQ(processes.started[0].program, "ip");
    EXPECT_EQ(processes.started[0].arguments.value(1), modACC::unsetipScriptPath());
    // The step down stops the rows, and the reload as mirror stops them once more.
    EXPECT_EQ(processes.terminated, std::vector<QString>(4, "/bin/true"));
    QList<QStringList> serviceStops;
    for (const platform::ProcessSpec& spec : processes.started)
        if (spec.program == "systemctl") serviceStops << spec.arguments;
    ASSERT_EQ(serviceStops.size(), 2);
    EXPECT_EQ(serviceStops[0], QStringList({"stop", "--", "dx-test.service"}));
    // The connection came up at once: the first pause ended then, without sleeping its rest.
    EXPECT_EQ(std::count(clock.sleeps.begin(), clock.sleeps.end(), 500), 0);
    const QStringList log = functionLog();
    const QStringList expected = {"CLIENT_SOCKET CONNECT_SEND -SWITCH-",
                                  "\"SWITCH\" from 127.0.0.1 obeyed: it ends the incarnation of "
                                  "change 1000 (the sender's database is in the incarnation of "
                                  "change 1000), which this host's database is in the "
                                  "incarnation of change 1000 (open mode READ WRITE)",
                                  "Release public IP: 192.0.2.10",
                                  "Update Role on ACC to MIRROR",
                                  "Stop program: /bin/true",
                                  "Stop service: dx-test.service",
                                  "!!! Create new mirror on this primary machine !!!",
                                  "ROLE SWITCH is ready",
                                  "Socket_Server Listening..."};
    qsizetype at = 0;
    for (const QString& line : expected) {
        at = log.indexOf(line, at);
        EXPECT_GE(at, 0) << line.toStdString();
    }
    EXPECT_TRUE(mainState().T_SWITCH_LOG_TIMER.enabled());

    // The demoted host still listens, but has nothing more to give up.
    sendAndWait(kOrder, Sender::MaintenanceSwitch);
    EXPECT_EQ(logCount("ROLE SWITCH is ready"), 1);
    EXPECT_TRUE(functionLog().contains("SWITCH ignored: ROLE is MIRROR"));
}

// A primary obeys a step-down order only while its database is in the incarnation the order
// ends. Its database's own answer decides; one that names no incarnation (down, or no answer)
// serves no clients, and the order is obeyed unless this host's own stored takeover names its
// database's incarnation as another. Every other order, a bare "SWITCH" of a partner that names
// none included, is refused, logged with what it named, and raised as two primaries where the
// partner's database is READ WRITE (as here): the role, the address and the services stay.
TEST_F(PeerLinkTest, StepDownOrderIsObeyedOnlyWhileItEndsThisDatabasesIncarnation) {
    using Record = std::optional<modACC::ActivationRecord>;
    // This host failed over from the partner: its database began 3000, ending 2000.
    const Record tookOver =
        modACC::ActivationRecord{3000, 2000, "2026-12-14 11:00:00", "127.0.0.1"};
    struct Case {
        const char* name;
        QString message;
        primary::DatabaseIncarnation own;
        Record record;
        bool obeyed;
        const char* said;  // a piece of the obeyed or refused line
    };
    const Case cases[] = {
        {"the standby's order, this database in its incarnation", kOrder, openIn(1000),
         std::nullopt, true, "it ends the incarnation of change 1000"},
        {"the new primary's order, this old primary mounted", "SWITCH;2000;1000",
         openIn(1000, "MOUNTED"), std::nullopt, true, "(open mode MOUNTED)"},
        {"opened with RESETLOGS by hand since", "SWITCH;2000;1000", openIn(1500), std::nullopt,
         false,
         "it ends the incarnation of change 1000 (the sender's database is in the incarnation "
         "of change 2000), but this host's database is in the incarnation of change 1500"},
        {"this host failed over from the sender since", "SWITCH;2000;1000", openIn(3000), tookOver,
         false, "but this host's database is in the incarnation of change 3000"},
        {"a bare SWITCH", "SWITCH", openIn(1000), std::nullopt, false,
         "it names no incarnation it ends (\"SWITCH\")"},
        {"no number", "SWITCH;1000;x", openIn(1000), std::nullopt, false, "SWITCH;1000;x"},
        {"a field too many", "SWITCH;1000;1000;1", openIn(1000), std::nullopt, false,
         "names no incarnation"},
        {"a change that is no positive number", "SWITCH;1000;-1000", openIn(1000), std::nullopt,
         false, "names no incarnation"},
        {"this database down", kOrder, silent(true), std::nullopt, true,
         "this host's database names none (ORA-01034: ORACLE not available): it serves no "
         "clients, and no takeover stored by this host names another"},
        {"this database silent", kOrder, silent(false), std::nullopt, true,
         "names none (no answer within the time limit)"},
        {"this database down, the takeover it stored names its own", "SWITCH;2000;1000",
         silent(true), tookOver, false,
         "but this host's takeover at 2026-12-14 11:00:00 activated its database in the "
         "incarnation of change 3000"},
        {"this database silent, the takeover it stored is the one ended", "SWITCH;4000;3000",
         silent(false), tookOver, true, "no takeover stored by this host names another"},
    };
    mainController();
    partnerDatabase = openIn(2000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(primaryAgain());
        ASSERT_TRUE(modACC::storeActivationRecord(c.record));
        ASSERT_TRUE(modACC::storeSteppedDown(QDateTime()));
        ownDatabase = c.own;
        const qsizetype ready = logCount("ROLE SWITCH is ready");
        const qsizetype errorsBefore = errorLog().size();
        const int partnerReadsBefore = partnerReads;

        sendAndWait(c.message, Sender::MaintenanceSwitch);
        // A refusal asks the partner's database once the handling is over.
        ASSERT_TRUE(
            waitUntil([&] { return partnerReads == partnerReadsBefore + (c.obeyed ? 0 : 1); }));

        EXPECT_EQ(storedRole(), c.obeyed ? "MIRROR" : "PRIMARY");
        EXPECT_EQ(g::Config.ROLE, c.obeyed ? "MIRROR" : "PRIMARY");
        EXPECT_EQ(modACC::steppedDown().value_or("?").isEmpty(), !c.obeyed);
        EXPECT_EQ(logCount("ROLE SWITCH is ready"), ready + (c.obeyed ? 1 : 0));
        const QString line =
            "\"SWITCH\" from 127.0.0.1 " + QString(c.obeyed ? "obeyed: " : "refused: ");
        const QStringList lines = functionLog().filter(line);
        ASSERT_FALSE(lines.isEmpty()) << functionLog().join('\n').toStdString();
        EXPECT_TRUE(lines.last().contains(c.said)) << lines.last().toStdString();
        const QStringList errors = errorLog().mid(errorsBefore);
        if (c.obeyed) {
            EXPECT_TRUE(g::LastError.startsWith("!!! Create new mirror on this primary machine"))
                << g::LastError.toStdString();
        } else {
            const QString raised =
                "frm_MAIN.wsPRIMARY_DataArrival() -  - 440:!!! TWO PRIMARIES: \"SWITCH\" from "
                "the partner 127.0.0.1 refused: ";
            ASSERT_EQ(errors.filter(raised).size(), 1) << errors.join('\n').toStdString();
            EXPECT_TRUE(errors.filter(raised)[0].contains(c.said));
            EXPECT_TRUE(g::LastError.contains("neither host steps down on its own"))
                << g::LastError.toStdString();
            EXPECT_TRUE(RoleState::nextStep().startsWith("two primaries: "));
        }
    }
}

// The partner sends one order, and while the primary reads its database for it, N - 1 more
// distinct well-formed orders that end another incarnation, then the genuine one and one more that
// ends the same incarnation. The orders that came meanwhile wait for the next read, which comes
// once the least time between two reads has passed and not sooner, whatever N: every one of them
// is checked against its one answer, so the genuine one is obeyed at the second read, one
// step-down for both; none is dropped unchecked: the refused ones are counted in one line per
// read. The partner's database is not asked for them: this host stepped down first.
TEST_F(PeerLinkTest, GenuineOrderAfterAFloodOfOrdersIsObeyedAtTheNextRead) {
    mainController();
    const auto refusedOrder = [](int i) { return "SWITCH;" + QByteArray::number(i) + ";999"; };
    const QString refused =
        "\"SWITCH\" from 127.0.0.1 refused: it ends the incarnation of "
        "change 999 (the sender's database is in the incarnation of change %1)"
        ", but this host's database is in the incarnation of change 1000 (open "
        "mode READ WRITE)";
    const QString obeyed =
        "\"SWITCH\" from 127.0.0.1 obeyed: it ends the incarnation of change 1000 (the sender's "
        "database is in the incarnation of change 1000), which this host's database is in the "
        "incarnation of change 1000 (open mode READ WRITE) (with it 1 order that waited together "
        "and end it too)";
    for (const int n : {1, 100, 3000}) {
        SCOPED_TRACE(n);
        ASSERT_NO_FATAL_FAILURE(primaryAgain());
        clock.set(clock.now().addSecs(60));
        const qsizetype ready = logCount("ROLE SWITCH is ready");
        const qsizetype errorsBefore = errorLog().size();
        ownReads = 0;
        partnerReads = 0;
        duringRead = [&] {
            QList<QByteArray> flood;
            for (int i = 2; i <= n; ++i) flood << refusedOrder(i);
            // The genuine one, and the same of a sender in a later incarnation.
            sendEndedTo(primaryPort(), flood << kOrder.toLatin1() << "SWITCH;2000;1000");
        };

        sendEndedTo(primaryPort(), {refusedOrder(1)});
        ASSERT_TRUE(waitUntil([&] { return RefusedOrders::waitingForVerdict() == n + 1; }));
        clock.set(clock.now().addMSecs(RefusedOrders::kOwnReadSpacingMs - 1));
        for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
        EXPECT_EQ(ownReads, 1);
        EXPECT_EQ(storedRole(), "PRIMARY");
        clock.set(clock.now().addMSecs(1));
        ASSERT_TRUE(waitUntil([&] { return logCount("ROLE SWITCH is ready") > ready; }));
        ASSERT_TRUE(waitUntil([&] {
            return functionLog().contains(QString::number(n) + (n == 1 ? " order" : " orders") +
                                          " refused from 127.0.0.1 before this host stepped "
                                          "down: no second primary");
        }));

        EXPECT_EQ(ownReads, 2);
        EXPECT_EQ(storedRole(), "MIRROR");
        QStringList lines = functionLog().filter("\"SWITCH\" from 127.0.0.1 ");
        EXPECT_EQ(lines.mid(lines.size() - 2), QStringList({refused.arg(1), obeyed}));
        // The second read's refusals came within the minute of the first's line: their line is
        // counted, and comes in the summary once that minute is over.
        clock.set(clock.now().addSecs(60));
        modLOG::LOG_FUNC("the next minute");
        QString second;
        if (n == 2) second = refused.arg(2);
        if (n > 2)
            second = refused.arg(2) + "; with it " + QString::number(n - 2) +
                     " orders that waited together, refused against the same answer of this "
                     "host's database, the last: " +
                     refused.arg(n).section(" refused: ", 1);
        if (!second.isEmpty()) {
            lines = functionLog().filter("\"SWITCH\" from 127.0.0.1 ");
            EXPECT_EQ(lines.last(),
                      QString::fromUtf8("… 1 more in the last minute, the last: ") + second);
        }
        EXPECT_EQ(partnerReads, 0);
        EXPECT_TRUE(errorLog().mid(errorsBefore).filter("TWO PRIMARIES").isEmpty());
    }
}

// A refused order is two primaries only where the partner's database answers READ WRITE; asked
// once the waits are over, for every order refused until then. A partner whose database is a
// mounted standby, down or silent gets one error line per reason and minute, with the count of
// the orders refused, which says what was seen at that read and which check raises two primaries
// should it open: no alarm, no mail, no next step. The host keeps its role either way.
TEST_F(PeerLinkTest, RefusedOrderIsTwoPrimariesOnlyWhileThePartnersDatabaseIsReadWrite) {
    QStringList mails;
    OperatorAlarm::setMailSender(
        [&mails](const QString& subject, const QString& body) { mails << subject + "|" + body; });
    const QString arrival = "frm_MAIN.wsPRIMARY_DataArrival() -  - 440:";
    const QString bare =
        "\"SWITCH\" from the partner 127.0.0.1 refused: it names no incarnation "
        "it ends (\"SWITCH\"): only an order naming the incarnation of this "
        "host's database is obeyed";
    const QString stale =
        "\"SWITCH\" from the partner 127.0.0.1 refused: it ends the incarnation "
        "of change 1500";
    const QString minuteCheck =
        "This host 10.0.0.1 stays PRIMARY; should the partner's database open READ WRITE, the "
        "minute check of the cluster address (frm_MAIN.keepClusterAddress()) raises two "
        "primaries while this host's database serves READ WRITE.";
    const struct {
        const char* name;
        QString message;
        primary::DatabaseIncarnation partner;
        QString line;  // a piece of the error line
        bool twoPrimaries;
    } cases[] = {
        {"a bare SWITCH, the partner's database open", "SWITCH", openIn(2000),
         arrival + "!!! TWO PRIMARIES: " + bare +
             ". The partner's database answers READ WRITE in the incarnation of change 2000. "
             "This host 10.0.0.1 stays PRIMARY, and neither host steps down on its own.",
         true},
        {"a bare SWITCH, the partner's standby mounted", "SWITCH", openIn(1000, "MOUNTED"),
         arrival + bare +
             ". The partner's database answers \"MOUNTED\" now, not READ WRITE: no second "
             "primary is seen. " +
             minuteCheck,
         false},
        {"a stale order, the partner's database down", "SWITCH;2000;1500", silent(true),
         arrival + stale +
             " (the sender's database is in the incarnation of change 2000), but this host's "
             "database is in the incarnation of change 1000 (open mode READ WRITE). The partner's "
             "database is not open now (ORA-01034: ORACLE not available): no second primary is "
             "seen. " +
             minuteCheck,
         false},
        {"a malformed order, the partner silent", "SWITCH;1000;x", silent(false),
         arrival + "\"SWITCH\" from the partner 127.0.0.1 refused: it names no incarnation it "
                   "ends (\"SWITCH;1000;x\")",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(primaryAgain());
        mails.clear();
        partnerDatabase = c.partner;
        const qsizetype errorsBefore = errorLog().size();
        const int readsBefore = partnerReads;

        sendAndWait(c.message, Sender::MaintenanceSwitch);
        ASSERT_TRUE(waitUntil([&] { return partnerReads == readsBefore + 1; }));

        EXPECT_EQ(g::Config.ROLE, "PRIMARY");
        EXPECT_EQ(storedRole(), "PRIMARY");
        const QStringList errors = errorLog().mid(errorsBefore);
        ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        EXPECT_TRUE(errors[0].contains(c.line)) << errors[0].toStdString();
        EXPECT_EQ(mails.filter("Two primaries !!!").size(), c.twoPrimaries ? 1 : 0);
        EXPECT_EQ(g::LastError.contains("TWO PRIMARIES"), c.twoPrimaries);
        EXPECT_EQ(RoleState::nextStep().startsWith("two primaries: "), c.twoPrimaries);
        if (!c.twoPrimaries) {
            EXPECT_TRUE(mails.isEmpty()) << mails.join('\n').toStdString();
            EXPECT_FALSE(errors[0].contains("TWO PRIMARIES"));
        }
    }

    // Several refused while another handler waits are decided together once it is over.
    ASSERT_NO_FATAL_FAILURE(primaryAgain());
    partnerDatabase = openIn(1000, "MOUNTED");
    clock.set(clock.now().addSecs(60));
    const qsizetype errorsBefore = errorLog().size();
    const int readsBefore = partnerReads;
    const auto refuse = [&](const QList<QByteArray>& orders) {
        sendEndedTo(primaryPort(), orders);
        ASSERT_TRUE(waitUntil([] { return PeerLink::primaryInbox()->waiting() == 0; }));
    };
    {
        const platform::WaitScope anotherHandlerWaits;
        // Distinct: the same order waiting twice is carried out once.
        ASSERT_NO_FATAL_FAILURE(refuse({"SWITCH", "SWITCH;1", "SWITCH;"}));
        EXPECT_EQ(partnerReads, readsBefore);
    }
    ASSERT_TRUE(waitUntil([&] { return partnerReads == readsBefore + 1; }));
    const QStringList errors = errorLog().mid(errorsBefore);
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(
        errors[0].contains("(the last of 3 orders refused since the partner's database "
                           "was last asked)"))
        << errors[0].toStdString();
    EXPECT_TRUE(mails.isEmpty()) << mails.join('\n').toStdString();
    OperatorAlarm::setMailSender(nullptr);
}

// The partner sends N refused orders spread over five minutes, stale ones and malformed ones in
// turn, while its database fails every read at once, answers MOUNTED, or opens READ WRITE half way
// through. However many orders come, this host's database is read for them at most once in the
// least time between two reads, the partner's at most once a minute, and the error log takes at
// most one line per read of it; the function log grows by the same few lines a minute. Every
// refused order is counted in those lines, and READ WRITE is raised within a minute of the
// partner's database opening.
TEST_F(PeerLinkTest, FloodOfRefusedOrdersReadsEachDatabaseAtMostOnceInItsTime) {
    QList<qint64> raisedAtMs;
    OperatorAlarm::setMailSender([&](const QString& subject, const QString&) {
        if (subject == "Two primaries !!!") raisedAtMs << clock.elapsedMs();
    });
    std::vector<qint64> ownReadsAtMs;
    std::vector<qint64> partnerReadsAtMs;
    RefusedOrders::ownIncarnation = [&] {
        ownReadsAtMs.push_back(clock.elapsedMs());
        return ownDatabase;
    };
    RefusedOrders::partnerIncarnation = [&] {
        partnerReadsAtMs.push_back(clock.elapsedMs());
        return partnerDatabase;
    };
    // What a read gets when sqlplus cannot be started.
    primary::DatabaseIncarnation failsAtOnce;
    failsAtOnce.said = "no row";
    constexpr int kSteps = 30;
    constexpr qint64 kStepMs = 10 * 1000;
    constexpr int kOpensAtStep = 15;
    const struct {
        const char* name;
        primary::DatabaseIncarnation partner;
        bool opens;  // READ WRITE from kOpensAtStep on
    } partners[] = {
        {"the partner's read fails at once", failsAtOnce, false},
        {"the partner's standby mounted", openIn(1000, "MOUNTED"), false},
        {"the partner's database opens READ WRITE", openIn(1000, "MOUNTED"), true},
    };
    const auto order = [](int i) {
        const QByteArray sender = QByteArray::number(i + 1);
        return i % 2 == 0 ? "SWITCH;" + sender + ";999" : "SWITCH;" + sender;
    };
    const auto settle = [] {
        for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
    };
    for (const auto& p : partners) {
        for (const int n : {1, 100, 3000}) {
            SCOPED_TRACE(std::string(p.name) + ", " + std::to_string(n) + " orders");
            ASSERT_NO_FATAL_FAILURE(primaryAgain());
            raisedAtMs.clear();
            ownReadsAtMs.clear();
            partnerReadsAtMs.clear();
            partnerDatabase = p.partner;
            // Every earlier minute over, its summaries written.
            clock.set(clock.now().addSecs(120));
            modLOG::LOG_FUNC("the next minute");
            const qsizetype errorsBefore = errorLog().size();
            const qsizetype entriesBefore = functionLog().size();
            const qint64 startMs = clock.elapsedMs();
            qint64 openedAtMs = -1;
            for (int step = 0; step < kSteps; ++step) {
                if (p.opens && step == kOpensAtStep) {
                    partnerDatabase = openIn(2000);
                    openedAtMs = clock.elapsedMs();
                }
                QList<QByteArray> orders;
                if (n >= kSteps) {
                    for (int i = step * n / kSteps; i < (step + 1) * n / kSteps; ++i)
                        orders << order(i);
                } else if (step == (p.opens ? kOpensAtStep : 0)) {
                    // A single order comes once the partner's database is in the state looked at.
                    orders << order(0);
                }
                sendEndedTo(primaryPort(), orders);
                ASSERT_TRUE(waitUntil([] { return PeerLink::primaryInbox()->waiting() == 0; }));
                settle();
                clock.set(clock.now().addMSecs(kStepMs));
                settle();
            }
            // The refusals still waiting are decided at the next read, a minute on at most.
            clock.set(clock.now().addSecs(60));
            settle();
            EXPECT_EQ(RefusedOrders::waitingForVerdict(), 0);
            clock.set(clock.now().addSecs(60));
            modLOG::LOG_FUNC("the next minute");
            const qint64 minutes = (clock.elapsedMs() - startMs) / 60000;

            for (const auto& [reads, spacingMs] :
                 {std::pair(&ownReadsAtMs, RefusedOrders::kOwnReadSpacingMs),
                  std::pair(&partnerReadsAtMs, RefusedOrders::kPartnerReadSpacingMs)}) {
                ASSERT_FALSE(reads->empty());
                for (size_t i = 1; i < reads->size(); ++i)
                    EXPECT_GE((*reads)[i] - (*reads)[i - 1], spacingMs) << i;
            }
            if (n > 1) {
                EXPECT_GE(partnerReadsAtMs.size(), 5u);
            }
            const QStringList errors = errorLog().mid(errorsBefore);
            EXPECT_LE(errors.size(), qsizetype(partnerReadsAtMs.size()))
                << errors.join('\n').toStdString();
            EXPECT_LE(functionLog().size() - entriesBefore, 10 * minutes);
            EXPECT_EQ(g::Config.ROLE, "PRIMARY");
            if (!p.opens) {
                // Each refused order counted once.
                qint64 counted = 0;
                const QRegularExpression count("\\(the last of (\\d+) orders refused since");
                for (const QString& line : errors) {
                    const QRegularExpressionMatch match = count.match(line);
                    counted += match.hasMatch() ? match.captured(1).toLongLong() : 1;
                }
                EXPECT_EQ(counted, std::max(n, 1)) << errors.join('\n').toStdString();
                EXPECT_TRUE(raisedAtMs.isEmpty());
                continue;
            }
            ASSERT_EQ(raisedAtMs.size(), 1) << errors.join('\n').toStdString();
            EXPECT_GE(raisedAtMs[0], openedAtMs);
            EXPECT_LE(raisedAtMs[0] - openedAtMs, 60 * 1000);
            EXPECT_EQ(errors.filter("TWO PRIMARIES").size(), 1);
        }
    }
    OperatorAlarm::setMailSender(nullptr);
}

// A status report or a zip request that arrives while another handler of the program waits (a
// job's statement, a probe, a copy) is kept until that wait is over: its handling, and the
// outside calls it starts (the zip service's statement and zip), never run inside the wait and
// hold it. Once the wait ends it is handled as usual. "SWITCH" is taken at once, past a message
// kept: the primary gives up the cluster address while its partner activates, whatever job it
// waits in.
TEST_F(PeerLinkTest, MessageArrivingInsideAnotherHandlersWaitIsHandledOnceItEnds) {
    mainController();  // the program's window, which reads the status after the step-down
    const QString zipRequest = "ZIP;/u01/arch/ORCL/1_7_600000001.dbf;127.0.0.1";
    const QString zipLine = "ZIP: /u01/arch/ORCL/1_7_600000001.dbf";
    const struct {
        QString message;
        Sender sender;
        // What the handling writes, once it runs.
        QString handledLine;
    } kept[] = {
        {"ACT;MOUNTED;130;131;131", Sender::StatusReport,
         "SOCKET_EVENT DataArrival: ACT;MOUNTED;130;131;131"},
        {zipRequest, Sender::ZipRequest, zipLine},
    };
    for (const auto& c : kept) {
        SCOPED_TRACE(c.message.toStdString());
        clock.set(clock.now().addSecs(60));
        const qsizetype handled = logCount("Socket_Server Listening...");
        {
            const platform::WaitScope anotherHandlerWaits;
            ASSERT_TRUE(PeerLink::sendToPrimary(c.message, c.sender));
            ASSERT_TRUE(waitUntil([] { return PeerLink::primaryInbox()->waiting() > 0; }));
            EXPECT_EQ(logCount("Socket_Server Listening..."), handled);
            EXPECT_FALSE(functionLog().contains(c.handledLine));
        }
        ASSERT_TRUE(waitUntil([&] { return logCount("Socket_Server Listening...") > handled; }));
        EXPECT_TRUE(functionLog().contains(c.handledLine));
        if (c.sender == Sender::StatusReport) {
            EXPECT_EQ(statusLabels(), QStringList({"MOUNTED", "130", "131", "131"}));
        }
    }

    clock.set(clock.now().addSecs(60));
    const qsizetype zipsHandled = logCount(zipLine);
    {
        const platform::WaitScope anotherHandlerWaits;
        ASSERT_TRUE(PeerLink::sendToPrimary(zipRequest, Sender::ZipRequest));
        ASSERT_TRUE(waitUntil([] { return PeerLink::primaryInbox()->waiting() > 0; }));
        ASSERT_TRUE(PeerLink::sendToPrimary(kOrder, Sender::MaintenanceSwitch));
        ASSERT_TRUE(waitUntil([] { return logCount("ROLE SWITCH is ready") == 1; }));
        EXPECT_EQ(g::Config.ROLE, "MIRROR");
        EXPECT_TRUE(functionLog().contains("Release public IP: 192.0.2.10"));
        EXPECT_EQ(mainState().lbl_ROLE.caption(), "MIRROR");
        EXPECT_EQ(logCount(zipLine), zipsHandled);
        EXPECT_EQ(PeerLink::primaryInbox()->waiting(), 1);
        // The status reads of the new role wait for the waits to end, as the zip request does.
        for (const QString& read : kStatusReadsAfterRoleChange)
            EXPECT_FALSE(engine.calls.contains(read)) << read.toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return logCount(zipLine) > zipsHandled; }));
    ASSERT_TRUE(
        waitUntil([&] { return engine.calls.contains(kStatusReadsAfterRoleChange.last()); }));
    const qsizetype reads = engine.calls.indexOf(kStatusReadsAfterRoleChange.first());
    EXPECT_EQ(engine.calls.mid(reads, kStatusReadsAfterRoleChange.size()),
              kStatusReadsAfterRoleChange);
}

TEST_F(PeerLinkTest, OnlyThePartnerIsHeard) {
    ListeningSocket& zip = mainState().wsZIP;
    zip.setLocalPort(0);
    ASSERT_TRUE(zip.listen(nullptr));
    const std::pair<quint16, QByteArray> attempts[] = {{primaryPort(), "SWITCH"},
                                                       {zip.listeningPort(), "ZIP;OK"}};
    for (const auto& [port, message] : attempts) {
        SCOPED_TRACE(message.toStdString());
        const QString refused = "Connection from 127.0.0.2 refused (not REMOTE_IP)";
        const qsizetype before = logCount(refused);
        ASSERT_TRUE(sendRaw(port, {message}, "127.0.0.2"));
        ASSERT_TRUE(waitUntil([&] { return logCount(refused) > before; }));
    }
    EXPECT_TRUE(functionLog().filter("DataArrival").isEmpty());
    EXPECT_EQ(storedRole(), "PRIMARY");
    EXPECT_EQ(g::Config.ROLE, "PRIMARY");
    EXPECT_EQ(g::ZipReply, "");
}

// A message whose connection the system took while the program was busy elsewhere is still
// heard when the program renews its listener on the same port, as its start and every reload of
// the settings do: the sender counted it as delivered.
TEST_F(PeerLinkTest, MessageWaitingInTheSystemSurvivesARenewedListener) {
    ListeningSocket& server = mainState().wsPRIMARY;
    const quint16 port = closedPort();
    server.setLocalPort(port);
    ASSERT_TRUE(server.listen(nullptr));
    const qsizetype handled = logCount("Socket_Server Listening...");
    {
        RawClient mirror(port);
        ASSERT_TRUE(mirror.connected());
        mirror.send("ACT;MOUNTED;121;125;124");
    }  // closed: the whole message waits in the system, untaken

    QString error;
    server.setLocalPort(port);
    ASSERT_TRUE(server.listen(&error)) << error.toStdString();

    ASSERT_TRUE(waitUntil([&] { return logCount("Socket_Server Listening...") > handled; }));
    EXPECT_EQ(statusLabels(), QStringList({"MOUNTED", "121", "125", "124"}));
}

TEST_F(PeerLinkTest, MessageWithoutItsEndIsDropped) {
    PeerLink::messageTimeoutMs = 50;
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, primaryPort());
    ASSERT_TRUE(client.waitForConnected(5000));
    client.write("SWITCH");
    client.flush();
    // The sender never closes; the receiver gives up on it.
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(functionLog().contains("SOCKET_EVENT ERROR !!!"));
    EXPECT_EQ(errorLog().filter("frm_MAIN.wsPRIMARY_DataArrival() -  - 10053:").size(), 1);
    EXPECT_TRUE(functionLog().filter("DataArrival").isEmpty());
    EXPECT_EQ(g::Config.ROLE, "PRIMARY");
}

// The partner floods the link while the primary handles a message: thousands of messages, one
// too long, one that streams without end and one that never ends. Whatever arrives meanwhile
// waits in a bounded queue, is handled after the current message, or is turned away.
TEST_F(PeerLinkTest, FloodFromThePartnerStaysBounded) {
    // Only the message that never ends may run into the time-out, however slowly this runs.
    PeerLink::messageTimeoutMs = 600000;
    constexpr int kFlood = 2000;
    // Fewer than the connections read at once, so every one of them is read.
    constexpr int kBatch = PeerLinkInbox::kMaxReading - 1;
    const PeerLinkInbox& inbox = *PeerLink::primaryInbox();
    const QByteArray longPayload(4 * PeerLinkInbox::kMaxMessageBytes, 'Z');
    const qsizetype errorsBefore = errorLog().size();

    const auto whileHandling = [&] {
        for (int sent = 0; sent < kFlood;) {
            std::vector<std::unique_ptr<RawClient>> batch;
            for (int i = 0; i < kBatch && sent < kFlood; ++i, ++sent) {
                batch.push_back(std::make_unique<RawClient>(primaryPort()));
                batch.back()->send("ACT;FLOOD;" + QByteArray::number(sent) + ";0;0");
                batch.back()->endMessage();
            }
            ASSERT_TRUE(waitUntil([&] {
                return std::all_of(batch.begin(), batch.end(),
                                   [](const auto& client) { return client->closedByPeer(); });
            }));
            ASSERT_LE(inbox.waiting(), PeerLinkInbox::kMaxWaiting);
        }
        // A message too long, ended, and one that streams on without end: both are cut at the
        // limit.
        RawClient tooLong(primaryPort()), streaming(primaryPort());
        tooLong.send(longPayload);
        tooLong.endMessage();
        ASSERT_TRUE(waitUntil([&] {
            streaming.send(longPayload);
            return tooLong.closedByPeer() && streaming.closedByPeer();
        }));
        // One that never ends is cut at the time-out.
        PeerLink::messageTimeoutMs = 50;
        RawClient unended(primaryPort());
        unended.send("ACT;NEVER;1;2;3");
        ASSERT_TRUE(waitUntil([&] { return unended.closedByPeer(); }));
        PeerLink::messageTimeoutMs = 600000;
    };
    StepOnLabel stepClock(mainState().lbl_mirror_open_mode, whileHandling);
    // Each status report writes its sequence (field 2) and, last, field 4.
    QStringList order;
    QObject watcher;
    QObject::connect(&mainState().lbl_mirror_last_arc, &UiLabel::captionWritten, &watcher,
                     [&] { order << mainState().lbl_mirror_last_arc.caption(); });
    QObject::connect(&mainState().lbl_last_copied_log, &UiLabel::captionWritten, &watcher,
                     [&] { order << "done"; });

    RawClient first(primaryPort());
    first.send("ACT;MOUNTED;120;125;124");
    first.endMessage();
    const auto handled = [&] { return order.count("done"); };
    // The flood runs inside this wait, in the first message's handling.
    ASSERT_TRUE(waitUntil(
        [&] {
            return stepClock.stepDone() && inbox.waiting() == 0 &&
                   handled() == PeerLinkInbox::kMaxWaiting + 1;
        },
        600000));

    EXPECT_EQ(inbox.mostWaiting(), PeerLinkInbox::kMaxWaiting);
    // Each message was handled whole before the next began, in the order of arrival.
    QStringList alternating = {"120", "done"};
    for (int i = 0; i < PeerLinkInbox::kMaxWaiting; ++i)
        alternating << QString::number(i) << "done";
    EXPECT_EQ(order, alternating);
    EXPECT_EQ(statusLabels(), QStringList({"FLOOD", "31", "0", "0"}));
    // The flood came within a minute: of each kind of line only the first is written so far.
    const QStringList log = functionLog();
    EXPECT_EQ(log.filter("SOCKET_EVENT DataArrival: "),
              QStringList({"SOCKET_EVENT DataArrival: ACT;MOUNTED;120;125;124"}));
    EXPECT_EQ(log.count("Socket_Server Listening..."), 1);
    EXPECT_EQ(log.count("Request from Mirror"), 1);
    EXPECT_TRUE(functionLog().contains(
        "Peer link was busy: " + QString::number(kFlood - PeerLinkInbox::kMaxWaiting) +
        " messages or connections turned away"));

    // One error line for the overflow, one for the long messages (the second is a repeat within
    // the minute), one for the unended one.
    const QStringList errors = errorLog().mid(errorsBefore);
    const QString arrival = "frm_MAIN.wsPRIMARY_DataArrival() -  - ";
    EXPECT_EQ(errors.size(), 3) << errors.join('\n').toStdString();
    EXPECT_EQ(
        errors.filter(arrival + "10055:32 messages waiting: message from 127.0.0.1 dropped").size(),
        1);
    EXPECT_EQ(errors.filter(arrival + "10040:Message from 127.0.0.1 longer than 4096 bytes refused")
                  .size(),
              1);
    EXPECT_EQ(errors.filter(arrival + "10053:Message not ended in time").size(), 1);
    const QString payloadPart(100, 'Z');
    EXPECT_TRUE(functionLog().filter(payloadPart).isEmpty());
    EXPECT_TRUE(errors.filter(payloadPart).isEmpty());

    // The primary still hears its partner. A minute on, the flood's summaries come first: how
    // many more lines of each kind there were, and the last of them.
    sendAndWait("ACT;MOUNTED;7;8;9");
    EXPECT_EQ(statusLabels(), QStringList({"MOUNTED", "7", "8", "9"}));
    const QString more = QString::fromUtf8("… %1 more in the last minute, the last: ");
    EXPECT_EQ(functionLog().filter("DataArrival: "),
              QStringList({"SOCKET_EVENT DataArrival: ACT;MOUNTED;120;125;124",
                           more.arg(PeerLinkInbox::kMaxWaiting) +
                               "SOCKET_EVENT DataArrival: ACT;FLOOD;31;0;0",
                           "SOCKET_EVENT DataArrival: ACT;MOUNTED;7;8;9"}));
    EXPECT_EQ(functionLog().filter("Listening..."),
              QStringList({"Socket_Server Listening...",
                           more.arg(PeerLinkInbox::kMaxWaiting) + "Socket_Server Listening...",
                           "Socket_Server Listening..."}));
    // Every connection read was accepted: the first, the flood, the long two, the unended one.
    EXPECT_TRUE(functionLog().contains(more.arg(kFlood + 3) + "Request from Mirror"));
    EXPECT_EQ(errorLog().filter(more.arg(1) + arrival + "10040:Message from 127.0.0.1").size(), 1);
    // The whole flood left a few kilobytes in the function log.
    EXPECT_LT(QFileInfo(modLOG::functionLogPath()).size(), 8 * 1024);
}

// An inbox of its own on a listener of its own, as the primary's receiver uses one: "SWITCH"
// handed over at once, the others kept while another handler waits, and "SWITCH" never dropped.
// Its handler records each message and runs the step the test gives for it, once, inside its
// handling (which lets events run, as the step-down does).
class PeerLinkInboxTest : public PeerLinkTest {
  protected:
    PeerLinkInboxTest() {
        // Only the test ends a connection it keeps open.
        PeerLink::messageTimeoutMs = 600000;
        listener.setLocalPort(0);
        EXPECT_TRUE(listener.listen(nullptr));
        makeInbox();
    }
    void makeInbox() {
        const auto isSwitch = [](const QString& m) { return m == "SWITCH"; };
        inbox = std::make_unique<PeerLinkInbox>(
            PeerLinkInbox::Names{"test.request()", "test.arrival()", "test accepted"},
            [](const QString&) {},
            [this](const QString& message, const QHostAddress&, qint64) {
                handled << message;
                const auto step = whileHandling.find(message);
                if (step == whileHandling.end()) return;
                const std::function<void()> run = std::move(step->second);
                whileHandling.erase(step);
                run();
            },
            [isSwitch](const QString& m) { return !isSwitch(m); }, isSwitch, nullptr);
        inbox->listenTo(listener);
    }

    void sendEnded(const QList<QByteArray>& messages) {
        sendEndedTo(listener.listeningPort(), messages);
    }
    static QList<QByteArray> reports(int count, const QByteArray& tag) {
        QList<QByteArray> messages;
        for (int i = 0; i < count; ++i) messages << "ACT;" + tag + ";" + QByteArray::number(i);
        return messages;
    }
    qsizetype handledReports() const { return handled.filter("ACT;").size(); }

    ListeningSocket listener;
    std::unique_ptr<PeerLinkInbox> inbox;
    QStringList handled;
    std::map<QString, std::function<void()>> whileHandling;
};

// "SWITCH" is handled whatever the partner sends around it, in every way the receiving side
// turns messages away: the queue full while a handler runs, the queue full of messages kept
// during another handler's wait, messages arriving while a "SWITCH" taken inside such a wait is
// handled, and every reading place taken by connections that have not ended. The messages the
// bound may drop stay within it all the while (the kept ones included), and so do the
// connections read at once.
TEST_F(PeerLinkInboxTest, SwitchIsNeverDroppedAndTheBoundsHold) {
    static constexpr int kBound = PeerLinkInbox::kMaxWaiting;
    struct Way {
        const char* name;
        std::function<void()> run;
        // Status reports handled in the end.
        qsizetype reports;
    };
    const Way ways[] = {
        {"queue full while a handler runs",
         [this] {
             whileHandling["ACT;first"] = [this] {
                 sendEnded(reports(kBound + 8, "queued"));
                 sendEnded({"SWITCH"});
                 EXPECT_EQ(inbox->waiting(), kBound + 1);
             };
             sendEnded({"ACT;first"});
         },
         kBound + 1},
        {"queue full of messages kept in a wait",
         [this] {
             const platform::WaitScope anotherHandlerWaits;
             sendEnded(reports(kBound + 8, "kept"));
             sendEnded({"SWITCH"});
             ASSERT_TRUE(waitUntil([this] { return handled.contains("SWITCH"); }));
             EXPECT_EQ(handledReports(), 0);
             EXPECT_EQ(inbox->waiting(), kBound);
         },
         kBound},
        {"arrivals while a switch taken in a wait is handled",
         [this] {
             const platform::WaitScope anotherHandlerWaits;
             whileHandling["SWITCH"] = [this] { sendEnded(reports(kBound + 8, "during")); };
             sendEnded(reports(kBound - 1, "kept"));
             sendEnded({"SWITCH"});
             ASSERT_TRUE(waitUntil([this] { return whileHandling.empty(); }));
             EXPECT_EQ(handledReports(), 0);
             EXPECT_EQ(inbox->waiting(), kBound);
         },
         kBound},
        {"every reading place taken",
         [this] {
             std::vector<std::unique_ptr<RawClient>> unended;
             for (int i = 0; i < PeerLinkInbox::kMaxReading; ++i)
                 unended.push_back(std::make_unique<RawClient>(listener.listeningPort()));
             ASSERT_TRUE(
                 waitUntil([this] { return inbox->reading() == PeerLinkInbox::kMaxReading; }));
             // The listener holds these back, the first in the program, the others in the
             // port's backlog.
             std::vector<std::unique_ptr<RawClient>> beyond;
             for (const QByteArray& message : reports(3, "beyond") + QList<QByteArray>{"SWITCH"}) {
                 beyond.push_back(std::make_unique<RawClient>(listener.listeningPort()));
                 ASSERT_TRUE(beyond.back()->connected());
                 beyond.back()->send(message);
                 beyond.back()->endMessage();
             }
             for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
             EXPECT_EQ(inbox->reading(), PeerLinkInbox::kMaxReading);
             EXPECT_TRUE(handled.isEmpty());
             for (std::size_t i = 0; i < unended.size(); ++i) {
                 unended[i]->send("ACT;held;" + QByteArray::number(int(i)));
                 unended[i]->endMessage();
             }
             ASSERT_TRUE(waitUntil([this] { return handled.contains("SWITCH"); }));
         },
         PeerLinkInbox::kMaxReading + 3},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        handled.clear();
        whileHandling.clear();
        makeInbox();
        way.run();
        ASSERT_TRUE(waitUntil([&] { return inbox->waiting() == 0 && inbox->reading() == 0; }));
        EXPECT_EQ(handled.count("SWITCH"), 1);
        EXPECT_EQ(handledReports(), way.reports);
        EXPECT_LE(inbox->mostWaiting(), kBound + 1);
        EXPECT_LE(inbox->mostReading(), PeerLinkInbox::kMaxReading);
    }
}

// The partner repeats requests that fail (a zip of a path that names nothing, with a long path
// or none), "SWITCH" to a host that has stepped down already, and messages the link does not
// know, each of another name and carrying a line end: within a minute each kind of line is
// written once, whatever path a request names, all unknown names sharing one kind, and the next
// line after the minute brings one summary per kind, in the function log and in the error log.
// No text of the partner starts a line of its own.
TEST_F(PeerLinkTest, RepeatedRequestsFromThePartnerAreSummarised) {
    g::Config.ROLE = "MIRROR";
    frm_MAIN_State::zipReplyPort = closedPort();
    constexpr int kRepeats = 30;
    const QString longPath = "/" + QString(4000, 'p');
    const auto unknown = [](int i) {
        return "NOTE" + QByteArray::number(i) + ";x\r\n15 Dec 2026 06:20:00 / ROLE SWITCH is ready";
    };
    const auto unknownLogged = [](int i) {
        return "SOCKET_EVENT DataArrival: NOTE" + QString::number(i) +
               ";x\\r\\n15 Dec 2026 06:20:00 / ROLE SWITCH is ready";
    };
    const auto barrier = [&](int sequence) {
        // Messages are handled in the order they came: once this status report is shown, the
        // messages before it are handled.
        ASSERT_TRUE(
            sendRaw(primaryPort(), {"ACT;MOUNTED;" + QByteArray::number(sequence) + ";0;0"}));
        ASSERT_TRUE(waitUntil([&] {
            return mainState().lbl_mirror_last_arc.caption() == QString::number(sequence);
        }));
    };
    clock.set(clock.now().addSecs(60));
    for (int i = 1; i <= kRepeats; ++i) {
        const QByteArray path = (longPath + QString::number(i)).toLatin1();
        for (const QByteArray& message :
             {QByteArray("SWITCH"), "ZIP;" + path + ";127.0.0.1", QByteArray("ZIP"), unknown(i)})
            ASSERT_TRUE(sendRaw(primaryPort(), {message}));
        barrier(i);
    }
    const QStringList log = functionLog();
    EXPECT_EQ(log.filter("DataArrival: NOTE"), QStringList{unknownLogged(1)});
    for (const char* line :
         {"^SOCKET_EVENT DataArrival: SWITCH$", "^SWITCH ignored: ROLE is MIRROR$",
          "^SOCKET_EVENT DataArrival: ZIP;/p", "^ZIP: /p", "^ZIP: refused", "^ZIP_SOCKET ERROR"})
        EXPECT_EQ(log.filter(QRegularExpression(line)).size(), 1) << line;
    EXPECT_EQ(errorLog().filter("frm_MAIN.wsPRIMARY_DataArrival() -  - 9:").size(), 1);
    EXPECT_EQ(logCount("ROLE SWITCH is ready"), 0);
    qint64 bytes = 0;
    for (const QString& file :
         {modLOG::functionLogPath(), modLOG::detailLogPath(), modLOG::errorLogPath()})
        bytes += QFileInfo(file).size();
    EXPECT_LT(bytes, 64 * 1024);

    clock.set(clock.now().addSecs(60));
    barrier(kRepeats + 1);
    const QString more = QString::fromUtf8("… %1 more in the last minute, the last: ");
    EXPECT_TRUE(functionLog().contains(more.arg(kRepeats - 1) + "SWITCH ignored: ROLE is MIRROR"));
    // A path is no part of the kind: both kinds of zip request count together.
    EXPECT_TRUE(functionLog().contains(more.arg(2 * kRepeats - 1) + "ZIP: "))
        << functionLog().join('\n').toStdString();
    EXPECT_EQ(errorLog()
                  .filter(more.arg(kRepeats - 1) +
                          "frm_MAIN.wsPRIMARY_DataArrival() -  - 9:Subscript out of range")
                  .size(),
              1)
        << errorLog().join('\n').toStdString();
    EXPECT_EQ(functionLog().filter("DataArrival: NOTE"),
              QStringList({unknownLogged(1), more.arg(kRepeats - 1) + unknownLogged(kRepeats)}));
    for (const QString& file : {modLOG::functionLogPath(), modLOG::detailLogPath()})
        EXPECT_TRUE(TestProgramFolder::readLines(file)
                        .filter(QRegularExpression("^15 Dec 2026 06:20:0\\d / "))
                        .isEmpty())
            << file.toStdString();
}

TEST_F(PeerLinkTest, RefusedStrangerIsLoggedOncePerMinute) {
    const QString refused = "Connection from 127.0.0.3 refused (not REMOTE_IP)";
    const auto knock = [this](int times) {
        for (int i = 0; i < times; ++i) {
            RawClient stranger(primaryPort(), "127.0.0.3");
            ASSERT_TRUE(stranger.connected());
            ASSERT_TRUE(waitUntil([&] { return stranger.closedByPeer(); }));
        }
    };
    knock(5);
    EXPECT_EQ(functionLog().filter("127.0.0.3"), QStringList({refused}));
    clock.set(clock.now().addSecs(59));
    knock(1);
    EXPECT_EQ(functionLog().filter("127.0.0.3").size(), 1);
    clock.set(clock.now().addSecs(1));
    knock(1);
    EXPECT_EQ(functionLog().filter("127.0.0.3"),
              QStringList({refused, refused + ", 5 more refused since the last line"}));
    EXPECT_TRUE(functionLog().filter("DataArrival").isEmpty());
}

TEST_F(PeerLinkTest, SendersGiveUpAfterTheirPolls) {
    struct Case {
        Sender sender;
        int firstPause;
        int pollPause;
        QString logLine;
    };
    const Case cases[] = {
        {Sender::StatusReport, 0, 100, ""},
        {Sender::ZipRequest, 500, 100, "CLIENT_SOCKET SEND ZIP Cmd"},
        {Sender::WatchdogSwitch, 500, 2000, "CLIENT_SOCKET CONNECT_SEND -SWITCH-"},
        {Sender::MaintenanceSwitch, 500, 100, "CLIENT_SOCKET CONNECT_SEND -SWITCH-"},
    };
    g::Config.SOCKET_PORT = QString::number(closedPort());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logLine.toStdString() + " " + std::to_string(c.pollPause));
        clock.sleeps.clear();
        // A reply to an earlier request must not answer this one.
        g::ZipReply = "OK";
        const qsizetype logged = c.logLine.isEmpty() ? 0 : logCount(c.logLine);

        EXPECT_FALSE(PeerLink::sendToPrimary("ACT;MOUNTED;1;2;3", c.sender));

        std::vector<int> polls = clock.sleeps;
        if (c.firstPause > 0) {
            ASSERT_FALSE(polls.empty());
            EXPECT_LE(polls.front(), c.firstPause);
            polls.erase(polls.begin());
        }
        EXPECT_EQ(polls.size(), 21u);
        for (const int pause : polls) EXPECT_LE(pause, c.pollPause);
        if (!c.logLine.isEmpty()) {
            EXPECT_EQ(logCount(c.logLine), logged + 1);
        }
        EXPECT_EQ(g::ZipReply, c.sender == Sender::ZipRequest ? "" : "OK");
    }
    EXPECT_TRUE(mainState().wsZIP.isListening());
}

// The status report lets events run once more after its message has gone out: whatever its
// send set going runs before it returns. The other senders end with the send.
TEST_F(PeerLinkTest, StatusReportEndsWithAnEventPass) {
    const std::pair<Sender, bool> cases[] = {{Sender::StatusReport, true},
                                             {Sender::ZipRequest, false},
                                             {Sender::MaintenanceSwitch, false}};
    for (const auto& [sender, passAfterSend] : cases) {
        SCOPED_TRACE(static_cast<int>(sender));
        bool ranAfterSend = false;
        QObject context;
        QObject::connect(&mainState().wsCLIENT, &QTcpSocket::bytesWritten, &context, [&] {
            QMetaObject::invokeMethod(
                &context, [&] { ranAfterSend = true; }, Qt::QueuedConnection);
        });
        clock.set(clock.now().addSecs(60));
        const qsizetype handled = logCount("Socket_Server Listening...");
        ASSERT_TRUE(PeerLink::sendToPrimary("HELLO", sender));
        EXPECT_EQ(ranAfterSend, passAfterSend);
        ASSERT_TRUE(waitUntil([&] { return logCount("Socket_Server Listening...") > handled; }));
    }
}

// An answer is taken only for the archive whose request awaits it: a late answer to an earlier
// request names another archive, and is not taken for the next one.
TEST_F(PeerLinkTest, ZipReplySetsTheAnswer) {
    ListeningSocket& zip = mainState().wsZIP;
    zip.setLocalPort(0);
    ASSERT_TRUE(zip.listen(nullptr));
    const struct {
        QByteArray text;
        QString awaited;
        QString reply;
    } cases[] = {
        {"ZIP;OK;/u01/arch/1_6.dbf", "/u01/arch/1_6.dbf", "OK"},
        {"ZIP;NOK;/u01/arch/1_6.dbf", "/u01/arch/1_6.dbf", "NOK"},
        // The answer to the previous archive's request, while the next one's is awaited.
        {"ZIP;OK;/u01/arch/1_5.dbf", "/u01/arch/1_6.dbf", "before"},
        {"ZIP;NOK;/u01/arch/1_5.dbf", "/u01/arch/1_6.dbf", "before"},
        // Names an archive while no request awaits an answer.
        {"ZIP;OK;/u01/arch/1_6.dbf", "", "before"},
        // A partner that names no archive is answered as before.
        {"ZIP;OK", "/u01/arch/1_6.dbf", "OK"},
        {"ZIP;NOK", "/u01/arch/1_6.dbf", "NOK"},
        // The first field is not looked at.
        {"XYZ;OK", "", "OK"},
        // No second field: the answer stays as it was.
        {"ZIPOK", "", "before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " awaiting " + c.awaited.toStdString());
        g::ZipReply = "before";
        g::ZipAwaited = c.awaited;
        clock.set(clock.now().addSecs(60));
        const QString arrival = "ZIP_EVENT DataArrival: " + QString::fromLatin1(c.text);
        const qsizetype before = logCount(arrival);
        ASSERT_TRUE(sendRaw(zip.listeningPort(), {c.text}));
        ASSERT_TRUE(waitUntil([&] { return logCount(arrival) > before; }));
        EXPECT_EQ(g::ZipReply, c.reply);
    }
    g::ZipAwaited.clear();
    EXPECT_EQ(errorLog().filter("frm_MAIN.wsZIP_DataArrival() -  - 9:").size(), 1);
    EXPECT_TRUE(zip.isListening());
}

TEST_F(PeerLinkTest, ZipReplyBeyondTheLimitIsRefused) {
    ListeningSocket& zip = mainState().wsZIP;
    zip.setLocalPort(0);
    ASSERT_TRUE(zip.listen(nullptr));
    const qsizetype limit = PeerLinkInbox::kMaxMessageBytes;
    const QString refused =
        "frm_MAIN.wsZIP_DataArrival() -  - 10040:Message from 127.0.0.1 "
        "longer than 4096 bytes refused";
    for (const qsizetype size : {limit, limit + 1}) {
        SCOPED_TRACE(size);
        g::ZipReply = "before";
        const QByteArray text = "ZIP;" + QByteArray(size - 4, 'K');
        const qsizetype errorsBefore = errorLog().size();
        const qsizetype arrivals = functionLog().filter("ZIP_EVENT DataArrival: ").size();
        RawClient reply(zip.listeningPort());
        reply.send(text);
        reply.endMessage();
        ASSERT_TRUE(waitUntil([&] {
            return reply.closedByPeer() && mainState().wsZIP.isListening() &&
                   (size > limit || g::ZipReply != "before");
        }));
        const bool taken = size <= limit;
        EXPECT_EQ(g::ZipReply, taken ? QString(size - 4, 'K') : "before");
        EXPECT_EQ(functionLog().filter("ZIP_EVENT DataArrival: ").size(), arrivals + taken);
        EXPECT_EQ(errorLog().mid(errorsBefore).filter(refused).size(), taken ? 0 : 1);
    }
}

// ---------------------------------------------------------------------------------------------
// The zip service: the simulated primary's archives, zipped on request of the mirror, which
// is this same process on 127.0.0.1.

class ZipServiceTest : public ::testing::Test {
  protected:
    ZipServiceTest() {
        pair.actAsPrimaryHost();
        g::Config.REMOTE_IP = "127.0.0.1";
        g::Config.SMTP_ENABLED = "false";
        PeerLink::attach();
        frm_MAIN_State& main = mainState();
        main.wsPRIMARY.setLocalPort(0);
        EXPECT_TRUE(main.wsPRIMARY.listen(nullptr));
        g::Config.SOCKET_PORT = QString::number(main.wsPRIMARY.listeningPort());
        // The mirror's reply listener, on a port of its own for this test.
        main.wsZIP.setLocalPort(0);
        EXPECT_TRUE(main.wsZIP.listen(nullptr));
        frm_MAIN_State::zipReplyPort = main.wsZIP.listeningPort();
        main.wsZIP.setLocalPort(frm_MAIN_State::zipReplyPort);
    }
    ~ZipServiceTest() override {
        frm_MAIN_State::zipReplyPort = 49157;
        g::ZipAwaited.clear();
    }

    QString onPrimary(const QString& path) const {
        return pair.hostPath(SimPair::kPrimaryIp, path);
    }
    // Sends the request as the archive copy does and waits for the reply.
    QString request(const QString& message) {
        g::ZipAwaited = message.section(';', 1, 1);
        PeerLink::sendToPrimary(message, Sender::ZipRequest);
        if (!waitUntil([] { return !g::ZipReply.isEmpty(); })) return "no reply";
        return g::ZipReply;
    }

    SimPair pair;
    FakeClock clock;
};

TEST_F(ZipServiceTest, ZipsOnlyArchivedLogsAndRepliesToTheAskingHost) {
    const QString archive = "/u01/arch/ORCL/1_9_600000001.dbf";
    const QString datafile = "/u01/oradata/ORCL/system01.dbf";
    ASSERT_TRUE(QFile::exists(onPrimary(archive)));
    ASSERT_TRUE(QFile::link(onPrimary(datafile), onPrimary("/u01/arch/ORCL/1_8_link.dbf")));
    struct Case {
        const char* name;
        QString message;
        QString reply;
    };
    const Case cases[] = {
        {"archived log", "ZIP;" + archive + ";127.0.0.1", "OK"},
        // The reply goes back where the request came from, whatever the message names.
        {"other reply address", "ZIP;" + archive + ";192.0.2.7", "OK"},
        {"outside the destinations", "ZIP;" + datafile + ";127.0.0.1", "NOK"},
        {"dot-dot out of the destination",
         "ZIP;/u01/arch/ORCL/../../oradata/ORCL/system01.dbf;127.0.0.1", "NOK"},
        {"link out of the destination", "ZIP;/u01/arch/ORCL/1_8_link.dbf;127.0.0.1", "NOK"},
        {"missing archive", "ZIP;/u01/arch/ORCL/1_99_600000001.dbf;127.0.0.1", "NOK"},
        {"relative path", "ZIP;arch/ORCL/1_9_600000001.dbf;127.0.0.1", "NOK"},
        {"no fields", "ZIP", "NOK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(onPrimary(archive + ".zip"));
        EXPECT_EQ(request(c.message), c.reply);
        EXPECT_EQ(PeerLink::MirrorHost, "127.0.0.1");
        EXPECT_EQ(QFile::exists(onPrimary(archive + ".zip")), c.reply == "OK");
    }
    EXPECT_FALSE(QFile::exists(onPrimary(datafile + ".zip")));
    EXPECT_FALSE(QFile::exists(onPrimary("/u01/arch/ORCL/1_8_link.dbf.zip")));

    // The archive in the zip is the archive itself.
    EXPECT_EQ(request("ZIP;" + archive + ";127.0.0.1"), "OK");
    const QString unpacked = pair.folder.path() + "/WORK/unpacked";
    QDir().mkpath(unpacked);
    ASSERT_EQ(modZipArchive::UnzipArchiveLog(onPrimary(archive + ".zip"), unpacked), 1);
    QFile original(onPrimary(archive)), copy(unpacked + "/1_9_600000001.dbf");
    ASSERT_TRUE(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), original.readAll());
    const QStringList log = functionLog();
    EXPECT_TRUE(log.contains("ZIP: " + archive));
    EXPECT_TRUE(log.contains("ZIP_SOCKET SEND ZIP OK"));
    EXPECT_TRUE(log.contains("ZIP_SOCKET SEND ZIP NOK"));
}

// However many zip requests come, the database is asked for its archive destinations at most
// once a minute: requests that name an existing file outside them (here a datafile), and
// genuine ones, are judged on that answer. A minute later it is asked again, and a folder
// that became a destination meanwhile is zipped from then on.
TEST_F(ZipServiceTest, AFloodOfRequestsAsksForTheDestinationsOnceAMinute) {
    mainState().chk_SqlLog.setValue(1);
    const QString archive = "/u01/arch/ORCL/1_9_600000001.dbf";
    const QString datafile = "/u01/oradata/ORCL/system01.dbf";
    const auto destinationReads = [] {
        return TestProgramFolder::readFile(modLOG::sqlTraceLogPath()).count("v$archive_dest");
    };
    for (int i = 0; i < 20; ++i) EXPECT_EQ(request("ZIP;" + datafile + ";127.0.0.1"), "NOK") << i;
    EXPECT_EQ(request("ZIP;" + archive + ";127.0.0.1"), "OK");
    EXPECT_EQ(destinationReads(), 1);

    // The datafiles' folder becomes an archive destination: it counts from the next read on.
    ASSERT_FALSE(pair.simctl({"sql", "PRIM",
                              "update v_archive_dest set DESTINATION = '/u01/oradata/ORCL' "
                              "where DEST_ID = 2"})
                     .startsWith("FAILED"));
    clock.set(clock.now().addSecs(59));
    EXPECT_EQ(request("ZIP;" + datafile + ";127.0.0.1"), "NOK");
    EXPECT_EQ(destinationReads(), 1);
    clock.set(clock.now().addSecs(1));
    EXPECT_EQ(request("ZIP;" + datafile + ";127.0.0.1"), "OK");
    EXPECT_EQ(destinationReads(), 2);
    QFile::remove(onPrimary(datafile + ".zip"));
}

// The answer to a zip request is "OK" only within 9 s of the request's arrival, on the program's
// monotonic clock: from when the system received it, also when it then waited in the port's
// backlog or behind another handler's wait, and whatever is done to the date and time meanwhile.
// A zip that cannot be answered "OK" in time is not left beside the archive: one not even
// started is not made, and one still being written when its time is up is deleted by its worker
// once written. The answer names its archive.
TEST_F(ZipServiceTest, AnswerIsOkOnlyInTimeAndNoZipIsLeftOtherwise) {
    const QString archive = "/u01/arch/ORCL/1_9_600000001.dbf";
    const QString zip = onPrimary(archive + ".zip");
    const struct {
        const char* name;
        qint64 receivedAgoMs;  // how long ago the system received the request when it was taken
        int heldMs;            // how long it waited behind another handler's wait after that
        bool dateSetForward;   // the date and time set an hour forward during that wait
        bool zipOutlastsTheAnswer;
        QString reply;
        const char* logged;  // a line of the zip service's, if any
        bool zipLeft;
    } cases[] = {
        {"taken at once", 0, 0, false, false, "OK", nullptr, true},
        {"taken from the backlog within the wait", 5000, 0, false, false, "OK", nullptr, true},
        {"taken from the backlog past the wait", 9500, 0, false, false, "NOK",
         "ZIP: too late, not zipped: ", false},
        {"held behind a wait, then the backlog", 5000, 4500, false, false, "NOK",
         "ZIP: too late, not zipped: ", false},
        {"date and time set forward while held", 0, 3000, true, false, "OK", nullptr, true},
        {"zip written after its answer's time", 0, 8950, false, true, "NOK",
         "ZIP: not zipped in time, the zip is deleted once written: ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A minute on, so that the lines of each case are written, not summarised.
        clock.set(clock.now().addSecs(60));
        QFile::remove(zip);
        g::ZipReply.clear();
        g::ZipAwaited = archive;
        PeerLinkInbox::receivedAgo = [ago = c.receivedAgoMs](qintptr) { return ago; };
        // A zip that outlasts its answer's time: it is written once the answer has gone.
        auto release = std::make_shared<std::promise<void>>();
        auto written = std::make_shared<std::atomic<bool>>(false);
        if (c.zipOutlastsTheAnswer)
            PeerLink::zipArchive = [gate = release->get_future().share(),
                                    written](const QString& file) {
                gate.wait();
                const int zipped = modZipArchive::ZipArchiveLog(file);
                *written = true;
                return zipped;
            };
        {
            std::optional<platform::WaitScope> anotherHandlerWaits;
            if (c.heldMs > 0) anotherHandlerWaits.emplace();
            ASSERT_TRUE(
                PeerLink::sendToPrimary("ZIP;" + archive + ";127.0.0.1", Sender::ZipRequest));
            if (c.heldMs > 0) {
                ASSERT_TRUE(waitUntil([] { return PeerLink::primaryInbox()->waiting() > 0; }));
                clock.set(clock.now().addMSecs(c.heldMs));
                if (c.dateSetForward) clock.setDateTime(clock.now().addSecs(3600));
            }
        }
        ASSERT_TRUE(waitUntil([] { return !g::ZipReply.isEmpty(); }));
        g::ZipAwaited.clear();
        EXPECT_EQ(g::ZipReply, c.reply);
        EXPECT_TRUE(
            functionLog().contains("ZIP_EVENT DataArrival: ZIP;" + c.reply + ";" + archive));
        if (c.zipOutlastsTheAnswer) {
            release->set_value();
            ASSERT_TRUE(waitUntil([&] { return *written && !QFile::exists(zip); }));
            PeerLink::zipArchive = modZipArchive::ZipArchiveLog;
        }
        EXPECT_EQ(QFile::exists(zip), c.zipLeft);
        if (c.logged) {
            // The archive as requested, or as this host reaches it.
            EXPECT_FALSE(
                functionLog()
                    .filter(QRegularExpression("^" + QRegularExpression::escape(c.logged) + ".*" +
                                               QRegularExpression::escape(archive) + "$"))
                    .isEmpty())
                << functionLog().join('\n').toStdString();
        }
    }
    PeerLinkInbox::receivedAgo = platform::sincePeerLastSent;
    EXPECT_TRUE(QFile::exists(onPrimary(archive)));
}

TEST_F(ZipServiceTest, ReplyWithNobodyListeningGivesUp) {
    frm_MAIN_State::zipReplyPort = closedPort();
    EXPECT_TRUE(PeerLink::sendToPrimary("ZIP;/u01/arch/ORCL/1_9_600000001.dbf;127.0.0.1",
                                        Sender::ZipRequest));
    ASSERT_TRUE(waitUntil([] { return logCount("Socket_Server Listening...") > 0; }));
    EXPECT_EQ(functionLog().filter(QRegularExpression("^ZIP_SOCKET ERROR.")).size(), 1);
    EXPECT_FALSE(functionLog().contains("ZIP_SOCKET SEND ZIP OK"));
    // The mirror's own wait ends without an answer and it fetches nothing: the zip made for it
    // is deleted again.
    const QString zip = onPrimary("/u01/arch/ORCL/1_9_600000001.dbf.zip");
    EXPECT_FALSE(QFile::exists(zip));
    EXPECT_TRUE(functionLog().contains("ZIP: not answered in time, zip deleted: " + zip));
    EXPECT_TRUE(QFile::exists(onPrimary("/u01/arch/ORCL/1_9_600000001.dbf")));
}

// A request held up behind another handler's wait (a job's statement, a copy) until the mirror
// has stopped waiting for its answer is not zipped: the mirror copies the archive the plain way
// and would never fetch or delete the zip. One handled within the mirror's wait is zipped.
TEST_F(ZipServiceTest, RequestHeldPastTheMirrorsWaitIsNotZipped) {
    const QString archive = "/u01/arch/ORCL/1_9_600000001.dbf";
    const struct {
        int heldSeconds;
        QString reply;
        bool zipped;
    } cases[] = {{0, "OK", true}, {6, "OK", true}, {10, "NOK", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heldSeconds);
        QFile::remove(onPrimary(archive + ".zip"));
        g::ZipReply.clear();
        g::ZipAwaited = archive;
        {
            std::optional<platform::WaitScope> anotherHandlerWaits;
            if (c.heldSeconds > 0) anotherHandlerWaits.emplace();
            ASSERT_TRUE(
                PeerLink::sendToPrimary("ZIP;" + archive + ";127.0.0.1", Sender::ZipRequest));
            if (c.heldSeconds > 0) {
                ASSERT_TRUE(waitUntil([] { return PeerLink::primaryInbox()->waiting() > 0; }));
                clock.set(clock.now().addSecs(c.heldSeconds));
            }
        }
        ASSERT_TRUE(waitUntil([] { return !g::ZipReply.isEmpty(); }));
        EXPECT_EQ(g::ZipReply, c.reply);
        EXPECT_EQ(QFile::exists(onPrimary(archive + ".zip")), c.zipped);
        EXPECT_EQ(functionLog().contains("ZIP: too late, not zipped: " + archive), !c.zipped);
    }
    EXPECT_TRUE(QFile::exists(onPrimary(archive)));
}

}  // namespace
