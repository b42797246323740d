#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <QFile>
#include <QScopeGuard>

#include "shared_state/Globals.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/SqliteDb.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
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
