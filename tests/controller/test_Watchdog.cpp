#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "platform/EventPump.h"
#include "shared_state/RoleState.h"
#include "startup_config/OperatorAlarm.h"

#include "statement_services/DB_FUNC.h"
#include "tests/controller/ControllerTest.h"

namespace {

constexpr unsigned kDown = 255;
constexpr unsigned kUp = 0xFF00;

// The status reads after the primary came back.
const QStringList kRereads = {"primary_last_arc", "mirror_last_arc(NO)", "primary_open_mode",
                              "primary_get_parameters", "mirror_last_copied_log"};

class WatchdogTest : public ControllerTest {
  protected:
    WatchdogTest() {
        g::Config.ROLE = "MIRROR";
        g::Config.ROLE_SWITCH = "true";
        g::Config.PINGS_PRIMARY_DB_ALIVE = "3";
        g::Config.REMOTE_IP = "127.0.0.1";
        g::Config.SOCKET_PORT = QString::number(closedPort());
        state().T_DBPing.setInterval(10000);
        state().T_DBPing.setEnabled(true);
    }
    void tick() { state().T_DBPing.triggerTimeout(); }
    QStringList probesAndSwitches() const {
        QStringList kept;
        for (const QString& call : engine.calls)
            if (call == "SWITCH" || call.startsWith("DoConnect")) kept << call;
        return kept;
    }
};

}  // namespace

// Limit 3 and the primary down from the start: three ticks only turn the indicator red; the
// fourth mails, shows "---" and fails over, the role switch running although the primary's
// link is unreachable.
TEST_F(WatchdogTest, CountsToTheLimitThenFailsOver) {
    engine.probeAnswer = false;
    QString openModeAtSwitch;
    engine.effects["SWITCH"] = [&] { openModeAtSwitch = state().lbl_primary_open_mode.caption(); };
    for (int i = 1; i <= 3; ++i) {
        tick();
        EXPECT_EQ(state().sh_PRIMARY.fillColor(), kDown);
        EXPECT_EQ(controller().probeCount(), i);
    }
    EXPECT_TRUE(engine.mails.isEmpty());
    EXPECT_FALSE(engine.calls.contains("SWITCH"));

    tick();
    EXPECT_EQ(engine.mails,
              QStringList({"PRIMARY was not available !!|4 of 3", "Role Switch !!!!|"}));
    EXPECT_EQ(openModeAtSwitch, "---");
    EXPECT_EQ(engine.calls.count("SWITCH"), 1);
    EXPECT_EQ(controller().probeCount(), 0);
    EXPECT_EQ(controller().gsRoleSwitch(), 0);
    const QStringList log = functionLog();
    EXPECT_TRUE(log.contains("DB Ping False cnt: 1"));
    // The limit passed with the primary still down: its line says so.
    EXPECT_TRUE(log.contains("PRIMARY still not available !!! PingDB = 4"));
    EXPECT_TRUE(log.filter("PRIMARY now available").isEmpty());
    EXPECT_TRUE(log.contains("Activate MIRROR WITH IP-SWITCH   !!!"));
    // The sender's 21 looks, 2 seconds apart, before the switch went ahead.
    EXPECT_EQ(std::count(clock.sleeps.begin(), clock.sleeps.end(), 2000), 21);
}

// Once the failover applied the primary role, the status values are read again as the start
// reads them: the labels from their load texts (the mirror's open mode READ WRITE after the
// activation and the primary's "---" do not stay), the task line of the new role.
TEST_F(WatchdogTest, StatusReadAgainOnceTheNewRoleIsApplied) {
    g::Config.LOCAL_SID = "ORCL";
    state().lbl_MyTask.setCaption("PROD@host1 --> ORCL@host2");
    engine.probeAnswer = false;
    engine.effects["SWITCH"] = [] {
        g::Config.ROLE = "PRIMARY";
        state().lbl_mirror_open_mode.setCaption("READ WRITE");
    };
    engine.effects["primary_open_mode"] = [] {
        state().lbl_primary_open_mode.setCaption("READ WRITE");
    };
    for (int i = 0; i < 4; ++i) tick();
    ASSERT_EQ(engine.calls.count("SWITCH"), 1);

    EXPECT_EQ(
        engine.calls.mid(engine.calls.indexOf("SWITCH") + 1, kStatusReadsAfterRoleChange.size()),
        kStatusReadsAfterRoleChange);
    EXPECT_EQ(state().lbl_MyTask.caption(), "PRIMARY on local host --> SID: ORCL");
    EXPECT_EQ(state().Caption.caption(), " PRIMARY on local host --> SID: ORCL");
    EXPECT_EQ(state().lbl_primary_open_mode.caption(), "READ WRITE");
    EXPECT_EQ(state().lbl_mirror_open_mode.caption(), "-");
    EXPECT_EQ(state().lbl_mirror_last_arc.caption(), "0");
}

TEST_F(WatchdogTest, PrimaryBackAfterAFailureAndTheFirstAnswer) {
    engine.probes = {true};
    tick();
    EXPECT_EQ(state().sh_PRIMARY.fillColor(), kUp);
    EXPECT_TRUE(engine.mails.isEmpty());
    EXPECT_FALSE(functionLog().contains("!!! PRIMARY IS ONLINE !!!"));

    engine.probes = {std::nullopt, true};
    engine.calls.clear();
    tick();
    EXPECT_EQ(state().sh_PRIMARY.fillColor(), kDown);
    EXPECT_TRUE(functionLog().contains("DB Ping  cnt: 1"));
    tick();
    EXPECT_EQ(engine.mails, QStringList({"PRIMARY was not available !!|2 of 3"}));
    EXPECT_TRUE(functionLog().contains("!!! PRIMARY IS ONLINE !!!"));
    EXPECT_EQ(engine.callsWithout({"DoConnect(REMOTE,SYSTEM)"}), kRereads);
    EXPECT_EQ(state().sh_PRIMARY.fillColor(), kUp);
}

// Each failed probe's reason is logged on the first failure after an answer and then only when
// it changes, cut to a bounded length.
TEST_F(WatchdogTest, ReasonOfFailedProbesLoggedOnceForEachChange) {
    g::Config.PINGS_PRIMARY_DB_ALIVE = "100";
    const QString stopped = "ORA-12514: TNS:listener does not currently know of service";
    const QString cut = "ORA-12170: TNS:Connect timeout occurred";
    const QString longReason = "ORA-12537: " + QString(500, 'x');
    const struct {
        std::optional<bool> answer;
        QString reason;
    } ticks[] = {
        {false, stopped},
        {false, stopped},
        {std::nullopt, stopped},
        {false, cut},
        {false, cut},
        {std::nullopt, QString("no answer within the time limit")},
        {true, {}},
        {false, cut},
        {false, longReason},
        {false, longReason},
    };
    for (const auto& t : ticks) {
        engine.probes = {t.answer};
        engine.probeReason = t.reason;
        tick();
    }
    const QString bounded = "DB Ping reason: " + longReason.left(DB_FUNC::kReasonLength);
    EXPECT_EQ(functionLog().filter("DB Ping reason: "),
              QStringList({"DB Ping reason: " + stopped, "DB Ping reason: " + cut,
                           "DB Ping reason: no answer within the time limit",
                           "DB Ping reason: " + cut, bounded}));
    EXPECT_TRUE(engine.mails.contains("PRIMARY was not available !!|7 of 100"));
}

// After the alarm of a primary whose archiver cannot archive (ORA-00257), only a probe that
// logged on says its logons are taken again; a probe that failed otherwise tells nothing of the
// archiver: the alarm stands, and is not raised again while it stands.
TEST_F(WatchdogTest, OnlyALogonSaysTheArchiverArchivesAgain) {
    g::Config.PINGS_PRIMARY_DB_ALIVE = "100";
    const QString stuck = "ORA-00257: archiver error. Connect internal only, until freed.";
    const QString again = "PRIMARY takes logons again: its archiver archives";
    const struct {
        const char* name;
        std::optional<bool> answer;
        QString reason;
    } outcomes[] = {
        {"logged on", true, {}},
        {"archiver still stuck", false, stuck},
        {"time-out", std::nullopt, "no answer within the time limit"},
        {"instance down", false, "ORA-01034: ORACLE not available"},
        {"logon refused", false, "ORA-01017: invalid username/password; logon denied"},
    };
    for (const auto& o : outcomes) {
        SCOPED_TRACE(o.name);
        engine.probes = {false};
        engine.probeReason = stuck;
        tick();
        const qsizetype alarms = functionLog().filter("its archiver cannot archive").size();
        ASSERT_GE(alarms, 1);
        const qsizetype said = functionLog().filter(again).size();
        engine.probes = {o.answer};
        engine.probeReason = o.reason;
        tick();
        const bool loggedOn = o.answer == std::optional<bool>(true);
        EXPECT_EQ(functionLog().filter(again).size(), said + (loggedOn ? 1 : 0));
        // The alarm stood: one more ORA-00257 raises nothing; a logon then says it once.
        engine.probes = {false, true};
        engine.probeReason = stuck;
        tick();
        EXPECT_EQ(functionLog().filter("its archiver cannot archive").size(),
                  alarms + (loggedOn ? 1 : 0));
        tick();
        EXPECT_EQ(functionLog().filter(again).size(), said + (loggedOn ? 2 : 1));
    }
}

// ROLE_SWITCH as a DBA may type it: "false" in any letter case switches the watchdog off, and so
// does any text that is neither "true" nor "false" (raised once as a configuration error): no
// probe, no count, no colour change. "true" in any case lets it probe.
TEST_F(WatchdogTest, NothingAtAllWhenRoleSwitchingIsOff) {
    const struct {
        const char* text;
        bool probes;
        bool raised;
    } cases[] = {
        {"false", false, false},  {"FALSE", false, false}, {"False", false, false},
        {" false", false, false}, {"no", false, true},     {"0", false, true},
        {"", false, true},        {"TRUE", true, false},   {"True", true, false},
    };
    engine.probeAnswer = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        g::Config.ROLE_SWITCH = c.text;
        engine.calls.clear();
        const qsizetype errorsBefore = errorLog().size();
        const unsigned before = state().sh_PRIMARY.fillColor();
        for (int i = 0; i < 5; ++i) tick();
        EXPECT_EQ(engine.calls.count("DoConnect(REMOTE,SYSTEM)"), c.probes ? 5 : 0);
        if (!c.probes) {
            EXPECT_EQ(controller().probeCount(), 0);
            EXPECT_EQ(state().sh_PRIMARY.fillColor(), before);
        }
        const QStringList raised = errorLog().mid(errorsBefore);
        EXPECT_EQ(raised.size(), c.raised ? 1 : 0) << raised.join('\n').toStdString();
        if (c.raised && !raised.isEmpty()) {
            EXPECT_TRUE(raised.first().contains(
                QString("Configuration error: ROLE_SWITCH \"%1\" is neither \"true\" nor "
                        "\"false\" - automatic failover stays off")
                    .arg(c.text)))
                << raised.first().toStdString();
        }
    }
}

// With chk_LogSwitch unticked the primary stays down for good: the mail repeats every
// (limit + 1) ticks and no role switch happens.
TEST_F(WatchdogTest, NoFailoverWhileTheOperatorBoxIsUnticked) {
    state().chk_LogSwitch.setValue(0);
    engine.probeAnswer = false;
    for (int i = 0; i < 8; ++i) tick();
    EXPECT_EQ(engine.mails, QStringList({"PRIMARY was not available !!|4 of 3",
                                         "PRIMARY was not available !!|4 of 3"}));
    EXPECT_FALSE(engine.calls.contains("SWITCH"));
}

// A limit that is not a whole number of 1 or more never lets the watchdog fail over: it reports
// once (error line and LastError) and keeps counting.
TEST_F(WatchdogTest, UnreadableLimitDisablesFailover) {
    for (const char* limit : {"", "0", "-1", "abc", "2.5", "40000", " "}) {
        SCOPED_TRACE(limit);
        resetMainState();
        controller();
        state().T_DBPing.setInterval(10000);
        state().T_DBPing.setEnabled(true);
        engine.calls.clear();
        engine.mails.clear();
        g::LastError.clear();
        g::Config.PINGS_PRIMARY_DB_ALIVE = limit;
        engine.probeAnswer = false;
        const qsizetype errorsBefore = errorLog().size();
        for (int i = 0; i < 6; ++i) tick();
        EXPECT_FALSE(engine.calls.contains("SWITCH"));
        EXPECT_TRUE(engine.mails.isEmpty());
        EXPECT_NE(state().lbl_primary_open_mode.caption(), "---");
        EXPECT_EQ(controller().probeCount(), 6);
        EXPECT_EQ(errorLog().size(), errorsBefore + 1);
        EXPECT_TRUE(errorLog().last().contains("PINGS_PRIMARY_DB_ALIVE"));
        EXPECT_TRUE(g::LastError.contains("Automatic failover disabled"))
            << g::LastError.toStdString();
    }
}

// The probe count is a 16-bit number: with the limit 32767 it stops at 32767, so the limit is
// never passed, and every failed probe past the top logs an overflow error.
TEST_F(WatchdogTest, CountStopsAtItsTopWithAnOverflowError) {
    g::Config.PINGS_PRIMARY_DB_ALIVE = "32767";
    engine.probeAnswer = false;
    for (int i = 0; i < 32769; ++i) tick();
    EXPECT_EQ(controller().probeCount(), 32767);
    EXPECT_FALSE(engine.calls.contains("SWITCH"));
    EXPECT_TRUE(engine.mails.isEmpty());
    EXPECT_EQ(state().sh_PRIMARY.fillColor(), kDown);
    const QStringList errors = errorLog();
    EXPECT_EQ(errors.size(), 2);
    for (const QString& line : errors)
        EXPECT_TRUE(line.endsWith("frm_MAIN.T_DBPing_Timer() -  - 6:Overflow"))
            << line.toStdString();
}

// Only a host whose role is exactly MIRROR takes over; an unreadable configuration (empty role)
// still shows the primary as down but activates nothing.
TEST_F(WatchdogTest, FailoverOnlyOnTheMirrorRole) {
    for (const char* role : {"", "mirror", "PRIMARY "}) {
        SCOPED_TRACE(role);
        g::Config.ROLE = role;
        g::LastError.clear();
        engine.calls.clear();
        engine.probeAnswer = false;
        for (int i = 0; i < 4; ++i) tick();
        EXPECT_EQ(state().lbl_primary_open_mode.caption(), "---");
        EXPECT_FALSE(engine.calls.contains("SWITCH"));
        EXPECT_TRUE(g::LastError.contains("failover refused")) << g::LastError.toStdString();
    }
}

// A blackholed primary: the probe's sqlplus never ends, so the probe runs into its limit while
// ticks keep coming; those ticks are skipped, never run inside the probe.
TEST_F(WatchdogTest, ProbeOutlastingTheTickIsNotNested) {
    DB_FUNC::PollLimits saved = DB_FUNC::pollLimits;
    DB_FUNC::pollLimits.doConnect = 3;
    processes.defaultOutcome = {FakeProcesses::Runs::UntilTold, 0};
    engine.realProbe = [](const QString& side, const QString& user, QString* reason) {
        return DB_FUNC::DoConnect(side, user, reason);
    };
    int ticksDuringProbe = 0;
    processes.onStart = [&](const platform::ProcessSpec&) {
        for (int i = 0; i < 3; ++i)
            QTimer::singleShot(0, [&] {
                ++ticksDuringProbe;
                tick();
            });
    };
    tick();
    DB_FUNC::pollLimits = saved;
    EXPECT_EQ(ticksDuringProbe, 3);
    EXPECT_EQ(processes.started.size(), 1u);
    EXPECT_EQ(processes.killed.size(), 1u);
    EXPECT_EQ(controller().probeCount(), 1);
    EXPECT_EQ(functionLog().count("DB Ping  cnt: 1"), 1);
    EXPECT_EQ(state().sh_PRIMARY.fillColor(), kDown);
}

namespace {

class FailoverSafetyTest : public WatchdogTest {
  protected:
    FailoverSafetyTest() {
        OperatorAlarm::setMailSender([this](const QString& subject, const QString& body) {
            alarms << subject + "|" + body;
        });
        engine.probeAnswer = false;
        // The role switch makes this host the primary: its activation began the incarnation of
        // change 2000 from the primary's 1000, and is stored so.
        engine.effects["SWITCH"] = [this] {
            g::Config.ROLE = "PRIMARY";
            modACC::storeActivationRecord(
                modACC::ActivationRecord{2000, 1000, "2026-12-14 11:00:00", g::Config.REMOTE_IP});
            engine.incarnations["LOCAL"] = openIn(2000);
        };
    }
    ~FailoverSafetyTest() override { OperatorAlarm::setMailSender(nullptr); }
    void offer() { state().T_STEPDOWN.triggerTimeout(); }
    // Fails over with the primary's link closed: "SWITCH" is not delivered.
    void failOverUnheard() {
        for (int i = 0; i < 4; ++i) tick();
        ASSERT_EQ(engine.switchesTold, QList<bool>({false}));
    }
    QStringList alarms;
};

}  // namespace

// A mirror that reaches nothing beyond the primary (its gateway silent) may be the one cut off:
// no failover, one alarm (error log, LastError, mail, status page), the question asked again each
// time the limit is passed, and the failover once the gateway answers.
TEST_F(FailoverSafetyTest, NoFailoverWhileTheMirrorReachesNothingBeyondThePrimary) {
    RoleState::applied("MIRROR");
    engine.networkReached = false;
    engine.networkFound = "the default gateway 192.0.2.254 on eth0 gave no answer";
    for (int i = 0; i < 12; ++i) tick();
    EXPECT_FALSE(engine.calls.contains("SWITCH"));
    EXPECT_EQ(engine.networkChecks, 3);
    EXPECT_TRUE(controller().failoverHeldBack());
    EXPECT_FALSE(functionLog().contains("Activate MIRROR WITH IP-SWITCH   !!!"));
    const QString text =
        "!!! NO FAILOVER: PRIMARY 127.0.0.1 does not answer, and the default "
        "gateway 192.0.2.254 on eth0 gave no answer: this host may be the one "
        "cut off. Asked again at the next probes !!!";
    EXPECT_EQ(g::LastError, text);
    EXPECT_EQ(alarms, QStringList({"No failover: mirror cut off !!!|" + text}));
    EXPECT_EQ(errorLog().filter("frm_MAIN.T_DBPing_Timer() -  - 440:!!! NO FAILOVER").size(), 1);
    EXPECT_TRUE(RoleState::summary().contains("Next: restore this host's network"))
        << RoleState::summary().toStdString();

    engine.networkReached = true;
    for (int i = 0; i < 4; ++i) tick();
    EXPECT_EQ(engine.calls.count("SWITCH"), 1);
    EXPECT_FALSE(controller().failoverHeldBack());
}

// This host's database says it is no standby (an old primary that stepped down and was never
// rebuilt): no failover and nothing sent to the primary, one alarm for each series of failed
// probes, the question asked again each time the limit is passed, and the failover once the
// database is a standby again.
TEST_F(FailoverSafetyTest, NoFailoverFromADatabaseThatIsNoStandby) {
    RoleState::applied("MIRROR");
    engine.databaseKind = standbycheck::Kind::NotStandby;
    engine.databaseSaid = "open mode READ WRITE, control file type CURRENT";
    QTcpServer primaryLink;
    ASSERT_TRUE(primaryLink.listen(QHostAddress::LocalHost));
    g::Config.SOCKET_PORT = QString::number(primaryLink.serverPort());
    for (int i = 0; i < 12; ++i) tick();
    EXPECT_EQ(engine.databaseChecks, 3);
    EXPECT_FALSE(engine.calls.contains("SWITCH"));
    EXPECT_FALSE(primaryLink.hasPendingConnections());
    EXPECT_FALSE(functionLog().contains("Activate MIRROR WITH IP-SWITCH   !!!"));
    const QString text =
        standbycheck::notStandbyText("open mode READ WRITE, control file type CURRENT");
    EXPECT_TRUE(
        text.startsWith("!!! NO FAILOVER: this host's database is not a standby (open "
                        "mode READ WRITE, control file type CURRENT) on " +
                        g::Config.LOCAL_IP + ": either an old primary"))
        << text.toStdString();
    EXPECT_EQ(g::LastError, text);
    EXPECT_EQ(alarms, QStringList({"No failover: database is not a standby !!!|" + text}));
    EXPECT_EQ(errorLog().filter("frm_MAIN.T_DBPing_Timer() -  - 440:!!! NO FAILOVER").size(), 1);
    EXPECT_TRUE(RoleState::summary().contains("Next: " + standbycheck::rebuildStep()))
        << RoleState::summary().toStdString();

    // The primary answers once: the next series raises the alarm once more.
    engine.probes = {true};
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_EQ(alarms.size(), 2);

    engine.databaseKind = standbycheck::Kind::Standby;
    for (int i = 0; i < 4; ++i) tick();
    EXPECT_EQ(engine.calls.count("SWITCH"), 1);
    EXPECT_FALSE(RoleState::summary().contains("rebuild the mirror"));
}

// This host's database does not say whether it is a standby (not mounted and its mount refused,
// or no answer within the runner's limit): no "SWITCH" goes to the primary, no failover, one
// alarm for each series of failed probes and the page's next step; the failover once it says it
// is a standby.
TEST_F(FailoverSafetyTest, NoFailoverFromADatabaseThatSaysNothing) {
    RoleState::applied("MIRROR");
    engine.databaseKind = standbycheck::Kind::Unknown;
    engine.databaseSaid = "the database did not answer within the statement runner's time limit";
    QTcpServer primaryLink;
    ASSERT_TRUE(primaryLink.listen(QHostAddress::LocalHost));
    g::Config.SOCKET_PORT = QString::number(primaryLink.serverPort());
    for (int i = 0; i < 12; ++i) tick();
    EXPECT_EQ(engine.databaseChecks, 3);
    EXPECT_FALSE(engine.calls.contains("SWITCH"));
    EXPECT_FALSE(primaryLink.hasPendingConnections());
    EXPECT_EQ(engine.networkChecks, 0);
    EXPECT_EQ(modACC::takeoverStage(), "");
    EXPECT_TRUE(controller().databaseSaidNothingReported());
    const QString text =
        "!!! NO FAILOVER: this host's database does not say whether it is a standby (the "
        "database did not answer within the statement runner's time limit) on " +
        g::Config.LOCAL_IP +
        ": \"SWITCH\" is not sent and the primary is not told to step down. Asked again at the "
        "next failover !!!";
    EXPECT_EQ(g::LastError, text);
    EXPECT_EQ(alarms, QStringList({"No failover: database does not answer !!!|" + text}));
    EXPECT_EQ(errorLog().filter("frm_MAIN.T_DBPing_Timer() -  - 440:!!! NO FAILOVER").size(), 1);
    EXPECT_TRUE(RoleState::summary().contains(
        "Next: this host's database does not say whether it is a standby"))
        << RoleState::summary().toStdString();

    engine.databaseKind = standbycheck::Kind::Standby;
    for (int i = 0; i < 4; ++i) tick();
    EXPECT_EQ(engine.calls.count("SWITCH"), 1);
    EXPECT_FALSE(RoleState::summary().contains("does not say"))
        << RoleState::summary().toStdString();
}

// The takeover's progress is stored before "SWITCH" goes out: the primary, which steps down on
// it, finds this host's row saying a takeover is under way. From a database this host activated
// itself (no standby any more, its row saying the activation came as far as the conversion) the
// failover goes on as from a standby; a row from before a conversion proves nothing, and such a
// database is refused like an old primary's.
TEST_F(FailoverSafetyTest, TakeoverIsStoredBeforeSwitchGoesOut) {
    const struct {
        standbycheck::Kind kind;
        const char* stageBefore;
        const char* stageAtSwitch;
    } cases[] = {
        {standbycheck::Kind::Standby, "", "SWITCH"},
        {standbycheck::Kind::NotStandby, "ACTIVATED", "SWITCH ACTIVATED"},
        {standbycheck::Kind::NotStandby, "SWITCH ACTIVATED", "SWITCH ACTIVATED"},
        {standbycheck::Kind::NotStandby, "SWITCH", "(no connection)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stageAtSwitch);
        g::Config.ROLE = "MIRROR";
        engine.calls.clear();
        engine.databaseKind = c.kind;
        ASSERT_TRUE(modACC::storeTakeover(c.stageBefore));
        QTcpServer primaryLink;
        ASSERT_TRUE(primaryLink.listen(QHostAddress::LocalHost));
        g::Config.SOCKET_PORT = QString::number(primaryLink.serverPort());
        QString stageWhenConnected = "(no connection)";
        QObject::connect(&primaryLink, &QTcpServer::newConnection,
                         [&] { stageWhenConnected = modACC::takeoverStage(); });
        for (int i = 0; i < 4; ++i) tick();
        const bool sent = QString(c.stageAtSwitch) != "(no connection)";
        EXPECT_EQ(engine.calls.count("SWITCH"), sent ? 1 : 0);
        EXPECT_EQ(stageWhenConnected, c.stageAtSwitch);
    }
}

// After a failover the old primary did not hear, the new primary offers "SWITCH" at each tick of
// T_STEPDOWN until it is delivered; one tick later it stops (and asks for the cluster address).
// While the old primary's database gives no answer the order's reason cannot be checked, and
// nothing is sent; the order sent names the incarnation the activation ended.
TEST_F(FailoverSafetyTest, UnheardSwitchIsOfferedAgainUntilDelivered) {
    failOverUnheard();
    EXPECT_TRUE(state().T_STEPDOWN.enabled());
    EXPECT_EQ(controller().stepDownOffersLeft(), MainController::kStepDownOffers);
    // Stored, so that a restart offers it again.
    EXPECT_EQ(modACC::stepDownOwed(), "127.0.0.1") << errorLog().join('\n').toStdString();
    QTcpServer oldPrimary;
    offer();
    offer();
    EXPECT_EQ(controller().stepDownOffersLeft(), MainController::kStepDownOffers - 2);
    EXPECT_TRUE(state().T_STEPDOWN.enabled());
    EXPECT_TRUE(functionLog().contains(
        "\"SWITCH\" not offered to 127.0.0.1 now, its reason cannot be checked: the partner's "
        "database gives no answer ()"))
        << functionLog().join('\n').toStdString();
    EXPECT_EQ(modACC::stepDownOwed(), "127.0.0.1");

    // The old primary is reached again, its database open in the incarnation the activation
    // ended.
    engine.incarnations["REMOTE"] = openIn(1000);
    ASSERT_TRUE(oldPrimary.listen(QHostAddress::LocalHost, g::Config.SOCKET_PORT.toUShort()));
    offer();
    // The offer let events run: the server may have taken the connection already.
    ASSERT_TRUE(oldPrimary.hasPendingConnections() || oldPrimary.waitForNewConnection(5000));
    QTcpSocket* heard = oldPrimary.nextPendingConnection();
    QByteArray message;
    while (heard->state() == QAbstractSocket::ConnectedState && heard->waitForReadyRead(5000))
        message += heard->readAll();
    message += heard->readAll();
    EXPECT_EQ(message, "SWITCH;2000;1000");
    EXPECT_TRUE(g::LastError.startsWith("\"SWITCH\" delivered to the old primary 127.0.0.1 at "))
        << g::LastError.toStdString();
    EXPECT_TRUE(RoleState::nextStep().startsWith("build a new mirror on 127.0.0.1"));
    EXPECT_EQ(modACC::stepDownOwed(), "");
    EXPECT_TRUE(state().T_STEPDOWN.enabled());
    // The tick that asks for the cluster address inside another handler's wait asks once that
    // wait is over, with no further tick: the address check asks the database and the network.
    onlyOwnTicks();
    {
        const platform::WaitScope anotherHandlerWaits;
        offer();
        offer();
        EXPECT_TRUE(state().T_STEPDOWN.enabled());
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(state().T_STEPDOWN.enabled());
    EXPECT_EQ(engine.calls.count("SWITCH"), 1);
}

// The offers are bounded: after the last one the new primary raises the alarm and stops.
TEST_F(FailoverSafetyTest, OffersEndAfterTheirBound) {
    failOverUnheard();
    for (int i = 0; i < MainController::kStepDownOffers; ++i) offer();
    EXPECT_TRUE(state().T_STEPDOWN.enabled());
    offer();
    EXPECT_FALSE(state().T_STEPDOWN.enabled());
    EXPECT_TRUE(g::LastError.startsWith("!!! \"SWITCH\" never delivered to the old primary"))
        << g::LastError.toStdString();
    EXPECT_EQ(alarms.filter("Old primary never told !!!").size(), 1);
    // Still owed until heard: a restart offers it again.
    EXPECT_EQ(modACC::stepDownOwed(), "127.0.0.1");
}

// A new primary that stepped down itself owes nothing any more: the next tick ends the offers
// and clears the stored step-down.
TEST_F(FailoverSafetyTest, OffersEndWhenThisHostIsNoLongerThePrimary) {
    failOverUnheard();
    g::Config.ROLE = "MIRROR";
    offer();
    EXPECT_FALSE(state().T_STEPDOWN.enabled());
    EXPECT_EQ(modACC::stepDownOwed(), "");
}

// After the failover the new primary's page says what comes next: its partner, the old
// primary, must be built anew as its mirror, whatever state its database was left in (here
// stopped, the old primary told to step down). Not when the switch did not make this host a
// primary whose database serves.
TEST_F(FailoverSafetyTest, NewPrimaryAsksForANewMirrorOnItsPartner) {
    struct Case {
        const char* name;
        bool becomesPrimary;
        const char* openMode;
        bool asked;
    };
    const Case cases[] = {
        {"took over", true, "READ WRITE", true},
        {"its database does not answer", true, "", false},
        {"switch refused", false, "READ WRITE", false},
    };
    QTcpServer primaryLink;
    ASSERT_TRUE(primaryLink.listen(QHostAddress::LocalHost));
    g::Config.SOCKET_PORT = QString::number(primaryLink.serverPort());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g::Config.ROLE = "MIRROR";
        RoleState::reset();
        RoleState::applied("MIRROR");
        state().T_DBPing.setEnabled(true);
        engine.openMode = c.openMode;
        engine.switchesTold.clear();
        engine.effects["SWITCH"] = [&c] {
            if (c.becomesPrimary) {
                g::Config.ROLE = "PRIMARY";
                RoleState::applied("PRIMARY");
            }
        };
        for (int i = 0; i < 4; ++i) tick();
        ASSERT_EQ(engine.switchesTold, QList<bool>({true}));
        EXPECT_EQ(RoleState::summary().contains(
                      "Next: build a new mirror on 127.0.0.1 (the old primary): until then no "
                      "standby follows this database."),
                  c.asked)
            << RoleState::summary().toStdString();
        while (primaryLink.hasPendingConnections()) delete primaryLink.nextPendingConnection();
    }
}
