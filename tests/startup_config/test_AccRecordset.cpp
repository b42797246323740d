/*
 * Exercises the modACC access layer against a real SQLite config database made by
 * TestProgramFolder: connecting, filling results with ACC_RS_FILL, running statements with ACC_Do,
 * and the error log lines these leave. SetUp points g::ConfigFile at a fresh database and
 * connects, so each test's calls run on that connection. Writes through a result are checked with
 * otherReader, a separate connection that shows what has reached the file rather than what the
 * result holds. Error checks read the whole error log, so line counts include every failing call
 * earlier in the same test.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/SqliteDb.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestProgramFolder.h"

namespace {

class AccTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Only the bare file name goes to ACC_Connect through g::ConfigFile; the full path is kept
        // for otherReader.
        dbPath = folder.addConfigDatabase("host1_ORCL.mdb");
        g::ConfigFile = "host1_ORCL.mdb";
        modACC::ACC_Connect();
    }
    QStringList errors() const { return TestProgramFolder::readLines(modLOG::errorLogPath()); }
    // Reads a value through a connection of its own, as another program would.
    QString otherReader(const QString& sql) const {
        SqliteDb db;
        db.open(dbPath);
        SqliteStatement statement(db, sql);
        return statement.step() ? statement.value(0).toString() : QString("<none>");
    }

    TestProgramFolder folder;
    FakeClock clock;
    QString dbPath;
};

}  // namespace

// With a missing file, ACC_Connect logs one line and creates nothing; later calls on the failed
// connection return an empty result at its end and log instead of throwing. The log reaches four
// lines: one for the connect, one for the fill, and two for the statement, the last of which is
// the statement's text.
TEST_F(AccTest, MissingDatabaseIsAnErrorNeverANewFile) {
    g::ConfigFile = "nothere.mdb";
    modACC::ACC_Connect();
    EXPECT_FALSE(QFile::exists(folder.path() + "/CONFIG/nothere.mdb"));
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].contains("modACC.ACC_Connect() -  - 53:"));

    auto rs = modACC::ACC_RS_FILL("select * from CONFIG");
    EXPECT_EQ(rs->recordCount(), 0);
    EXPECT_TRUE(rs->eof());
    modACC::ACC_Do("insert into CONFIG (VAR, VAL) values ('A', 'B')");
    const QStringList lines = errors();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[1].contains("modACC.ACC_RS_FILL() -  - "));
    EXPECT_TRUE(
        lines[3].endsWith("modACC.ACC_Do() -  - insert into CONFIG (VAR, VAL) values ('A', 'B')"));
}

// A value set with setField stays in the result until the cursor leaves the row: another
// connection reads the old value after setField and the new one only after moveNext. Ordering by
// VAR puts ROLE first and WEB_PORT last.
TEST_F(AccTest, ChangedFieldIsWrittenWhenTheReaderMovesOn) {
    modACC::ACC_Do("insert into CONFIG (VAR, VAL) values ('ROLE', 'MIRROR')");
    modACC::ACC_Do("insert into CONFIG (VAR, VAL) values ('WEB_PORT', '50999')");
    auto rs = modACC::ACC_RS_FILL("select VAR, VAL from CONFIG order by VAR");
    ASSERT_EQ(rs->recordCount(), 2);
    EXPECT_EQ(rs->text("var"), "ROLE");  // column names are found regardless of case
    rs->setField("VAL", "PRIMARY");
    EXPECT_EQ(otherReader("select VAL from CONFIG where VAR = 'ROLE'"), "MIRROR");
    rs->moveNext();
    EXPECT_EQ(otherReader("select VAL from CONFIG where VAR = 'ROLE'"), "PRIMARY");

    // A change on the last row is written when the result is closed.
    rs->setField("VAL", "8080");
    // Destroying the result is what writes the pending change of the last row, since there is no
    // next row to move to.
    rs.reset();
    EXPECT_EQ(otherReader("select VAL from CONFIG where VAR = 'WEB_PORT'"), "8080");
}

// deleteRow removes the current row from the file and from the result, whose cursor then stands on
// the next row: of A and B (C is filtered out), B remains, and two of the three rows stay in the
// table.
TEST_F(AccTest, DeleteThroughTheResultAndReadOnlyShapes) {
    for (const char* key : {"A", "B", "C"})
        modACC::ACC_Do("insert into CONFIG (VAR, VAL) values (?, 'x')", {QString(key)});
    auto rs = modACC::ACC_RS_FILL("select * from CONFIG where VAR <> ? order by VAR", {"C"});
    ASSERT_EQ(rs->recordCount(), 2);
    rs->deleteRow();
    EXPECT_EQ(rs->recordCount(), 1);
    EXPECT_EQ(rs->text("VAR"), "B");
    EXPECT_EQ(otherReader("select count(*) from CONFIG"), "2");

    // A computed column cannot be written back; the failure is reported, not ignored.
    auto counted = modACC::ACC_RS_FILL("select count(*) as N from CONFIG");
    EXPECT_EQ(counted->field("N").toInt(), 2);
    EXPECT_THROW(counted->setField("N", 5), DxError);
}

// Three failing statements give six lines, two each: the database's error text, then the
// statement. Values paired with SYS_PASS or BACKUP_PASS appear as '***' whether written into the
// SQL or bound with ?, bound values are shown in place of their ?, and the WEB_PORT value is
// logged as it is.
TEST_F(AccTest, FailingStatementWritesTwoLinesWithSecretsMasked) {
    // The statement fails (no such table); its values must not reach the log in the clear.
    modACC::ACC_Do("update CONFIGX set VAL = 'geheim' where VAR = 'SYS_PASS'");
    modACC::ACC_Do("insert into NOPE (VAR, VAL) values (?, ?)", {"BACKUP_PASS", "s3cret"});
    modACC::ACC_Do("insert into NOPE (VAR, VAL) values ('WEB_PORT', '50999')");
    const QStringList lines = errors();
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[0].contains("modACC.ACC_Do() -  - 1:no such table: CONFIGX"));
    EXPECT_TRUE(lines[1].endsWith(
        "modACC.ACC_Do() -  - update CONFIGX set VAL = '***' where VAR = 'SYS_PASS'"));
    EXPECT_TRUE(lines[3].endsWith(
        "modACC.ACC_Do() -  - insert into NOPE (VAR, VAL) values ('BACKUP_PASS', '***')"));
    EXPECT_TRUE(lines[5].endsWith("values ('WEB_PORT', '50999')"));
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains("geheim"));
        EXPECT_FALSE(line.contains("s3cret"));
    }
}

// The lookup with 'smtp_sender_name' finds the row stored as SMTP_SENDER_NAME, and the bound
// apostrophe comes back unchanged with no error logged. Only the second disconnect, made with no
// open connection, logs a line.
TEST_F(AccTest, BoundValuesCarryApostrophesAndConnectTwice) {
    modACC::ACC_Connect();  // a second connect replaces the first and works
    modACC::ACC_Do("insert into CONFIG (VAR, VAL) values (?, ?)", {"SMTP_SENDER_NAME", "O'Brien"});
    g::SqlText = "select VAL from CONFIG where VAR = ?";
    auto rs = modACC::ACC_RS_FILL(g::SqlText, {"smtp_sender_name"});
    ASSERT_EQ(rs->recordCount(), 1);
    EXPECT_EQ(rs->text("VAL"), "O'Brien");
    EXPECT_TRUE(errors().isEmpty());

    modACC::ACC_Disconnect();
    modACC::ACC_Disconnect();  // not connected: one error line, nothing else
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].contains("modACC.ACC_Disconnect() -  - "));
}
