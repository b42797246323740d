/*
 * Tests for the tables and statements in OperatorTables: the schedule task list, the interval
 * units and stored date format, and the service type letters. The statement constants are run
 * against a freshly added template configuration database. Further tests check which lookups care
 * about letter case and the helpers for megabytes and alert thresholds. column runs a query and
 * gathers its first column, and TemplateDb opens the database file that its TestProgramFolder
 * adds.
 */
#include <gtest/gtest.h>

#include <set>

#include <QDateTime>

#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorTables.h"
#include "startup_config/SqliteDb.h"
#include "tests/support/TestProgramFolder.h"

namespace ot = OperatorTables;

namespace {

// Binds the parameters by position and steps through every row, keeping only column 0; a query
// with no rows gives an empty list.
QVariantList column(SqliteDb& db, const QString& query, const QVariantList& params = {}) {
    SqliteStatement statement(db, query);
    statement.bind(params);
    QVariantList values;
    while (statement.step()) values << statement.value(0);
    return values;
}

class TemplateDb : public ::testing::Test {
  protected:
    // folder is declared before db, so it already exists when the constructor opens the file;
    // members are destroyed in reverse order, so db is closed before folder goes.
    TemplateDb() { db.open(folder.addConfigDatabase("h_S.mdb")); }
    TestProgramFolder folder;
    SqliteDb db;
};

}  // namespace

TEST(ScheduleTasks, PositionsListTextsKeywordsAndDescriptions) {
    struct Row {
        int position;
        const char *listText, *keyword, *description;
    };
    const Row expected[] = {
        {1, "FileSync", "FileSync", "FileSynchronisation: PRIMARY to MIRROR"},
        {2, "Backup", "Backup", "HotBackup of PRIMARY"},
        {3, "zip alert", "ZipAlert", "zip alert-log-file on PRIMARY"},
        {4, "zip trace", "ZipTrace", "zip trace-files on PRIMARY"},
        {5, "primary arc", "PriArc", "clear old archives on PRIMARY"},
        {6, "mirror arc", "MirArc", "clear old archives on MIRROR"},
        {7, "readonly on", "ROon", "MIRROR read-only on"},
        {8, "readonly off", "ROoff", "MIRROR read-only off"},
        {9, "check space", "DiskSpace", "Check diskspace on MIRROR and PRIMARY"},
        {10, "TableSpace", "TableSpace", "Check tablespace on PRIMARY"},
        {11, "MirrorBackup", "MirrorBackup", "Do a backup of mirror"},
        {12, "CfgCompact", "CfgCompact", "Compact ConfigFile"},
        {13, "PurgeRecyclebin", "PurgeRecyclebin", "Clear Oracle Recyclebin"},
        {14, "CleanAppLogs", "CleanAppLogs", "Clear old application logs"},
    };
    // Checks the count first, so a task added to the table without a matching expected row also
    // fails.
    ASSERT_EQ(ot::scheduleTasks().size(), std::size(expected));
    for (const Row& row : expected) {
        SCOPED_TRACE(row.keyword);
        // Labels every failure inside this loop with the keyword of the row being checked.
        const ot::ScheduleTask* task = ot::taskAtPosition(row.position);
        ASSERT_NE(task, nullptr);
        EXPECT_STREQ(task->listText, row.listText);
        EXPECT_STREQ(task->keyword, row.keyword);
        EXPECT_STREQ(task->description, row.description);
        EXPECT_EQ(ot::taskOfKeyword(row.keyword), task);
    }
    // Outside the list, a list text that is not its keyword, and another letter case name no
    // task: the scheduler skips such a row.
    for (int position : {0, 15, -1}) EXPECT_EQ(ot::taskAtPosition(position), nullptr);
    // Keyword matching is exact: list texts, other letter case, an empty text and a trailing space
    // all find nothing.
    for (const char* keyword : {"zip alert", "filesync", "ZIPALERT", "", "Backup "})
        EXPECT_EQ(ot::taskOfKeyword(keyword), nullptr) << keyword;
}

TEST(ScheduleTasks, UnitsAndStoredDates) {
    EXPECT_EQ(ot::intervalUnits(),
              QStringList({"minute(s)", "hour(s)", "day(s)", "week(s)", "month(s)", "year(s)"}));
    // Units match only in their exact spelling, including "(s)" and lower case.
    EXPECT_FALSE(ot::isIntervalUnit("day"));
    EXPECT_FALSE(ot::isIntervalUnit("Day(s)"));

    const QDateTime moment(QDate(2027, 1, 1), QTime(2, 0, 0));
    EXPECT_EQ(ot::storedDate(moment), "2027-01-01 02:00:00");
    EXPECT_EQ(ot::dateFromStored("2027-01-01 02:00:00"), moment);
    // Rejected inputs include an empty text, a dotted date, a date without a time, and the
    // impossible date 30 February; each gives an empty optional.
    for (const char* text : {"", "01.01.2027 02:00:00", "2027-01-01", "2027-02-30 02:00:00"})
        EXPECT_FALSE(ot::dateFromStored(text).has_value()) << text;
}

TEST(ServiceTypes, OnlySAndPAreActedOn) {
    EXPECT_EQ(ot::serviceTypeOf("S"), ot::ServiceType::Service);
    EXPECT_EQ(ot::serviceTypeOf("P"), ot::ServiceType::Program);
    // Only the upper-case single letters count; lower case, empty, other letters and "SP" all give
    // Other.
    for (const char* other : {"s", "p", "", "X", "SP"})
        EXPECT_EQ(ot::serviceTypeOf(other), ot::ServiceType::Other) << other;
}

// Every statement of the formats runs on the template database with the values its readers and
// writers bind, and reads back what was written.
TEST_F(TemplateDb, EveryStatementRunsOnTheTemplate) {
    // The insert binds the task, start, count and unit; the update binds the same four fields plus
    // the ID of the row to change.
    db.exec(ot::kScheduleInsert, {"Backup", "2027-01-01 02:00:00", 1, "day(s)"});
    db.exec(ot::kScheduleInsert, {"MirArc", "2027-01-01 03:00:00", 2, "hour(s)"});
    EXPECT_EQ(column(db, ot::kScheduleByTask), QVariantList({1, 2}));
    db.exec(ot::kScheduleUpdate, {"ZipAlert", "2027-01-02 03:00:00", 3, "week(s)", 2});
    // The advance binds the new start, then LASTDATE, then the ID; here it sets LASTDATE of row 1
    // to its former start.
    db.exec(ot::kScheduleAdvance, {"2027-01-02 02:00:00", "2027-01-01 02:00:00", 1});
    EXPECT_EQ(column(db, "select LASTDATE from SCHEDULE where ID = 1"),
              QVariantList({"2027-01-01 02:00:00"}));
    EXPECT_EQ(column(db, ot::kScheduleAll).size(), 2);
    EXPECT_EQ(column(db, ot::kScheduleById), QVariantList({1, 2}));
    db.exec(ot::kScheduleDelete, {1});
    EXPECT_EQ(column(db, ot::kScheduleAll), QVariantList({2}));

    // max over an empty table still returns a single row, holding NULL.
    EXPECT_EQ(column(db, ot::kServicesMaxPosition), QVariantList({QVariant()}));
    db.exec(ot::kServicesInsert, {20, "P", "/opt/app/run --daemon"});
    db.exec(ot::kServicesInsert, {10, "S", "oracle-listener"});
    // Rows come back ordered by position, although 20 was inserted before 10.
    EXPECT_EQ(column(db, ot::kServicesForRole), QVariantList({10, 20}));
    EXPECT_EQ(column(db, ot::kServicesAll), QVariantList({10, 20}));
    EXPECT_EQ(column(db, ot::kServicesMaxPosition), QVariantList({20}));

    db.exec(ot::kFileSyncInsert, {"/u01/scripts"});
    EXPECT_EQ(column(db, ot::kFileSyncFolders), QVariantList({"/u01/scripts"}));
    EXPECT_EQ(column(db, ot::kFileSyncAll), QVariantList({"/u01/scripts"}));

    db.exec(ot::kHddInsert, {ot::kMachineLocal, "/u01", 2048, 1024});
    // The refresh binds the size and free space first, then the machine and mount point of the row
    // to update.
    db.exec(ot::kHddRefresh, {4096, 512, ot::kMachineLocal, "/u01"});
    db.exec("update HDD set ALERT1 = 600");
    db.exec(ot::kHddRefresh, {4096, 500, ot::kMachineLocal, "/u01"});
    SqliteStatement hdd(db, ot::kHddLookup);
    hdd.bind({ot::kMachineLocal, "/u01"});
    ASSERT_TRUE(hdd.step());
    // Columns 2, 3 and 4 of the lookup are the size, the free space and the threshold.
    EXPECT_EQ(hdd.value(2).toInt(), 4096);
    EXPECT_EQ(hdd.value(3).toInt(), 500);
    EXPECT_EQ(hdd.value(4).toInt(), 600);  // the refresh leaves the threshold alone
    EXPECT_EQ(column(db, ot::kHddAll).size(), 1);

    db.exec(ot::kTsInsert, {"USERS", 100, 40});
    db.exec(ot::kTsRefresh, {120, 30, "USERS"});
    // A fresh tablespace row reads 0 from the alert query.
    EXPECT_EQ(column(db, ot::kTsAlert, {"USERS"}), QVariantList({0}));
    EXPECT_EQ(column(db, ot::kTsLookup, {"USERS"}), QVariantList({"USERS"}));
    EXPECT_EQ(column(db, ot::kTsAll), QVariantList({"USERS"}));
}

// Mount points and folder paths are told apart by case, as the file system does; the other
// looked-up texts keep comparing without regard to case.
TEST_F(TemplateDb, PathsCompareWithRegardToCase) {
    db.exec(ot::kHddInsert, {ot::kMachineLocal, "/u01", 100, 50});
    // Upper-case /U01 does not find /u01, while a lower-case machine name still matches LOCAL.
    EXPECT_TRUE(column(db, ot::kHddLookup, {ot::kMachineLocal, "/U01"}).isEmpty());
    EXPECT_EQ(column(db, ot::kHddLookup, {"local", "/u01"}).size(), 1);

    db.exec(ot::kFileSyncInsert, {"/data/B"});
    db.exec(ot::kFileSyncInsert, {"/data/a"});
    db.exec(ot::kFileSyncInsert, {"/Data/a"});
    // /data/a and /Data/a are both stored as separate rows, so the exact match counts only one.
    EXPECT_EQ(column(db, "select count(*) from FILE_SYNC where FOLDERNAME = '/data/a'"),
              QVariantList({1}));

    db.exec(ot::kTsInsert, {"USERS", 100, 40});
    // Tablespace names are looked up without regard to case.
    EXPECT_EQ(column(db, ot::kTsLookup, {"users"}).size(), 1);
}

TEST(SpaceFigures, WholeMegabytesAndAlertThreshold) {
    // Byte counts are truncated to whole megabytes: one byte short of 1 MiB gives 0, and 3 MiB
    // plus 5 bytes gives 3.
    EXPECT_EQ(ot::wholeMegabytes(0), 0);
    EXPECT_EQ(ot::wholeMegabytes(1024 * 1024 - 1), 0);
    EXPECT_EQ(ot::wholeMegabytes(3ull * 1024 * 1024 + 5), 3);
    // True when the first figure is at most the second: 2048 against 2048 is true, but against
    // 2047 it is false.
    EXPECT_TRUE(ot::belowAlert(2048, 2048));
    EXPECT_FALSE(ot::belowAlert(2048, 2047));
    EXPECT_TRUE(ot::belowAlert(0, 0));
    EXPECT_FALSE(ot::belowAlert(1, 0));
}
