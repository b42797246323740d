#include <QTcpServer>
#include <QTimer>

#include "controller/MainController.h"
#include "shared_state/RoleState.h"
#include "standby_engine/EngineValues.h"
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

// What the failover does with this host's own database, by what this host stored of a step-down
// of its primary (the row STEPPED_DOWN stored, none, or the configuration database unreadable)
// and by the state of the database (its instance down, mounted on a primary's control file,
// mounted as a standby), over two failovers of one series and the primary's answer after them.
// A host that stored its step-down sends its database nothing at all and says once that it
// awaits its rebuild; one that cannot read whether it stepped down only asks, never starts or
// mounts; an ordinary mirror's standby found down is still started and mounted, and takes over.
namespace {

enum class Row { Stored, None, Unreadable };
enum class Own { Down, MountedCurrent, MountedStandby };

class StoredStepDownTest : public WatchdogSimTest,
                           public ::testing::WithParamInterface<std::tuple<Row, Own>> {
  protected:
    StoredStepDownTest() {
        engine.realLocalDatabase = [](standbycheck::Start start) {
            return standbycheck::askMounted(start);
        };
    }
    void setUpDatabase(Own own) const {
        if (own == Own::MountedCurrent) {
            // Activated on 10.2: mounted on a primary's control file, as an old primary's is.
            engine::runAsSys(DB_FUNC::DoSelect, "alter database activate standby database;",
                             "LOCAL", "test_activate");
            ASSERT_EQ(pair.show("STBY", "controlfile_type"), "CURRENT");
        }
        if (own == Own::Down) {
            ASSERT_TRUE(simctl({"fault", "STBY", "down"}));
        }
    }
    void setUpRow(Row row) const {
        if (row == Row::Stored) {
            ASSERT_TRUE(modACC::storeSteppedDown(clock.now(), "192.0.2.1"));
        }
        if (row == Row::Unreadable) {
            QFile file(modACC::activeDatabasePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_GT(file.write(QByteArray("no database here\n").repeated(256)), 0);
        }
    }
    // The database as the simulator shows it: its status and control file type.
    QString databaseState() const {
        return pair.show("STBY", "status") + " " + pair.show("STBY", "controlfile_type");
    }
};

std::string storedStepDownName(const ::testing::TestParamInfo<std::tuple<Row, Own>>& info) {
    static const char* const rows[] = {"Stored", "None", "Unreadable"};
    static const char* const owns[] = {"Down", "MountedCurrent", "MountedStandby"};
    return std::string(rows[static_cast<int>(std::get<0>(info.param))]) + "_" +
           owns[static_cast<int>(std::get<1>(info.param))];
}

}  // namespace

TEST_P(StoredStepDownTest, StoredStepDownTouchesNoDatabaseAndIsSaidOncePerSeries) {
    const auto [row, own] = GetParam();
    ASSERT_NO_FATAL_FAILURE(setUpDatabase(own));
    const QString before = databaseState();
    ASSERT_NO_FATAL_FAILURE(setUpRow(row));
    ASSERT_TRUE(simctl({"fault", "PRIM", "listener-down"}));
    // Limit 2: the third and the sixth failed probe each pass it.
    for (int i = 0; i < 6; ++i) tick();

    const bool stored = row == Row::Stored;
    const bool started = row == Row::None && own == Own::Down;
    const bool standby = own == Own::MountedStandby || started;
    EXPECT_EQ(engine.databaseChecks == 0, stored) << engine.databaseChecks;
    // Only where the stored facts say nothing against it may the check start the instance.
    EXPECT_EQ(engine.databaseStarts.contains(true), row == Row::None);
    EXPECT_EQ(databaseState(), started ? QString("MOUNTED STANDBY") : before);
    EXPECT_EQ(engine.calls.contains("SWITCH"), standby && !stored);

    const QStringList errors = errorLog();
    const QString awaits = "is an old primary's, no standby: its primary stepped down at " +
                           clock.now().toString("yyyy-MM-dd HH:mm:ss") + " on the order of " +
                           "192.0.2.1 and no standby has answered here since";
    EXPECT_EQ(errors.filter(awaits).size(), stored ? 1 : 0) << errors.join('\n').toStdString();
    EXPECT_EQ(errors.filter("NO FAILOVER: this host's database is not a standby").size(),
              !stored && own == Own::MountedCurrent ? 1 : 0);
    const QStringList cannotSay = errors.filter("does not say whether it is a standby");
    EXPECT_EQ(cannotSay.size(), row == Row::Unreadable && own == Own::Down ? 1 : 0);
    for (const QString& line : cannotSay)
        EXPECT_TRUE(
            line.contains("neither started nor mounted to be asked: the configuration "
                          "database, which says whether this host's primary stepped "
                          "down, cannot be read"))
            << line.toStdString();
    if (stored) {
        EXPECT_TRUE(g::LastError.contains(awaits)) << g::LastError.toStdString();
        EXPECT_TRUE(g::LastError.endsWith(
            "Create the standby again on this host from the running primary !!!"));
        EXPECT_TRUE(RoleState::nextStep().endsWith(
            "create the standby again on this host from the running primary."))
            << RoleState::nextStep().toStdString();
        EXPECT_TRUE(functionLog().filter("Standby check: ").isEmpty());
    }

    ASSERT_TRUE(simctl({"clear", "PRIM", "listener-down"}));
    tick();
    EXPECT_EQ(functionLog()
                  .filter("PRIMARY answers again: no failover is asked of this host's database "
                          "any more, which still awaits its rebuild as a standby (its primary "
                          "stepped down at ")
                  .size(),
              stored ? 1 : 0);
    EXPECT_EQ(databaseState(), started ? QString("MOUNTED STANDBY") : before);
}

INSTANTIATE_TEST_SUITE_P(
    WatchdogSimTest, StoredStepDownTest,
    ::testing::Combine(::testing::Values(Row::Stored, Row::None, Row::Unreadable),
                       ::testing::Values(Own::Down, Own::MountedCurrent, Own::MountedStandby)),
    storedStepDownName);

// A step-down that is no longer stored in the middle of a series (a standby created here and
// answering): the refusal ends, said once, its alarm and next step cleared, and the standby is
// asked and takes over.
TEST_F(WatchdogSimTest, StepDownClearedInASeriesEndsTheRefusal) {
    engine.realLocalDatabase = [](standbycheck::Start start) {
        return standbycheck::askMounted(start);
    };
    ASSERT_TRUE(modACC::storeSteppedDown(clock.now(), "192.0.2.1"));
    ASSERT_TRUE(simctl({"fault", "PRIM", "listener-down"}));
    for (int i = 0; i < 3; ++i) tick();
    ASSERT_EQ(engine.databaseChecks, 0);
    ASSERT_TRUE(g::LastError.contains("awaits its rebuild")) << g::LastError.toStdString();

    ASSERT_TRUE(modACC::storeSteppedDown(QDateTime()));
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(functionLog().filter("is no longer stored: a standby has answered here since").size(),
              1);
    EXPECT_FALSE(g::LastError.contains("awaits its rebuild")) << g::LastError.toStdString();
    EXPECT_FALSE(RoleState::nextStep().contains("old primary's"));
    EXPECT_EQ(engine.databaseChecks, 1);
    EXPECT_EQ(engine.calls.count("SWITCH"), 1);
}

// A primary down for a quarter of an hour with the step-down stored, the limit passed every
// second probe: the refusal is raised once, its repeats reach the function log at most about
// once a minute, and this host's database is never asked.
TEST_F(WatchdogSimTest, LastingRefusalForAStepDownIsCountedNotRepeated) {
    g::Config.PINGS_PRIMARY_DB_ALIVE = "1";
    ASSERT_TRUE(modACC::storeSteppedDown(clock.now(), "192.0.2.1"));
    ASSERT_TRUE(simctl({"fault", "PRIM", "listener-down"}));
    const int minutes = 15;
    for (int probe = 0; probe < minutes * 6; ++probe) {
        clock.set(clock.now().addSecs(10));
        tick();
    }
    EXPECT_EQ(engine.databaseChecks, 0);
    EXPECT_EQ(errorLog().filter("awaits its rebuild").size(), 1);
    // The first line, then at most a line and a count for each minute.
    const qsizetype lines = functionLog().filter("awaits its rebuild").size();
    EXPECT_GE(lines, 2);
    EXPECT_LE(lines, 2 * minutes + 1);
}
