/*
 * Exercises the primary's parameter reading, the "_cpy" control-file copies on the mirror and the
 * recycle-bin check against a simulated primary/mirror pair, using simctl to edit the primary's
 * views and to inject faults. Each test reads state from globals in namespace primary, from the
 * function and detail logs, from the claimed job names in claims, and from the lbl_PROCESS busy
 * marker. A fixture resets those globals after every test, so a test that expects empty lists can
 * rely on that reset. A derived fixture starts the pair as release 9.2 to cover the missing
 * recycle-bin views.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "standby_engine/modBACKUP_RESTORE.h"
#include "standby_engine/primary.h"
#include "tests/standby_engine/MirrorSimTest.h"

// The primary's parameter lists, the "_cpy" control-file copies and the recycle bin, against the
// simulated pair (primary with control01.ctl and control02.ctl and three redo groups).
namespace {

const QString kOradata = "/u01/oradata/ORCL/";

class PrimaryParametersTest : public MirrorSimTest {
  protected:
    using MirrorSimTest::MirrorSimTest;
    // The lists and counts are shared globals that survive between tests; zeroing them lets tests
    // such as the empty-list copy case start from count 0.
    void TearDown() override {
        primary::control_files.clear();
        primary::control_file_count = 0;
        primary::redo_log_files.clear();
        primary::redo_log_file_count = 0;
    }
    // The value goes into the SQL unquoted, so string values must bring their own quotes, and the
    // bare word NULL stores a SQL null.
    void setPrimaryParameter(const QString& name, const QString& value) {
        ASSERT_TRUE(
            simctl({"sql", "PRIM",
                    "UPDATE v_parameter SET VALUE = " + value + " WHERE NAME = '" + name + "'"}));
    }
    // Fills DBA_RECYCLEBIN of the primary with `count` objects of SCOTT and `own` of SYS.
    void fillRecycleBin(int count, int own) {
        // Emptying the bin first keeps one case's rows from adding to the next case's counts.
        ASSERT_TRUE(simctl({"sql", "PRIM", "DELETE FROM dba_recyclebin"}));
        const QString insert =
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < %1) "
            "INSERT INTO dba_recyclebin(OWNER, OBJECT_NAME) SELECT '%2', 'BIN$' || x FROM n";
        // The recursive anchor SELECT 1 always yields a row, so a count of 0 would still insert
        // one object; the guard skips the insert instead.
        if (count > 0) {
            ASSERT_TRUE(simctl({"sql", "PRIM", insert.arg(count).arg("SCOTT")}));
        }
        if (own > 0) {
            ASSERT_TRUE(simctl({"sql", "PRIM", insert.arg(own).arg("SYS")}));
        }
    }
    // The prefix is escaped and anchored at the start, so "[" and "$" in prefixes such as
    // "ControlFile [" match literally.
    static QStringList detailWithPrefix(const QString& prefix) {
        return detailLog().filter(QRegularExpression("^" + QRegularExpression::escape(prefix)));
    }
};

// 9.2 has no recycle bin: its views came with 10g.
class Release9PrimaryParametersTest : public PrimaryParametersTest {
  protected:
    // The pair is started with the 9.2 version string, where the count of DBA_RECYCLEBIN fails
    // with ORA-00942.
    Release9PrimaryParametersTest() : PrimaryParametersTest({"--version", "9.2.0.8.0"}) {}
};

}  // namespace

TEST_F(PrimaryParametersTest, FillsTheListsAndLogsTheParameters) {
    setPrimaryParameter("log_archive_dest_1", "'/u01/arch/ORCL/'");
    primary::primary_get_parameters();

    EXPECT_EQ(primary::control_file_count, 2);
    EXPECT_EQ(primary::control_files,
              std::vector<QString>({kOradata + "control01.ctl", kOradata + "control02.ctl"}));
    EXPECT_EQ(primary::redo_log_file_count, 3);
    EXPECT_EQ(primary::redo_log_files.front(), kOradata + "redo01.log");
    EXPECT_EQ(detailWithPrefix("ControlFile ["),
              QStringList({"ControlFile [1]" + kOradata + "control01.ctl",
                           "ControlFile [2]" + kOradata + "control02.ctl"}));
    EXPECT_EQ(detailWithPrefix("RedoLog [").size(), 3);
    // The archive destination loses one trailing separator; the order of the lines is fixed.
    EXPECT_EQ(detailWithPrefix("LOG_ARCHIVE_DEST : "),
              QStringList({"LOG_ARCHIVE_DEST : /u01/arch/ORCL"}));
    // Filtering the detail log to these three lines and comparing them with the same list checks
    // that each appears exactly once and in this order.
    EXPECT_EQ(detailLog({"Get from v$parameter", "Get ControlFiles", "Get RedoLogFiles"}),
              QStringList({"Get from v$parameter", "Get ControlFiles", "Get RedoLogFiles"}));
    EXPECT_TRUE(functionLog().contains("primary_get_parameters"));
    // Exactly one job name is claimed, and the empty caption shows the busy marker was released
    // afterwards.
    EXPECT_EQ(claims, QStringList({"get para"}));
    EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());
}

TEST_F(PrimaryParametersTest, NullValuesKeepThePreviousRunsText) {
    setPrimaryParameter("spfile", "'/u01/app/dbs/spfileORCL.ora'");
    primary::primary_get_parameters();
    // SPFILE set to null must log the first run's path again rather than an empty or "null" value.
    setPrimaryParameter("spfile", "NULL");
    setPrimaryParameter("service_names", "NULL");
    primary::primary_get_parameters();
    EXPECT_EQ(detailWithPrefix("SPFILE : "), QStringList({"SPFILE : /u01/app/dbs/spfileORCL.ora",
                                                          "SPFILE : /u01/app/dbs/spfileORCL.ora"}));
    // A parameter taken always shows the "null" it read.
    EXPECT_EQ(detailWithPrefix("SERVICE_NAME : ").last(), "SERVICE_NAME : null");
}

TEST_F(PrimaryParametersTest, UnansweredQueryLeavesTheLists) {
    primary::primary_get_parameters();
    // The fault makes the primary stop answering, so the second run's query gets no reply.
    ASSERT_TRUE(simctl({"fault", "PRIM", "down"}));
    primary::primary_get_parameters();
    EXPECT_EQ(primary::control_file_count, 2);
    EXPECT_EQ(primary::redo_log_file_count, 3);
    // Only the first, answered run adds the function-log entry.
    EXPECT_EQ(functionLog().filter("primary_get_parameters").size(), 1);
    EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());

    // Held by another job: nothing runs and the marker stays.
    mainState().lbl_PROCESS.setCaption("recover");
    // Clearing the list first means any refill would prove a run happened despite the held marker.
    primary::control_files.clear();
    primary::primary_get_parameters();
    EXPECT_TRUE(primary::control_files.empty());
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "recover");
}

TEST_F(PrimaryParametersTest, OnThePrimaryHostItReadsItsOwnDatabase) {
    pair.actAsPrimaryHost();
    primary::primary_get_parameters();
    EXPECT_EQ(primary::control_file_count, 2);
    // On the primary host the control-file query text shows up in the SQL box, which is the
    // evidence that the local database was read.
    EXPECT_TRUE(mainState().txt_sql.text().contains("from v$controlfile order by name"));
}

TEST_F(PrimaryParametersTest, CopiesTheControlFilesAsCpyOnTheMirror) {
    primary::primary_get_parameters();
    // Stale copies are removed first, so matching contents prove this call wrote them.
    for (const QString& name : primary::control_files)
        QFile::remove(pair.hostPath(SimPair::kMirrorIp, name + "_cpy"));
    modBACKUP_RESTORE::copy_controlfiles();
    for (const QString& name : primary::control_files) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(TestProgramFolder::readFile(pair.hostPath(SimPair::kMirrorIp, name + "_cpy")),
                  TestProgramFolder::readFile(pair.hostPath(SimPair::kPrimaryIp, name)));
    }
    EXPECT_EQ(detailLog({"copy_controlfiles - enter", "copy_controlfiles - exit"}).size(), 2);
    EXPECT_TRUE(claims.contains("copy_control"));
    EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());
}

TEST_F(PrimaryParametersTest, ControlFileCopiesNeverOnThePrimaryAndEmptyWithoutList) {
    // TearDown left the count at 0, so only the enter and exit lines may appear.
    modBACKUP_RESTORE::copy_controlfiles();  // count 0: only the two lines
    EXPECT_EQ(detailLog({"copy_controlfiles - enter", "copy_controlfiles - exit"}),
              QStringList({"copy_controlfiles - enter", "copy_controlfiles - exit"}));

    primary::primary_get_parameters();
    pair.actAsPrimaryHost();
    claims.clear();
    modBACKUP_RESTORE::copy_controlfiles();
    // On the primary host no job is claimed and no copy file appears on the mirror.
    EXPECT_TRUE(claims.isEmpty());
    EXPECT_FALSE(QFile::exists(pair.hostPath(SimPair::kMirrorIp, kOradata + "control01.ctl_cpy")));
}

// A program start that found another job running skipped the list and the copies: a job holding
// the marker makes them later, makes a lost copy again, and does nothing while they are complete.
TEST_F(PrimaryParametersTest, CopiesTheStartSkippedAreCompletedLater) {
    const auto copyOf = [&](const QString& name) {
        return pair.hostPath(SimPair::kMirrorIp, kOradata + name + "_cpy");
    };
    for (const char* name : {"control01.ctl", "control02.ctl"}) QFile::remove(copyOf(name));
    // With both copies gone the check reports incomplete, even though the list is empty.
    EXPECT_FALSE(modBACKUP_RESTORE::controlFileCopiesComplete());
    // The list is read here (count becomes 2) before the copies are made.
    modBACKUP_RESTORE::completeControlFileCopiesNow();
    EXPECT_EQ(primary::control_file_count, 2);
    EXPECT_TRUE(modBACKUP_RESTORE::controlFileCopiesComplete());
    for (const char* name : {"control01.ctl", "control02.ctl"})
        EXPECT_EQ(TestProgramFolder::readFile(copyOf(name)),
                  TestProgramFolder::readFile(pair.hostPath(SimPair::kPrimaryIp, kOradata + name)))
            << name;

    // One copy lost: the copies are made again, the list is not read again.
    QFile::remove(copyOf("control02.ctl"));
    // Counting the list-read lines before and after shows the second call copied without reading
    // the list again.
    const qsizetype listed = detailWithPrefix("Get ControlFiles").size();
    modBACKUP_RESTORE::completeControlFileCopiesNow();
    EXPECT_TRUE(QFile::exists(copyOf("control02.ctl")));
    EXPECT_EQ(detailWithPrefix("Get ControlFiles").size(), listed);
    // With all copies present, the third call must not enter copy_controlfiles at all.
    const qsizetype copied = detailWithPrefix("copy_controlfiles - enter").size();
    modBACKUP_RESTORE::completeControlFileCopiesNow();
    EXPECT_EQ(detailWithPrefix("copy_controlfiles - enter").size(), copied);
}

TEST_F(PrimaryParametersTest, RecycleBinShowAndClear) {
    struct Case {
        const char* mode;
        int objects;
        bool result;
        bool warns;
        const char* job;
    };
    // Rows 1 and 2 put the warning threshold between 5000 and 5001 objects; "clear" purges without
    // warning even at 20000; the capitalised "Show" claims no job and returns false, so the mode
    // is matched case-sensitively.
    const Case cases[] = {
        {"show", 5000, false, false, "show recyclebin"},
        {"show", 5001, true, true, "show recyclebin"},
        {"clear", 20000, false, false, "purge recyclebin"},
        {"Show", 6000, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + std::to_string(c.objects));
        // Three of the objects belong to SYS, so for example 5001 becomes 4998 SCOTT plus 3 SYS:
        // 5001 in dba_recyclebin and 3 in user_recyclebin.
        fillRecycleBin(c.objects - 3, 3);
        // Removing both log files and clearing LastError and claims gives each case a fresh log to
        // compare exactly.
        QFile::remove(modLOG::functionLogPath());
        QFile::remove(modLOG::detailLogPath());
        g::LastError.clear();
        claims.clear();

        EXPECT_EQ(primary::primary_purge_recyclebin(c.mode), c.result);
        const QStringList log = functionLog();
        const QString count = QString::number(c.objects);
        EXPECT_EQ(g::LastError.isEmpty(), !c.warns);
        EXPECT_EQ(
            log.contains("dba_recylebin contains " + count + " objects and should be cleared!"),
            c.warns);
        EXPECT_EQ(claims, c.job ? QStringList({c.job}) : QStringList());
        EXPECT_TRUE(detailLog().contains(count + "in dba_recyclebin"));
        EXPECT_TRUE(detailLog().contains("3in user_recyclebin"));
        // A purge must log both counts before and both zero counts after, between the start and
        // stop lines.
        if (QString(c.mode) == "clear") {
            EXPECT_EQ(log, QStringList(
                               {"purge recyclebin : starting", count + " objects in dba_recyclebin",
                                "3 objects in user_recyclebin", "now 0 objects in dba_recyclebin",
                                "now 0 objects in user_recyclebin", "purge recyclebin : stopped"}));
        } else {
            // Show and unrecognised modes leave every object in the bin.
            EXPECT_EQ(pair.simctl({"sql", "PRIM", "SELECT COUNT(*) FROM dba_recyclebin"}).trimmed(),
                      count);
        }
        EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());
    }
}

TEST_F(PrimaryParametersTest, RecycleBinUntouchedOnThePrimaryOrWhenBusy) {
    mainState().lbl_PROCESS.setCaption("recover");
    // A held marker makes the call return false and leaves the other job's caption untouched.
    EXPECT_FALSE(primary::primary_purge_recyclebin("clear"));
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "recover");
    mainState().lbl_PROCESS.setCaption("");
    pair.actAsPrimaryHost();
    claims.clear();
    EXPECT_FALSE(primary::primary_purge_recyclebin("clear"));
    EXPECT_TRUE(claims.isEmpty());
    // On the primary host nothing is claimed and the bin's count stays at 2, so no purge ran.
    EXPECT_EQ(pair.simctl({"sql", "PRIM", "SELECT COUNT(*) FROM dba_recyclebin"}).trimmed(), "2");
}

// On 9.2 the count of DBA_RECYCLEBIN is refused (ORA-00942): the check finds nothing to show,
// warns of nothing and gives its job back.
TEST_F(Release9PrimaryParametersTest, RecycleBinCheckFindsNothingOn9i) {
    fillRecycleBin(6000, 3);
    g::LastError.clear();
    // The refused count yields false with LastError still empty and no "should be cleared" line,
    // yet the job is still claimed and then released.
    EXPECT_FALSE(primary::primary_purge_recyclebin("show"));
    EXPECT_TRUE(g::LastError.isEmpty()) << g::LastError.toStdString();
    EXPECT_FALSE(functionLog().join('\n').contains("should be cleared"));
    EXPECT_EQ(claims, QStringList({"show recyclebin"}));
    EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());
}
