#include <QTcpServer>
#include <QTimer>

#include "controller/MainController.h"
#include "standby_engine/StandbyCheck.h"
#include "tests/controller/ControllerFakes.h"
#include "tests/standby_engine/MirrorSimTest.h"

// The watchdog's probe as production runs it, against the simulated primary; the role switch
// and the mails are recorded. The peer link is aimed at a closed loopback port.
namespace {

class WatchdogSimTest : public MirrorSimTest {
  protected:
    WatchdogSimTest() {
        engine.realProbe = [](const QString& side, const QString& user, QString* reason) {
            return DB_FUNC::DoConnect(side, user, reason);
        };
        g::Config.ROLE_SWITCH = "true";
        g::Config.PINGS_PRIMARY_DB_ALIVE = "2";
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        g::Config.SOCKET_PORT = QString::number(probe.serverPort());
        probe.close();
        g::Config.REMOTE_IP = "127.0.0.1";
        mainController();
        mainState().T_DBPing.setInterval(10000);
        mainState().T_DBPing.setEnabled(true);
    }
    void tick() { mainState().T_DBPing.triggerTimeout(); }
    RecordingEngine engine;
    RecordingWindows windows;
};

}  // namespace

TEST_F(WatchdogSimTest, StoppedPrimaryLeadsToFailover) {
    QString openModeAtSwitch;
    engine.effects["SWITCH"] = [&] {
        openModeAtSwitch = mainState().lbl_primary_open_mode.caption();
    };
    tick();
    EXPECT_EQ(mainState().sh_PRIMARY.fillColor(), 0xFF00u);
    ASSERT_TRUE(simctl({"fault", "PRIM", "down"}));
    tick();
    tick();
    EXPECT_FALSE(engine.calls.contains("SWITCH"));
    tick();
    EXPECT_EQ(engine.calls.count("SWITCH"), 1);
    EXPECT_EQ(openModeAtSwitch, "---");
    EXPECT_EQ(engine.mails,
              QStringList({"PRIMARY was not available !!|3 of 2", "Role Switch !!!!|"}));
}

// The log tells a stopped database from a cut network: the reason of the first failed probe,
// and again when it changes.
TEST_F(WatchdogSimTest, FailedProbesSayWhy) {
    g::Config.PINGS_PRIMARY_DB_ALIVE = "10";
    ASSERT_TRUE(simctl({"fault", "PRIM", "down"}));
    tick();
    tick();
    ASSERT_TRUE(simctl({"fault", "PRIM", "cut-off"}));
    tick();
    const QStringList reasons = functionLog().filter("DB Ping reason: ");
    ASSERT_EQ(reasons.size(), 2) << reasons.join('\n').toStdString();
    EXPECT_TRUE(reasons[0].startsWith("DB Ping reason: ORA-12514: ")) << reasons[0].toStdString();
    EXPECT_EQ(reasons[1], "DB Ping reason: ORA-12170: TNS:Connect timeout occurred");
    EXPECT_EQ(functionLog().filter("DB Ping False cnt: ").size(), 3);
}

// A primary whose archiver cannot archive (the next archive's name is taken) refuses the probe's
// logon with ORA-00257: it is there, and its filled online logs hold redo no archive has: no
// failover however many probes, one alarm; once it archives again the probes are taken again.
TEST_F(WatchdogSimTest, PrimaryWhoseArchiverIsStuckIsNoDeadPrimary) {
    const QString next = pair.hostPath(SimPair::kPrimaryIp, "/u01/arch/ORCL/1_10_600000001.dbf");
    {
        QFile taken(next);
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(simctl({"switch", "PRIM"}));
    for (int probe = 0; probe < 5; ++probe) tick();
    EXPECT_FALSE(engine.calls.contains("SWITCH"));
    EXPECT_EQ(mainState().sh_PRIMARY.fillColor(), 0xFF00u);
    EXPECT_TRUE(functionLog().filter("DB Ping False").isEmpty());
    const QString alarm = "!!! PRIMARY 127.0.0.1: its archiver cannot archive";
    EXPECT_EQ(functionLog().filter(alarm).size(), 1) << functionLog().join('\n').toStdString();
    EXPECT_TRUE(g::LastError.startsWith(alarm)) << g::LastError.toStdString();
    EXPECT_TRUE(g::LastError.contains("ORA-00257")) << g::LastError.toStdString();
    ASSERT_TRUE(QFile::remove(next));
    ASSERT_TRUE(simctl({"switch", "PRIM"}));
    tick();
    EXPECT_TRUE(functionLog().contains("PRIMARY takes logons again: its archiver archives"));
}

// A blackholed primary: logons hang until the probe's limit ends them; ticks that come meanwhile
// are skipped, and the hung sqlplus is ended.
TEST_F(WatchdogSimTest, HangingLogonsAreEndedAndTicksNotNested) {
    ASSERT_TRUE(simctl({"fault", "PRIM", "hang", "forever"}));
    const DB_FUNC::PollLimits saved = DB_FUNC::pollLimits;
    DB_FUNC::pollLimits.doConnect = 3;
    int ticksDuringProbe = 0;
    QTimer::singleShot(0, [&] {
        ++ticksDuringProbe;
        tick();
    });
    tick();
    DB_FUNC::pollLimits = saved;
    EXPECT_EQ(ticksDuringProbe, 1);
    EXPECT_EQ(engine.calls.count("DoConnect(REMOTE,SYSTEM)"), 1);
    EXPECT_EQ(mainState().sh_PRIMARY.fillColor(), 255u);
    EXPECT_TRUE(functionLog().contains("DB Ping  cnt: 1"));
}

// A cut-off primary: nothing answers, and the client would wait for its connect time-out (60 s
// by default), longer than the probe's own limit. Each probe ends at that limit, counts as
// failed, and the failover comes after PINGS_PRIMARY_DB_ALIVE of them as for a stopped database.
TEST_F(WatchdogSimTest, CutOffPrimaryIsProbedWithinTheProbesLimitThenFailedOver) {
    ASSERT_TRUE(simctl({"connect-timeout", "default"}));
    ASSERT_TRUE(simctl({"fault", "PRIM", "cut-off"}));
    const DB_FUNC::PollLimits saved = DB_FUNC::pollLimits;
    DB_FUNC::pollLimits.doConnect = 3;
    tick();
    tick();
    EXPECT_FALSE(engine.calls.contains("SWITCH"));
    tick();
    DB_FUNC::pollLimits = saved;
    EXPECT_EQ(engine.calls.count("SWITCH"), 1);
    EXPECT_EQ(functionLog().filter("DB Ping  cnt: ").size(), 3);
    EXPECT_TRUE(functionLog().contains("DB Ping reason: no answer within the time limit"));
}

// The standby's instance is down at each failover of a series while the primary stays down; its
// start fails while its parameter file is missing. Only a start that brought the instance up
// uses the series' chance: a failed start is tried again at the next failover, at most three
// times in all; an instance that came up and went down again is not started again; once the
// primary has answered, a new series starts it again. The alarm that the database does not say
// what it is goes out once for each series of refusals.
TEST_F(WatchdogSimTest, DownStandbyIsStartedUntilAStartBringsItUpBoundedInASeries) {
    engine.realLocalDatabase = [](standbycheck::Start start) {
        return standbycheck::askMounted(start);
    };
    const QString parameterFile = g::Config.INIT_ORA;
    struct Failover {
        bool parameterFile;  // the start can bring the instance up
        bool primaryAnswersFirst;
        bool started;  // the check was allowed to start the instance
        bool switched;
    };
    const struct {
        const char* name;
        std::vector<Failover> failovers;
        int alarms;
    } cases[] = {
        {"start succeeds, later down again",
         {{true, false, true, true}, {true, false, false, false}},
         1},
        {"start fails, then succeeds", {{false, false, true, false}, {true, false, true, true}}, 1},
        {"start keeps failing up to the bound",
         {{false, false, true, false},
          {false, false, true, false},
          {false, false, true, false},
          {true, false, false, false}},
         1},
        {"primary answers again: a new series",
         {{false, false, true, false},
          {false, false, true, false},
          {false, false, true, false},
          {true, true, true, true}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.calls.clear();
        engine.databaseStarts.clear();
        const qsizetype alarmsBefore = errorLog()
                                           .filter(
                                               "NO FAILOVER: this host's database does "
                                               "not say")
                                           .size();
        // A primary that answers ends any series left by the case before.
        ASSERT_TRUE(simctl({"clear", "PRIM", "listener-down"}));
        tick();
        QList<bool> expectedStarts;
        for (const Failover& f : c.failovers) {
            if (f.primaryAnswersFirst) {
                ASSERT_TRUE(simctl({"clear", "PRIM", "listener-down"}));
                tick();
            }
            ASSERT_TRUE(simctl({"fault", "PRIM", "listener-down"}));
            ASSERT_TRUE(simctl({"fault", "STBY", "down"}));
            g::Config.INIT_ORA = f.parameterFile ? parameterFile : "/u01/missing/initORCL.ora";
            const qsizetype switches = engine.calls.count("SWITCH");
            // Limit 2: every third failed probe passes it.
            for (int i = 0; i < 3; ++i) tick();
            expectedStarts << f.started;
            EXPECT_EQ(engine.databaseStarts, expectedStarts);
            EXPECT_EQ(pair.show("STBY", "status"), f.switched ? "MOUNTED" : "DOWN");
            EXPECT_EQ(engine.calls.count("SWITCH") - switches, f.switched ? 1 : 0);
        }
        EXPECT_EQ(errorLog().filter("NO FAILOVER: this host's database does not say").size() -
                      alarmsBefore,
                  c.alarms);
    }
    g::Config.INIT_ORA = parameterFile;
}
