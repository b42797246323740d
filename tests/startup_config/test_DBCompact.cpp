/*
 * Exercises modACC::DBCompact on a live config database that SetUp grows with 300 FILE_SYNC rows
 * and then empties, so the file has free pages to reclaim, plus one CONFIG row ROLE = MIRROR to
 * check contents by. A run disconnects, replaces the previous .bak with a copy of the live file,
 * compacts the live file, and reconnects, leaving no .tmp behind. The tests follow each step
 * through file sizes, the function log, the error log, the fake clock's recorded pauses and the
 * main state's process caption.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/SqliteDb.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestProgramFolder.h"

namespace {

class CompactTest : public ::testing::Test {
  protected:
    void SetUp() override {
        live = folder.addConfigDatabase("host1_ORCL.mdb");
        g::ConfigFile = "host1_ORCL.mdb";
        modACC::ACC_Connect();
        // Grow the file and leave free pages behind, so compaction has work to do.
        for (int i = 0; i < 300; ++i)
            modACC::ACC_Do("insert into FILE_SYNC values (?)",
                           {QString(200, 'f') + QString::number(i)});
        modACC::ACC_Do("delete from FILE_SYNC");
        modACC::ACC_Do("insert into CONFIG (VAR, VAL) values ('ROLE', 'MIRROR')");
    }
    // Sets the busy timeout to 5000 after each test, undoing the 50 ms that the failing-compaction
    // test uses.
    void TearDown() override { SqliteDb::busyTimeoutMs = 5000; }

    QStringList functionLog() const {
        QStringList messages;
        const QStringList lines = TestProgramFolder::readLines(modLOG::functionLogPath());
        // Each function log entry takes three lines, so indices 1, 4, 7 and so on give only the
        // message lines.
        for (int i = 1; i < lines.size(); i += 3) messages << lines[i];
        return messages;
    }
    QStringList errors() const { return TestProgramFolder::readLines(modLOG::errorLogPath()); }
    static QString value(const QString& path, const QString& key) {
        SqliteDb db;
        db.open(path);
        SqliteStatement statement(db, "select VAL from CONFIG where VAR = ?");
        statement.bind({key});
        return statement.step() ? statement.value(0).toString() : QString();
    }

    TestProgramFolder folder;
    FakeClock clock;
    QString live;
    // Left empty; a successful DBCompact sets it to the path of the file it compacted.
    QString path;
};

}  // namespace

// The fake clock records the pauses instead of sleeping, so the run's three waits of 5000, 2000
// and 3000 ms are checked without taking ten seconds.
TEST_F(CompactTest, SuccessfulRunCompactsAndKeepsThePreviousFile) {
    const qint64 before = QFileInfo(live).size();
    EXPECT_TRUE(modACC::DBCompact(path, ""));

    EXPECT_EQ(path, live);
    EXPECT_LT(QFileInfo(live).size(), before);
    EXPECT_EQ(QFileInfo(live + ".bak").size(), before);
    EXPECT_EQ(value(live + ".bak", "ROLE"), "MIRROR");
    EXPECT_FALSE(QFile::exists(live + ".tmp"));
    EXPECT_EQ(value(live, "ROLE"), "MIRROR");
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "");
    EXPECT_EQ(functionLog(),
              QStringList({"CfgCompact Started", "ACC_Disconnect", "delete old backup",
                           "Compact config...", "ReConnect DB...", "CfgCompact done"}));
    EXPECT_EQ(clock.sleeps, std::vector<int>({5000, 2000, 3000}));
    // The first run finds no old backup: one line for it, nothing else.
    ASSERT_EQ(errors().size(), 1);
    // The failed delete of the absent backup is logged by modFileCopy.TryKill but does not stop
    // the run.
    EXPECT_TRUE(errors()[0].contains("modFileCopy.TryKill() -  - 53:"));
    // The connection is open again.
    EXPECT_EQ(modACC::ACC_RS_FILL("select * from CONFIG")->recordCount(), 1);
}

// A non-empty process caption makes the run return false before it logs anything or touches the
// backup, and the caption is left as it was found.
TEST_F(CompactTest, BusyMarkerStopsTheRunSilently) {
    mainState().lbl_PROCESS.setCaption("recover");
    EXPECT_FALSE(modACC::DBCompact(path, ""));
    EXPECT_FALSE(QFile::exists(live + ".bak"));
    EXPECT_TRUE(functionLog().isEmpty());
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "recover");
}

// A connection opened on the file before compaction still writes to the compacted file afterwards,
// and modACC's new connection sees that write.
TEST_F(CompactTest, WriteByAnotherProgramDuringCompactionIsKept) {
    // The role tool holds its own connection across the compaction and writes afterwards.
    SqliteDb tool;
    tool.open(live);
    ASSERT_TRUE(modACC::DBCompact(path, ""));
    tool.exec("update CONFIG set VAL = 'PRIMARY' where VAR = 'ROLE'");
    EXPECT_EQ(value(live, "ROLE"), "PRIMARY");
    EXPECT_EQ(modACC::ACC_RS_FILL("select VAL from CONFIG where VAR = 'ROLE'")->text("VAL"),
              "PRIMARY");
}

// A .tmp left by an earlier run neither makes the run fail nor stays behind.
TEST_F(CompactTest, LeftoverTempFileNoLongerBlocksCompaction) {
    QFile stale(live + ".tmp");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("left from an earlier run");
    stale.close();
    EXPECT_TRUE(modACC::DBCompact(path, ""));
    EXPECT_FALSE(QFile::exists(live + ".tmp"));
}

// With a directory at the .bak path the backup step fails: compaction is skipped, as the missing
// "Compact config..." line shows, but reconnecting still runs, the file keeps its size and
// content, the caption is cleared, and the second of two error lines comes from DBCompact.
TEST_F(CompactTest, BackupThatCannotBeMadeLeavesTheDatabaseAsItWas) {
    // A folder in the backup's place can be neither deleted as a file nor written.
    ASSERT_TRUE(QDir().mkpath(live + ".bak"));
    const qint64 before = QFileInfo(live).size();
    EXPECT_FALSE(modACC::DBCompact(path, ""));
    EXPECT_EQ(QFileInfo(live).size(), before);
    EXPECT_EQ(value(live, "ROLE"), "MIRROR");
    EXPECT_EQ(functionLog(),
              QStringList({"CfgCompact Started", "ACC_Disconnect", "delete old backup",
                           "ReConnect DB...", "CfgCompact done"}));
    const QStringList lines = errors();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].contains("modACC.DBCompact() -  - "));
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "");
    EXPECT_EQ(modACC::ACC_RS_FILL("select * from CONFIG")->recordCount(), 1);
}

TEST_F(CompactTest, CompactionThatFailsLeavesTheLiveFileInPlace) {
    // 50 ms lets the blocked rebuild fail quickly instead of waiting the full busy timeout.
    SqliteDb::busyTimeoutMs = 50;
    // Another program in the middle of a read keeps the file from being rebuilt.
    SqliteDb reader;
    reader.open(live);
    // An open read transaction with a statement run inside it holds a shared lock that the rebuild
    // cannot get past.
    reader.exec("begin");
    reader.exec("select count(*) from CONFIG");
    EXPECT_FALSE(modACC::DBCompact(path, "pw"));
    reader.exec("commit");

    // The backup is made before the rebuild fails, so .bak exists while the live file keeps its
    // content and the connection is open again afterwards.
    EXPECT_EQ(value(live, "ROLE"), "MIRROR");
    EXPECT_TRUE(QFile::exists(live + ".bak"));
    EXPECT_FALSE(functionLog().contains("Compact config..."));  // a password run logs no such line
    EXPECT_TRUE(errors().last().contains("modACC.DBCompact() -  - 5:database is locked"));
    EXPECT_EQ(modACC::ACC_RS_FILL("select * from CONFIG")->recordCount(), 1);
}
