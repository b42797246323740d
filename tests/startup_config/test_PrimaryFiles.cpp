#include <gtest/gtest.h>

#include <QFile>
#include <QScopeGuard>

#include "shared_state/Globals.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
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
