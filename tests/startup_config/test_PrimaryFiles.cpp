#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>

#include "shared_state/Globals.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/SqliteDb.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ReplacedFile.h"
#include "tests/support/TestProgramFolder.h"

// The rows that keep what the failover needs of the primary across a start of the program.
namespace {

class PrimaryFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder.addConfigDatabase("mirror1_ORCL.mdb");
        g::ConfigFile = "mirror1_ORCL.mdb";
        modACC::ACC_Connect();
    }
    void TearDown() override { modACC::forgetRowsNotStored(); }
    static QStringList errors() { return TestProgramFolder::readLines(modLOG::errorLogPath()); }
    static QStringList functionLog() {
        return TestProgramFolder::readLines(modLOG::functionLogPath());
    }

    TestProgramFolder folder;
};

}  // namespace

// A configuration database made before the rows existed knows nothing; each value named is
// stored (the rows added by the first write) and replaces the one before, which the primary no
// longer has. A member whose path holds the separator cannot be stored: the list is emptied,
// never kept stale.
TEST_F(PrimaryFilesTest, EachValueNamedReplacesTheStoredOne) {
    EXPECT_EQ(modACC::primaryArchiveFolder(), "");
    EXPECT_TRUE(modACC::primaryRedoLogFiles().isEmpty());

    const QStringList members = {"/u01/oradata/ORCL/redo01.log", "/u02/oradata/ORCL/redo01b.log"};
    EXPECT_TRUE(modACC::storePrimaryArchiveFolder("/u01/arch/ORCL"));
    EXPECT_TRUE(modACC::storePrimaryRedoLogFiles(members));
    EXPECT_EQ(modACC::primaryArchiveFolder(), "/u01/arch/ORCL");
    EXPECT_EQ(modACC::primaryRedoLogFiles(), members);

    EXPECT_TRUE(modACC::storePrimaryArchiveFolder("/u03/arch/ORCL"));
    EXPECT_TRUE(modACC::storePrimaryRedoLogFiles({"/u01/oradata/ORCL/redo04.log"}));
    EXPECT_EQ(modACC::primaryArchiveFolder(), "/u03/arch/ORCL");
    EXPECT_EQ(modACC::primaryRedoLogFiles(), QStringList({"/u01/oradata/ORCL/redo04.log"}));

    EXPECT_FALSE(modACC::storePrimaryRedoLogFiles({"/u01/redo;1.log", "/u01/redo2.log"}));
    EXPECT_TRUE(modACC::primaryRedoLogFiles().isEmpty());
    EXPECT_TRUE(errors().last().contains(
        "modACC.storePrimaryFiles() -  - 5:The online redo log /u01/redo;1.log holds \";\""))
        << errors().join('\n').toStdString();
}

// The configuration database moved away: the folder named is held, raised once, and not written
// again each time the primary names it again (each cycle), only by the retry, which stores it
// once the file is back. The value held is the one read meanwhile.
TEST_F(PrimaryFilesTest, FolderThatCannotBeStoredIsHeldAndRetried) {
    QStringList mails;
    OperatorAlarm::setMailSender(
        [&](const QString& subject, const QString& body) { mails << subject + "|" + body; });
    const auto restore = qScopeGuard([] { OperatorAlarm::setMailSender(nullptr); });
    const QString path = modACC::activeDatabasePath();
    ASSERT_TRUE(QFile::rename(path, path + ".away"));

    EXPECT_FALSE(modACC::storePrimaryArchiveFolder("/u01/arch/ORCL"));
    const qsizetype errorLines = errors().size();
    for (int cycle = 0; cycle < 3; ++cycle)
        EXPECT_FALSE(modACC::storePrimaryArchiveFolder("/u01/arch/ORCL"));
    EXPECT_EQ(errors().size(), errorLines);
    EXPECT_EQ(mails.size(), 1);
    EXPECT_EQ(modACC::primaryArchiveFolder(), "/u01/arch/ORCL");

    ASSERT_TRUE(QFile::rename(path + ".away", path));
    EXPECT_TRUE(modACC::retryStoredRows());
    modACC::ACC_Connect();
    const auto rows =
        modACC::ACC_RS_FILL("select VAL from CONFIG where VAR = 'PRIMARY_ARCHIVE_FOLDER'");
    ASSERT_EQ(rows->recordCount(), 1);
    EXPECT_EQ(rows->text("VAL"), "/u01/arch/ORCL");
}

// The records of this host's archive copies follow the configuration database at its path: after
// it was replaced under the running program (a copy renamed over it, or the file deleted and
// written anew), a copy recorded or forgotten is so in the file the next start reads, and what is
// read is that file's.
TEST_F(PrimaryFilesTest, ArchiveCopiesAreKeptInTheFileAtThePath) {
    const QString path = modACC::activeDatabasePath();
    const auto storedThere = [&path](const QString& name) {
        SqliteDb db;
        db.open(path);
        SqliteStatement row(db, "select count(*) from ARCHIVE_COPIES where NAME = ?");
        row.bind({name});
        return row.step() && row.value(0).toInt() == 1;
    };
    const modACC::ArchiveCopy copy{600000001, 7, 1024, 1765000000000, "/u01/arch/ORCL/1_7.dbf"};
    for (const FileReplacement& way : fileReplacements()) {
        SCOPED_TRACE(way.name);
        modACC::ACC_Connect();
        ASSERT_TRUE(modACC::storeArchiveCopy("/u01/arch/ORCL/1_7.dbf", copy));
        if (const std::function<void()> mend = way.replace(path)) {
            // Nothing good at the path for a while: the rows written meanwhile are not the
            // concern here.
            mend();
            continue;
        }
        EXPECT_TRUE(modACC::storeArchiveCopy("/u01/arch/ORCL/1_8.dbf", copy));
        EXPECT_TRUE(storedThere("/u01/arch/ORCL/1_8.dbf"));
        modACC::forgetArchiveCopies({"/u01/arch/ORCL/1_7.dbf"});
        EXPECT_FALSE(storedThere("/u01/arch/ORCL/1_7.dbf"));
        {
            // A copy recorded by hand in the file at the path is read from there.
            SqliteDb db;
            db.open(path);
            db.exec("update ARCHIVE_COPIES set SEQUENCE = 9 where NAME = '/u01/arch/ORCL/1_8.dbf'");
        }
        const std::map<QString, modACC::ArchiveCopy> read = modACC::archiveCopies();
        ASSERT_EQ(read.count("/u01/arch/ORCL/1_8.dbf"), 1U);
        EXPECT_EQ(read.at("/u01/arch/ORCL/1_8.dbf").sequence, 9);
        modACC::forgetArchiveCopies({"/u01/arch/ORCL/1_8.dbf"});
    }
}

// The configuration database spoilt or taken away under the running program, then put back good
// (the issue's ways among them: a file that is no database renamed over it, deleted until a copy
// is put there, emptied in place), with rows written meanwhile or none. Meanwhile the copies held
// are read with those stored, and each kind of failure is logged at most once a minute, whatever
// the transport's cycles and the pages ask. From the minute's retry after the good file is back,
// the program uses it, says so once, and the role and the copies held are stored there.
TEST_F(PrimaryFilesTest, DatabasePutBackIsUsedAndTakesTheRowsHeldMeanwhile) {
    FakeClock clock;
    const QString path = modACC::activeDatabasePath();
    const QString before = "/u01/arch/ORCL/1_7.dbf";
    const QString meanwhile = "/u01/arch/ORCL/1_8.dbf";
    const modACC::ArchiveCopy copy{600000001, 8, 2048, 1765000060000, "/u01/arch/ORCL/1_8.dbf"};
    const auto stored = [&path](const QString& query) {
        SqliteDb db;
        db.open(path);
        SqliteStatement row(db, query);
        return row.step() ? row.value(0).toString() : QString("(no row)");
    };
    const struct {
        const char* name;
        bool role;
        bool copy;
    } written[] = {{"nothing", false, false},
                   {"the role", true, false},
                   {"a copy", false, true},
                   {"the role and a copy", true, true}};
    for (const FileReplacement& way : fileReplacements()) {
        for (const auto& rows : written) {
            SCOPED_TRACE(std::string(way.name) + ", written meanwhile: " + rows.name);
            modACC::forgetRowsNotStored();
            ASSERT_TRUE(QFile::remove(path));
            folder.addConfigDatabase("mirror1_ORCL.mdb");
            modACC::ACC_Connect();
            ASSERT_TRUE(modACC::storeArchiveCopy(before, copy));
            const std::function<void()> mend = way.replace(path);
            // Good at once: the ways the test above covers.
            if (!mend) continue;
            const qsizetype errorsBefore = errors().size();

            // The transport's cycles and a page served, 11 s apart, for more than two minutes.
            for (int cycle = 0; cycle < 13; ++cycle) {
                if (cycle == 2 && rows.role) {
                    EXPECT_FALSE(modACC::storeRole("PRIMARY"));
                }
                if (cycle == 4 && rows.copy) {
                    EXPECT_FALSE(modACC::storeArchiveCopy(meanwhile, copy));
                }
                EXPECT_EQ(modACC::archiveCopies().count(meanwhile), rows.copy && cycle >= 4);
                modACC::ACC_RS_FILL("select VAR, VAL from CONFIG");
                // The minute's retry, and a load.
                if (cycle % 6 == 0) {
                    const bool held = (rows.role && cycle >= 2) || (rows.copy && cycle >= 4);
                    EXPECT_EQ(modACC::retryStoredRows(), !held);
                }
                clock.sleep(11000);
            }
            std::map<QString, int> lines;
            static const QRegularExpression kind(R"((\S+\(\)) -  - (\d+):)");
            for (const QString& line : errors().mid(errorsBefore))
                if (!line.contains("more in the last minute"))
                    ++lines[kind.match(line).captured(1) + " " + kind.match(line).captured(2)];
            for (const auto& [what, count] : lines)
                EXPECT_LE(count, 3) << what.toStdString() << "\n"
                                    << errors().mid(errorsBefore).join('\n').toStdString();

            mend();
            // Put back under another name than the file the program is on: it connects anew.
            const bool anew = !modACC::CfgConnection->isOnFileAt(path);
            const qsizetype functionBefore = functionLog().size();
            EXPECT_TRUE(modACC::retryStoredRows());
            EXPECT_TRUE(modACC::CfgConnection->isOnFileAt(path));
            QString failure;
            modACC::ACC_RS_FILL("select VAR from CONFIG", {}, &failure);
            EXPECT_EQ(failure, "");
            EXPECT_EQ(stored("select VAL from CONFIG where VAR = 'ROLE'"),
                      rows.role ? "PRIMARY" : "(no row)");
            EXPECT_EQ(modACC::archiveCopies().size(), rows.copy ? 2U : 1U);
            EXPECT_EQ(stored("select count(*) from ARCHIVE_COPIES"), rows.copy ? "2" : "1");
            modACC::retryStoredRows();
            modACC::archiveCopies();
            const QStringList said =
                functionLog()
                    .mid(functionBefore)
                    .filter(QRegularExpression(
                        "^Configuration database " + QRegularExpression::escape(path) +
                        " (is readable again|is not the file the program had open)"));
            EXPECT_EQ(said.size(), anew ? 1 : 0) << said.join('\n').toStdString();
        }
    }
}
