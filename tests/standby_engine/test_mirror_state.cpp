#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "controller/PeerLink.h"
#include "platform/EventPump.h"
#include "standby_engine/mirror.h"
#include "startup_config/modACC.h"
#include "tests/standby_engine/MirrorSimTest.h"

// The mirror's open modes and its status report, against the simulated standby (mounted, last
// applied sequence 9).
namespace {

using MirrorStateTest = MirrorSimTest;

const QString kStdbyState = "status";

// Runs `statement` on the standby as the engine would.
void onStandby(const QString& statement) {
    std::shared_ptr<ResultTable> table;
    QString text = statement;
    DB_FUNC::DoSelect2(text, "LOCAL", "SYS", table, "test");
}

}  // namespace

TEST_F(MirrorStateTest, ReadsAppliedSequenceAndOpenMode) {
    frm_MAIN_State& main = mainState();
    main.cmd_READ_ONLY.setCaption("Read Only is on");
    main.cmd_READ_ONLY.setBackColor(UiButton::kGreen);
    EXPECT_EQ(mirror::mirror_last_arc("NO"), "9");
    EXPECT_EQ(main.lbl_mirror_last_arc.caption(), "9");
    EXPECT_EQ(main.lbl_mirror_open_mode.caption(), "MOUNTED");
    EXPECT_EQ(main.cmd_READ_ONLY.caption(), "Read Only is off");
    EXPECT_EQ(main.cmd_READ_ONLY.backColor(), UiButton::kWhite);
    EXPECT_TRUE(main.lbl_PROCESS.caption().isEmpty());
    const QStringList log = functionLog();
    EXPECT_TRUE(log.contains("mirror_last_arc : 9"));
    EXPECT_TRUE(log.contains("mirror_open_mode : MOUNTED"));

    // An empty log history leaves the label as it is and gives no value.
    ASSERT_TRUE(simctl({"sql", "STBY", "DELETE FROM v_log_history"}));
    main.lbl_mirror_last_arc.setCaption("0");
    EXPECT_EQ(mirror::mirror_last_arc("NO"), "");
    EXPECT_EQ(main.lbl_mirror_last_arc.caption(), "0");
    EXPECT_TRUE(functionLog().contains("mirror_last_arc : "));
}

TEST_F(MirrorStateTest, BusyMarkerOrReadWriteLabelStopsTheRead) {
    frm_MAIN_State& main = mainState();
    main.lbl_PROCESS.setCaption("backup");
    EXPECT_EQ(mirror::mirror_last_arc("YES"), "");
    EXPECT_EQ(mirror::mirror_to_read_only(), "");
    EXPECT_EQ(mirror::mirror_back_to_standby(), "");
    EXPECT_EQ(main.lbl_PROCESS.caption(), "backup");
    main.lbl_PROCESS.setCaption("");

    main.lbl_mirror_open_mode.setCaption("READ WRITE");
    const QString sqlView = main.txt_sql.text();
    EXPECT_EQ(mirror::mirror_last_arc("YES"), "");
    EXPECT_EQ(main.txt_sql.text(), sqlView) << "no statement may run";
    EXPECT_TRUE(functionLog().isEmpty());
    EXPECT_TRUE(main.lbl_PROCESS.caption().isEmpty());
    EXPECT_EQ(pair.show("STBY", kStdbyState), "MOUNTED");
}

TEST_F(MirrorStateTest, ReadOnlyAndBackToStandby) {
    frm_MAIN_State& main = mainState();
    EXPECT_EQ(mirror::mirror_to_read_only(), "READ ONLY");
    EXPECT_EQ(main.lbl_mirror_open_mode.caption(), "READ ONLY");
    EXPECT_EQ(main.cmd_READ_ONLY.caption(), "Read Only is on");
    EXPECT_EQ(main.cmd_READ_ONLY.backColor(), UiButton::kGreen);
    EXPECT_EQ(pair.show("STBY", "open_mode"), "READ ONLY");
    EXPECT_TRUE(functionLog().contains("mirror_to_read_only : READ ONLY"));
    EXPECT_EQ(detailLog({"mirror_to_read_only - enter", "mirror_to_read_only - exit"}),
              QStringList({"mirror_to_read_only - enter", "mirror_to_read_only - exit"}));

    // A read-only mirror is not restarted at program start.
    claims.clear();
    mirror::mirror_last_arc("YES");
    EXPECT_EQ(claims, QStringList({"M_last_arc"}));

    EXPECT_EQ(mirror::mirror_back_to_standby(), "MOUNTED");
    EXPECT_EQ(pair.show("STBY", kStdbyState), "MOUNTED");
    EXPECT_EQ(main.lbl_mirror_open_mode.caption(), "MOUNTED");
    EXPECT_EQ(main.cmd_READ_ONLY.caption(), "Read Only is off");
    EXPECT_EQ(main.cmd_READ_ONLY.backColor(), UiButton::kWhite);
    EXPECT_TRUE(functionLog().contains("mirror_back_to_standby : MOUNTED"));
    // The recovery starts again once the marker is free.
    EXPECT_EQ(claims.mid(1), QStringList({"stby", "recover", "M_last_arc"}));
    EXPECT_TRUE(main.lbl_PROCESS.caption().isEmpty());
    // Every line of the scripts ran: none was refused as a command (a CR in a line would be).
    EXPECT_FALSE(main.txt_sql.text().contains("SP2-"));
}

TEST_F(MirrorStateTest, RestartAtProgramStartOnlyForAMirrorInNoKnownMode) {
    frm_MAIN_State& main = mainState();
    ASSERT_TRUE(simctl({"fault", "STBY", "down"}));
    // Any later call keeps a down mirror down.
    EXPECT_EQ(mirror::mirror_last_arc("NO"), "");
    EXPECT_EQ(pair.show("STBY", kStdbyState), "DOWN");
    EXPECT_EQ(claims, QStringList({"M_last_arc"}));

    EXPECT_EQ(mirror::mirror_last_arc("YES"), "");
    EXPECT_EQ(pair.show("STBY", kStdbyState), "MOUNTED");
    EXPECT_EQ(main.lbl_mirror_open_mode.caption(), "MOUNTED");
    EXPECT_EQ(claims.mid(1), QStringList({"M_last_arc", "stby", "recover", "M_last_arc"}));
    EXPECT_EQ(main.lbl_mirror_last_arc.caption(), "9");
}

TEST_F(MirrorStateTest, FailedMountStillStartsTheRecovery) {
    frm_MAIN_State& main = mainState();
    main.cmd_READ_ONLY.setCaption("Read Only is on");
    main.lbl_mirror_open_mode.setCaption("READ ONLY");
    // Without its control files the standby cannot be mounted and stays NOMOUNT.
    for (const char* file : {"/u01/oradata/ORCL/control01.ctl", "/u01/oradata/ORCL/control02.ctl"})
        ASSERT_TRUE(QFile::remove(pair.hostPath(SimPair::kMirrorIp, file)));
    EXPECT_EQ(mirror::mirror_back_to_standby(), "");
    EXPECT_EQ(pair.show("STBY", kStdbyState), "STARTED");
    EXPECT_EQ(main.lbl_mirror_open_mode.caption(), "READ ONLY");
    EXPECT_EQ(main.cmd_READ_ONLY.caption(), "Read Only is on");
    EXPECT_TRUE(claims.contains("recover"));
    EXPECT_TRUE(functionLog().contains("mirror_back_to_standby : "));
}

TEST_F(MirrorStateTest, ActivatedMirrorIsNeverShutDown) {
    frm_MAIN_State& main = mainState();
    onStandby("alter database activate standby database;\nalter database open;");
    ASSERT_EQ(pair.show("STBY", "open_mode"), "READ WRITE");

    // The first read finds it activated: no switching, no activation, no read-only button; the
    // button keeps its caption and no restart follows.
    main.T_SWITCH_LOG_TIMER.setEnabled(true);
    mirror::mirror_last_arc("YES");
    EXPECT_EQ(main.lbl_mirror_open_mode.caption(), "READ WRITE");
    EXPECT_FALSE(main.T_SWITCH_LOG_TIMER.enabled());
    EXPECT_FALSE(main.cmd_MIRROR_ACTIVATE.enabled());
    EXPECT_FALSE(main.cmd_READ_ONLY.enabled());
    EXPECT_EQ(main.cmd_READ_ONLY.caption(), "Read Only is off");
    EXPECT_FALSE(claims.contains("stby"));

    // Back to standby is refused by the label, and by the database when the label does not
    // know yet (a scheduled task right after a program start).
    for (const char* label : {"READ WRITE", "-"}) {
        SCOPED_TRACE(label);
        main.lbl_mirror_open_mode.setCaption(label);
        EXPECT_EQ(mirror::mirror_back_to_standby(), "");
        EXPECT_EQ(pair.show("STBY", "open_mode"), "READ WRITE");
        EXPECT_EQ(main.lbl_mirror_open_mode.caption(), "READ WRITE");
        EXPECT_FALSE(claims.contains("recover"));
        EXPECT_TRUE(main.lbl_PROCESS.caption().isEmpty());
    }
}

// A host that stored its step-down holds an old primary's database, which waits to be created
// again as a standby: neither the start nor the scheduled tasks abort, start, mount or open it,
// whatever its state, and the refusal is said once for each kind. Where the configuration
// database cannot be read, nothing tells: the restart as a standby, which would abort it, is
// refused too, while opening a standby read only goes on. An ordinary mirror is put back as
// before.
enum class StoredStepDown { None, Stored, Unreadable };

struct SteppedDownCase {
    const char* name;
    StoredStepDown row;
    // The old primary's instance stopped, else mounted on its own control file.
    bool down;
    // The instance's state after the start and the two tasks; its database is left not open.
    const char* status;
};

void PrintTo(const SteppedDownCase& c, std::ostream* os) { *os << c.name; }

class SteppedDownStateTest : public MirrorSimTest,
                             public ::testing::WithParamInterface<SteppedDownCase> {};

TEST_P(SteppedDownStateTest, AnOldPrimarysDatabaseIsLeftAsItIs) {
    const SteppedDownCase& c = GetParam();
    if (c.row != StoredStepDown::None) {
        onStandby("alter database activate standby database;");
        ASSERT_EQ(pair.show("STBY", "controlfile_type"), "CURRENT");
        ASSERT_TRUE(modACC::storeSteppedDown(clock.now(), "192.0.2.1"));
    }
    if (c.down) {
        ASSERT_TRUE(simctl({"fault", "STBY", "down"}));
    }
    if (c.row == StoredStepDown::Unreadable) {
        QFile file(modACC::activeDatabasePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("no database here\n").repeated(256));
    }
    mainState().lbl_mirror_open_mode.setCaption("");

    // The start's read, then the scheduled tasks: read only, and back to standby, twice.
    mirror::mirror_last_arc("YES");
    for (int run = 0; run < 2; ++run) {
        mirror::mirror_to_read_only();
        mirror::mirror_back_to_standby();
    }

    EXPECT_EQ(pair.show("STBY", kStdbyState), c.status);
    EXPECT_EQ(pair.show("STBY", "open_mode"), "");
    EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());
    const QStringList log = functionLog();
    const QString why =
        c.row == StoredStepDown::Stored
            ? "this host's primary stepped down at " + clock.now().toString("yyyy-MM-dd HH:mm:ss") +
                  " on the order of 192.0.2.1 and no standby has answered here since: its "
                  "database awaits its rebuild as a standby from the running primary"
            : QString(
                  "the configuration database, which says whether this host's primary "
                  "stepped down, cannot be read");
    EXPECT_EQ(log.count("mirror_back_to_standby : refused, " + why),
              c.row == StoredStepDown::None ? 0 : 1)
        << log.join('\n').toStdString();
    EXPECT_EQ(log.count("mirror_to_read_only : refused, " + why),
              c.row == StoredStepDown::Stored ? 1 : 0)
        << log.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    MirrorStateTest, SteppedDownStateTest,
    ::testing::Values(
        // The ordinary mirror: started and mounted at the start, opened read only and mounted
        // again by the tasks.
        SteppedDownCase{"StandbyDown", StoredStepDown::None, true, "MOUNTED"},
        SteppedDownCase{"StoredAndDown", StoredStepDown::Stored, true, "DOWN"},
        SteppedDownCase{"StoredAndMounted", StoredStepDown::Stored, false, "MOUNTED"},
        SteppedDownCase{"UnreadableAndDown", StoredStepDown::Unreadable, true, "DOWN"}),
    [](const auto& info) { return std::string(info.param.name); });

// An 11g standby open read only with managed recovery applying reports READ ONLY WITH APPLY: a
// documented mode, so neither a restart at program start nor a gap repair, and the read-only
// button shows it as read only.
class Release11MirrorStateTest : public MirrorSimTest {
  protected:
    Release11MirrorStateTest() : MirrorSimTest({"--version", "11.2.0.4.0"}) {}
};

TEST_F(Release11MirrorStateTest, ReadOnlyWithApplyIsAKnownMode) {
    frm_MAIN_State& main = mainState();
    ASSERT_EQ(mirror::mirror_to_read_only(), "READ ONLY");
    onStandby("alter database recover managed standby database disconnect from session;");
    ASSERT_EQ(pair.show("STBY", "open_mode"), "READ ONLY WITH APPLY");
    main.cmd_READ_ONLY.setCaption("Read Only is off");
    main.cmd_READ_ONLY.setBackColor(UiButton::kWhite);
    claims.clear();

    mirror::mirror_last_arc("YES");
    EXPECT_EQ(main.lbl_mirror_open_mode.caption(), "READ ONLY WITH APPLY");
    EXPECT_EQ(main.cmd_READ_ONLY.caption(), "Read Only is on");
    EXPECT_EQ(main.cmd_READ_ONLY.backColor(), UiButton::kGreen);
    EXPECT_EQ(claims, QStringList({"M_last_arc"}));
    EXPECT_EQ(pair.show("STBY", "open_mode"), "READ ONLY WITH APPLY");

    // A gap of five: managed recovery applies what arrives, so nothing is repaired.
    main.lbl_primary_last_arc.setCaption("20");
    mirror::mirror_check_LogGap();
    EXPECT_TRUE(mirrorArchives().isEmpty());
    EXPECT_EQ(claims, QStringList({"M_last_arc"}));
}

// A datafile copied from the primary while its tablespace was in backup mode (as standby
// creation copies them): Oracle refuses to open the standby read only until the redo that
// ended the backup is applied. The refusal is reported and the mirror stays mounted.
TEST_F(MirrorStateTest, ReadOnlyOpenIsRefusedUntilABackupModeCopyIsRecovered) {
    frm_MAIN_State& main = mainState();
    const auto onPrimaryDatabase = [](const QString& statement) {
        std::shared_ptr<ResultTable> table;
        QString text = statement;
        DB_FUNC::DoSelect(text, "REMOTE", "SYS", table, "test");
    };
    const QString users = "/u01/oradata/ORCL/users01.dbf";
    onPrimaryDatabase("alter tablespace USERS begin backup;");
    QFile::remove(pair.hostPath(SimPair::kMirrorIp, users));
    ASSERT_TRUE(QFile::copy(pair.hostPath(SimPair::kPrimaryIp, users),
                            pair.hostPath(SimPair::kMirrorIp, users)));
    ASSERT_TRUE(simctl({"switch", "PRIM"}));
    onPrimaryDatabase("alter tablespace USERS end backup;");
    ASSERT_TRUE(simctl({"switch", "PRIM"}));
    ASSERT_TRUE(copyToMirror(10));
    mirror::mirror_recover();
    ASSERT_EQ(pair.show("STBY", "last_applied"), "10");

    EXPECT_EQ(mirror::mirror_to_read_only(), "MOUNTED");
    EXPECT_EQ(main.lbl_mirror_open_mode.caption(), "MOUNTED");
    EXPECT_EQ(main.cmd_READ_ONLY.caption(), "Read Only is off");
    EXPECT_TRUE(main.txt_sql.text().contains("ORA-01194"));
    EXPECT_EQ(errorLog().filter("mirror.mirror_to_read_only() -  - ").size(), 1);

    // Once the end of the backup is applied, it opens.
    ASSERT_TRUE(copyToMirror(11));
    mirror::mirror_recover();
    EXPECT_EQ(mirror::mirror_to_read_only(), "READ ONLY");
    EXPECT_EQ(main.cmd_READ_ONLY.caption(), "Read Only is on");
    EXPECT_EQ(errorLog().filter("mirror.mirror_to_read_only() -  - ").size(), 1);
}

TEST_F(MirrorStateTest, OnThePrimaryHostNothingHappens) {
    pair.actAsPrimaryHost();
    EXPECT_EQ(mirror::mirror_last_arc("YES"), "");
    EXPECT_EQ(mirror::mirror_to_read_only(), "");
    EXPECT_EQ(mirror::mirror_back_to_standby(), "");
    EXPECT_TRUE(claims.isEmpty());
    EXPECT_TRUE(functionLog().isEmpty());
    EXPECT_EQ(detailLog(), QStringList({"mirror_to_read_only - enter",
                                        "mirror_to_read_only - exit cause PRIMARY"}));
    EXPECT_EQ(pair.show("PRIM", "open_mode"), "READ WRITE");
}

// The status report goes to the primary's peer-link port; here a listener on loopback stands
// in for the primary.
class StatusReportTest : public MirrorSimTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        g::Config.REMOTE_IP = "127.0.0.1";
        g::Config.SOCKET_PORT = QString::number(server.serverPort());
        // The engine's reports go out through the peer link, as in the program.
        PeerLink::carryEngineMessages();
        // The link itself must carry a report, or the checks below would prove nothing.
        ASSERT_TRUE(PeerLink::sendToPrimary("probe", PeerLink::Sender::StatusReport));
        ASSERT_EQ(received(1), QStringList({"probe"}));
    }

    // The messages that arrived, each read until its sender closed: waits for `expected` of
    // them (at most 5 s); with none expected it lets a stray one show for a moment.
    QStringList received(int expected) {
        QStringList messages;
        QElapsedTimer waited;
        waited.start();
        const qint64 limit = expected > 0 ? 5000 : 300;
        while (waited.elapsed() < limit && (expected == 0 || messages.size() < expected)) {
            platform::pumpEvents();
            while (QTcpSocket* connection = server.nextPendingConnection()) open << connection;
            for (QTcpSocket* connection : std::as_const(open)) {
                pending[connection] += connection->readAll();
                if (connection->state() != QAbstractSocket::ConnectedState) {
                    messages << QString::fromLatin1(pending.take(connection));
                    open.removeOne(connection);
                    connection->deleteLater();
                    break;
                }
            }
        }
        return messages;
    }

    QTcpServer server;
    QList<QTcpSocket*> open;
    QHash<QTcpSocket*, QByteArray> pending;
};

TEST_F(StatusReportTest, ReportsWhatThisReadFoundAndThePrimarysValues) {
    frm_MAIN_State& main = mainState();
    main.lbl_primary_last_arc.setCaption("1236");
    main.lbl_last_copied_log.setCaption("1235");
    g::Config.TEMP_MIRROR = "false";
    mirror::mirror_last_arc("NO");
    EXPECT_EQ(received(1), QStringList({"ACT;MOUNTED;9;1236;1235"}));

    // A fresh standby without log history reports no sequence.
    ASSERT_TRUE(simctl({"sql", "STBY", "DELETE FROM v_log_history"}));
    mirror::mirror_last_arc("NO");
    EXPECT_EQ(received(1), QStringList({"ACT;MOUNTED;;1236;1235"}));

    // A temporary second mirror reports nothing, in any letter case, and so does one whose
    // setting is neither "true" nor "false"; "False" is a mirror that reports.
    for (const char* temporary : {"true", "TRUE", "", "no"}) {
        g::Config.TEMP_MIRROR = temporary;
        mirror::mirror_last_arc("NO");
        EXPECT_TRUE(received(0).isEmpty()) << temporary;
    }
    g::Config.TEMP_MIRROR = "False";
    mirror::mirror_last_arc("NO");
    EXPECT_EQ(received(1), QStringList({"ACT;MOUNTED;;1236;1235"}));
}
