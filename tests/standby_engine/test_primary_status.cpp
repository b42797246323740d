#include <gtest/gtest.h>

#include <QScopeGuard>

#include "standby_engine/primary.h"
#include "startup_config/modTOOLS.h"
#include "tests/standby_engine/MirrorSimTest.h"

// Reading the primary's state and the mirroring cycle, against the simulated pair. The primary
// has archived sequences 5 to 9; the standby has applied 9 and is mounted.
namespace {

using PrimaryStatusTest = MirrorSimTest;

const QString kEnterCopy = "func primary_last_arc: enter copy_arc";
const QString kExitCopy = "func primary_last_arc: exit copy_arc";
const QString kRecover = "func mirror_recover -> enter";
const QString kGap = "!!! LogGap detected - Try to correct";

// How many times the label was written while `action` ran.
template <class Action>
int writesOf(UiLabel& label, Action&& action) {
    int writes = 0;
    const auto connection = QObject::connect(&label, &UiLabel::changed, [&] { ++writes; });
    action();
    QObject::disconnect(connection);
    return writes;
}

}  // namespace

TEST_F(PrimaryStatusTest, OpenModeIsReadFromThePrimaryOnEitherHost) {
    // The mirror host asks the other host's database; the primary host its own. Either way the
    // answer is the primary's open mode, never the standby's "MOUNTED".
    EXPECT_EQ(primary::primary_open_mode(), "READ WRITE");
    EXPECT_TRUE(functionLog().contains("primary_open_mode : READ WRITE"));

    pair.actAsPrimaryHost();
    mainState().lbl_primary_open_mode.setCaption("-");
    EXPECT_EQ(primary::primary_open_mode(), "READ WRITE");
    EXPECT_EQ(mainState().lbl_primary_open_mode.caption(), "READ WRITE");
    EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());

    // The mirror-only procedures do nothing on the primary host.
    const QStringList before = functionLog();
    EXPECT_EQ(primary::primary_last_arc(), "");
    primary::primary_version();
    EXPECT_EQ(functionLog(), before);
    EXPECT_EQ(mainState().lbl_primary_last_arc.caption(), "0");
}

TEST_F(PrimaryStatusTest, VersionLineWithAndWithoutMajorRelease) {
    primary::primary_version();
    EXPECT_TRUE(functionLog().contains("OraVersion : 10.2.0.4.0 [10]"));

    ASSERT_TRUE(simctl({"sql", "PRIM", "UPDATE v_instance SET VERSION = '10'"}));
    primary::primary_version();
    EXPECT_TRUE(functionLog().contains("OraVersion : 10 []"));
    ASSERT_EQ(errorLog().size(), 1);
    EXPECT_TRUE(errorLog()[0].contains("primary.primary_version() -  - 5:"));
}

TEST_F(PrimaryStatusTest, BusyMarkerKeepsBothMarkedProceduresOut) {
    mainState().lbl_PROCESS.setCaption("backup");
    EXPECT_EQ(primary::primary_last_arc(), "");
    EXPECT_EQ(primary::primary_open_mode(), "");
    EXPECT_EQ(mainState().lbl_primary_last_arc.caption(), "0");
    EXPECT_EQ(mainState().lbl_primary_open_mode.caption(), "-");
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "backup");
    // The version has no job name of its own and runs anyway.
    primary::primary_version();
    EXPECT_TRUE(functionLog().contains("OraVersion : 10.2.0.4.0 [10]"));
}

TEST_F(PrimaryStatusTest, NoArchivedOnlineGroupLeavesTheCycleAlone) {
    ASSERT_TRUE(simctl({"sql", "PRIM", "UPDATE v_log SET ARCHIVED = 'NO'"}));
    EXPECT_EQ(primary::primary_last_arc(), "");
    EXPECT_EQ(mainState().lbl_primary_last_arc.caption(), "0");
    EXPECT_EQ(claims, QStringList({"last arc"}));
    EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());
    EXPECT_TRUE(detailLog({kEnterCopy, kRecover, kGap}).isEmpty());
}

TEST_F(PrimaryStatusTest, CycleCopiesOnLagAndRecoversOnlyAMountedMirror) {
    struct Case {
        const char* mla;
        const char* mom;
        QStringList steps;
        int conversionErrors;
    };
    const Case cases[] = {
        // In step: no copy and no recovery, only the closing steps.
        {"9", "MOUNTED", {}, 0},
        // "0" after start counts as lagging.
        {"0", "MOUNTED", {kEnterCopy, kExitCopy, kRecover}, 0},
        // A read-only mirror is not recovered, and the gap check leaves it alone too.
        {"0", "READ ONLY", {kEnterCopy, kExitCopy}, 0},
        // The comparison with "MOUNTED" is exact. The gap check asks the standby, which
        // stands where the primary does: the label's "0" is no gap.
        {"0", "mounted", {kEnterCopy, kExitCopy}, 0},
        // A label that is no number counts as lagging, with one error line.
        {"-", "MOUNTED", {kEnterCopy, kExitCopy, kRecover}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mla) + " / " + c.mom);
        QFile::remove(modLOG::detailLogPath());
        QFile::remove(modLOG::errorLogPath());
        mainState().lbl_mirror_last_arc.setCaption(c.mla);
        mainState().lbl_mirror_open_mode.setCaption(c.mom);
        QString pla;
        const int plaWrites =
            writesOf(mainState().lbl_primary_last_arc, [&] { pla = primary::primary_last_arc(); });
        EXPECT_EQ(pla, "9");
        EXPECT_EQ(plaWrites, 2);
        EXPECT_EQ(mainState().lbl_primary_last_arc.caption(), "9");
        EXPECT_EQ(detailLog({kEnterCopy, kExitCopy, kRecover, kGap}), c.steps);
        EXPECT_EQ(errorLog().filter("primary.primary_last_arc() -  - 13:").size(),
                  c.conversionErrors);
        EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());
    }
    EXPECT_TRUE(functionLog().contains("primary_last_arc : 9"));
}

TEST_F(PrimaryStatusTest, MarkerTakenDuringTheCopyEndsTheCycle) {
    // A job claims the marker as soon as the cycle hands it over for the copy.
    bool taken = false;
    QObject::connect(&mainState().lbl_PROCESS, &UiLabel::changed, [&] {
        if (!taken && mainState().lbl_PROCESS.caption().isEmpty() &&
            claims == QStringList({"last arc"})) {
            taken = true;
            mainState().lbl_PROCESS.setCaption("backup");
        }
    });
    // A gap large enough that the gap check would act if it ran.
    mainState().lbl_mirror_last_arc.setCaption("0");
    mainState().lbl_mirror_open_mode.setCaption("MOUNTED");
    QString pla;
    const int plaWrites =
        writesOf(mainState().lbl_primary_last_arc, [&] { pla = primary::primary_last_arc(); });
    EXPECT_EQ(pla, "9");
    EXPECT_EQ(plaWrites, 1);
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "backup");
    EXPECT_EQ(detailLog({kEnterCopy, kExitCopy, kRecover, kGap}),
              QStringList({kEnterCopy, kExitCopy}));
    EXPECT_FALSE(claims.contains("recover"));
}

// A database's incarnation and ages as it tells them, each age by its own clock: the primary's
// instance restarted and asked 90 s later by its clock; the standby shows the primary's
// incarnation until it is activated, and a later one from then on. A database that is not open
// says so; one that cannot be reached, refuses the logon or does not answer in time says
// nothing of its state.
TEST_F(PrimaryStatusTest, IncarnationAndAgesAsEachDatabaseTellsThem) {
    const auto restore = qScopeGuard([] { DB_FUNC::pollLimits = DB_FUNC::PollLimits(); });
    ASSERT_TRUE(simctl({"clock", "PRIM", "2026-12-14 10:00:00"}));
    QString restart = "startup force";
    std::shared_ptr<ResultTable> table;
    DB_FUNC::DoSelect2(restart, "REMOTE", "SYS", table, "test");
    ASSERT_TRUE(simctl({"clock", "PRIM", "+90"}));
    const primary::DatabaseIncarnation primaryDb = primary::database_incarnation("REMOTE");
    ASSERT_TRUE(primaryDb.answered) << primaryDb.said.toStdString();
    EXPECT_EQ(primaryDb.openMode, "READ WRITE");
    EXPECT_EQ(primaryDb.resetlogsChange, pair.show("PRIM", "resetlogs_change").toLongLong());
    EXPECT_EQ(primaryDb.secondsSinceStartup, 90);
    ASSERT_TRUE(primaryDb.secondsSinceResetlogs.has_value());
    EXPECT_GT(*primaryDb.secondsSinceResetlogs, 90);

    const primary::DatabaseIncarnation standby = primary::database_incarnation("LOCAL");
    ASSERT_TRUE(standby.answered) << standby.said.toStdString();
    EXPECT_EQ(standby.openMode, "MOUNTED");
    EXPECT_EQ(standby.resetlogsChange, primaryDb.resetlogsChange);

    ASSERT_TRUE(simctl({"clock", "STBY", "2026-12-14 11:00:00"}));
    QString activate = "alter database activate standby database;\nalter database open";
    DB_FUNC::DoSelect2(activate, "LOCAL", "SYS", table, "test");
    ASSERT_TRUE(simctl({"clock", "STBY", "+30"}));
    const primary::DatabaseIncarnation activated = primary::database_incarnation("LOCAL");
    ASSERT_TRUE(activated.answered) << activated.said.toStdString();
    EXPECT_EQ(activated.openMode, "READ WRITE");
    EXPECT_GT(activated.resetlogsChange, primaryDb.resetlogsChange);
    EXPECT_EQ(activated.secondsSinceResetlogs, 30);
    // The activation ended the primary's incarnation, and began at the standby's clock's time.
    EXPECT_EQ(activated.priorResetlogsChange, primaryDb.resetlogsChange);
    EXPECT_EQ(activated.resetlogsTime, "2026-12-14 11:00:00");
    EXPECT_EQ(primaryDb.priorResetlogsChange, 0);

    ASSERT_TRUE(simctl({"connect-timeout", "1"}));
    struct Case {
        QStringList fault;  // simctl arguments after "fault PRIM", in turn: each stays on
        bool notOpen;
        const char* said;
    };
    const Case cases[] = {
        {{"cut-off"}, false, "ORA-12170:"},
        {{"hang", "forever"}, false, "no answer within the time limit"},
        {{"refuse-logon"}, false, "ORA-01017:"},
        {{"down"}, true, "ORA-12514:"},
        {{"static-registration"}, true, "ORA-01034:"},
    };
    DB_FUNC::pollLimits.doSelectShort = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.join(' ').toStdString());
        ASSERT_TRUE(simctl({"clear", "PRIM", "all"}));
        ASSERT_TRUE(simctl(QStringList{"fault", "PRIM"} + c.fault));
        const primary::DatabaseIncarnation seen = primary::database_incarnation("REMOTE");
        EXPECT_FALSE(seen.answered);
        EXPECT_EQ(seen.notOpen, c.notOpen);
        EXPECT_TRUE(seen.said.startsWith(c.said)) << seen.said.toStdString();
    }
}
