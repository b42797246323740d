#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "controller/frm_MAIN_State.h"
#include "startup_config/Globals.h"
#include "startup_config/modLOG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestProgramFolder.h"

namespace {

class LogTest : public ::testing::Test {
  protected:
    TestProgramFolder folder;
    FakeClock clock;
    QString logDir() const { return folder.path() + "/LOG/"; }
    QString stamp() const { return modLOG::timeStamp(clock.now()); }
};

void touch(const QString& path, const QDateTime& modified) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.flush();
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

}  // namespace

TEST_F(LogTest, FileNamesFollowDateAndSettings) {
    const QString date = modLOG::dateText(clock.now());
    // Before the settings are loaded the function log has no SID or host in its name.
    EXPECT_EQ(modLOG::functionLogPath(), logDir() + date + "_-.log");
    g::Config.LOCAL_SID = "ORCL";
    g::Config.LOCAL_HOST_NAME = "host1";
    EXPECT_EQ(modLOG::functionLogPath(), logDir() + date + "_ORCL-host1.log");
    EXPECT_EQ(modLOG::detailLogPath(), logDir() + date + "_detail.log");
    EXPECT_EQ(modLOG::sqlTraceLogPath(), logDir() + date + "_sql_trace.log");
    EXPECT_EQ(modLOG::errorLogPath(), logDir() + date + "_E-R-R-O-R.log");
    // Whatever the regional short date looks like, the name is one plain file name.
    EXPECT_FALSE(date.contains('/'));
    EXPECT_FALSE(date.isEmpty());
}

TEST_F(LogTest, LineFormsOfTheFourLogs) {
    g::DetailLog = true;
    mainState().chk_SqlLog.setValue(1);
    modLOG::LOG_FUNC("first");
    modLOG::LOG_FUNC("second");
    modLOG::LOG_ERROR("broken");
    modLOG::LOG_SQL_TRACE("select 1;");

    const QString dashes(73, '-');
    EXPECT_EQ(TestProgramFolder::readLines(modLOG::functionLogPath()),
              QStringList({stamp(), "first", dashes, stamp(), "second", dashes}));
    EXPECT_EQ(
        TestProgramFolder::readLines(modLOG::detailLogPath()),
        QStringList({stamp() + " - Func Logging - first", stamp() + " - Func Logging - second"}));
    EXPECT_EQ(TestProgramFolder::readLines(modLOG::errorLogPath()),
              QStringList({stamp() + " - broken"}));
    EXPECT_EQ(TestProgramFolder::readLines(modLOG::sqlTraceLogPath()), QStringList({"select 1;"}));
    // On screen the newest entry stands first.
    EXPECT_EQ(mainState().Text1.text(), stamp() + "  :  second\n" + stamp() + "  :  first\n");
}

TEST_F(LogTest, EmptyMessagesAndSwitches) {
    // Detail log off and SQL trace unticked: nothing written.
    modLOG::LOG_DETAIL("hidden");
    modLOG::LOG_SQL_TRACE("hidden");
    EXPECT_FALSE(QFile::exists(modLOG::detailLogPath()));
    EXPECT_FALSE(QFile::exists(modLOG::sqlTraceLogPath()));

    g::DetailLog = true;
    mainState().chk_SqlLog.setValue(1);
    modLOG::LOG_DETAIL("");
    modLOG::LOG_ERROR("");
    EXPECT_FALSE(QFile::exists(modLOG::detailLogPath()));
    EXPECT_FALSE(QFile::exists(modLOG::errorLogPath()));
    modLOG::LOG_SQL_TRACE("");
    EXPECT_EQ(TestProgramFolder::readFile(modLOG::sqlTraceLogPath()), "\n");
    modLOG::LOG_FUNC("");
    EXPECT_EQ(TestProgramFolder::readLines(modLOG::functionLogPath()),
              QStringList({stamp(), "", QString(73, '-')}));
}

TEST_F(LogTest, WritersNeverFailWithoutLogFolder) {
    ASSERT_TRUE(QDir(logDir()).removeRecursively());
    g::DetailLog = true;
    modLOG::LOG_FUNC("lost");
    modLOG::LOG_ERROR("lost");
    EXPECT_FALSE(QDir(logDir()).exists());
    EXPECT_TRUE(mainState().Text1.text().contains("lost"));
}

// The files stay open between entries, yet an entry always lands in the file that bears
// today's name: one deleted meanwhile is made again, and a new day starts a new file.
TEST_F(LogTest, EntriesFollowADeletedFileAndANewDay) {
    g::DetailLog = true;
    modLOG::LOG_FUNC("first");
    modLOG::LOG_ERROR("first");
    ASSERT_TRUE(QFile::remove(modLOG::functionLogPath()));
    ASSERT_TRUE(QFile::remove(modLOG::errorLogPath()));
    modLOG::LOG_FUNC("second");
    modLOG::LOG_ERROR("second");
    const QString dashes(73, '-');
    EXPECT_EQ(TestProgramFolder::readLines(modLOG::functionLogPath()),
              QStringList({stamp(), "second", dashes}));
    EXPECT_EQ(TestProgramFolder::readLines(modLOG::errorLogPath()),
              QStringList({stamp() + " - second"}));

    const QString yesterday = modLOG::detailLogPath();
    clock.set(clock.now().addDays(1));
    modLOG::LOG_DETAIL("third");
    ASSERT_NE(modLOG::detailLogPath(), yesterday);
    EXPECT_EQ(TestProgramFolder::readLines(modLOG::detailLogPath()),
              QStringList({stamp() + " - third"}));
    EXPECT_EQ(TestProgramFolder::readLines(yesterday).size(), 2);
}

TEST_F(LogTest, ScreenLogKeepsTheNewestWithinItsBound) {
    const QString big(4000, 'a');
    for (int i = 0; i < 100; ++i) modLOG::LOG_FUNC(big + QString::number(i));
    const QString text = mainState().Text1.text();
    EXPECT_LE(text.size(), frm_MAIN_State::kScreenLogLimit);
    EXPECT_TRUE(text.startsWith(stamp() + "  :  " + big + "99\n"));
    EXPECT_TRUE(text.endsWith('\n'));
}

TEST_F(LogTest, OneEntryCarriesAtMostItsBound) {
    g::DetailLog = true;
    mainState().chk_SqlLog.setValue(1);
    const QString head(4095, 'h');
    // A character outside the basic plane across the cut is dropped whole.
    const QString huge = head + QString::fromUtf8("\U0001F600") + QString(200000, 't');
    const QString cut = head + " ...[cut, " + QString::number(huge.size()) + " characters in all]";
    modLOG::LOG_FUNC(huge);
    modLOG::LOG_DETAIL(huge);
    modLOG::LOG_ERROR(huge);
    modLOG::LOG_SQL_TRACE(huge);
    // Within the bound nothing is cut.
    const QString fits(4096, 'f');
    modLOG::LOG_FUNC(fits);

    EXPECT_EQ(TestProgramFolder::readLines(modLOG::functionLogPath()),
              QStringList({stamp(), cut, QString(73, '-'), stamp(), fits, QString(73, '-')}));
    EXPECT_EQ(TestProgramFolder::readLines(modLOG::detailLogPath()),
              QStringList({stamp() + " - Func Logging - " + cut, stamp() + " - " + cut,
                           stamp() + " - Func Logging - " + fits}));
    EXPECT_EQ(TestProgramFolder::readLines(modLOG::errorLogPath()),
              QStringList({stamp() + " - " + cut}));
    EXPECT_EQ(TestProgramFolder::readLines(modLOG::sqlTraceLogPath()), QStringList({cut}));
    EXPECT_TRUE(mainState().Text1.text().endsWith(stamp() + "  :  " + cut + "\n"));
}

TEST_F(LogTest, CleanDeletesOldFilesOnBothHosts) {
    g::Config.LOCAL_IP = "10.0.0.1";
    g::Config.REMOTE_IP = "10.0.0.2";
    g::Config.CLEAN_APP_LOGS = "14";
    const QString local = folder.peerProgramFolder("10.0.0.1") + "/LOG/";
    const QString remote = folder.peerProgramFolder("10.0.0.2") + "/LOG/";
    const QDateTime now = clock.now();
    touch(local + "old.log", now.addDays(-15));
    touch(local + "edge.txt", now.addDays(-14));  // exactly at the limit: deleted
    touch(local + "young.log", now.addDays(-13));
    touch(remote + "old_copy.log", now.addDays(-20));
    touch(remote + "new.log", now);

    modLOG::LOG_CLEAN();

    EXPECT_FALSE(QFile::exists(local + "old.log"));
    EXPECT_FALSE(QFile::exists(local + "edge.txt"));
    EXPECT_TRUE(QFile::exists(local + "young.log"));
    EXPECT_FALSE(QFile::exists(remote + "old_copy.log"));
    EXPECT_TRUE(QFile::exists(remote + "new.log"));
    EXPECT_TRUE(mainState().Text1.text().contains("Clean Applications Logs older than 14 days)"));
}

TEST_F(LogTest, CleanEdgeCases) {
    g::Config.LOCAL_IP = "10.0.0.1";
    g::Config.REMOTE_IP = "10.0.0.9";  // no folder for this host: unreachable
    const QString local = folder.peerProgramFolder("10.0.0.1") + "/LOG/";
    const QDateTime now = clock.now();

    struct Case {
        const char* setting;
        bool deletesToday;
    };
    const Case cases[] = {{"abc", false}, {"-3", false}, {"0", true}};
    for (const Case& c : cases) {
        touch(local + "today.log", now.addSecs(-1));
        g::Config.CLEAN_APP_LOGS = c.setting;
        modLOG::LOG_CLEAN();
        EXPECT_EQ(!QFile::exists(local + "today.log"), c.deletesToday) << c.setting;
    }
}

// Two spellings of one address: the "partner's" folder is this host's own, so only the own half
// runs (through the peer root the two spellings are two folders, which shows the refusal).
TEST_F(LogTest, CleanLeavesThePartnersHalfWhenBothAddressesNameThisHost) {
    g::Config.LOCAL_IP = "fd00::1";
    g::Config.REMOTE_IP = "FD00:0::1";
    g::Config.CLEAN_APP_LOGS = "14";
    const QString local = folder.peerProgramFolder("fd00::1") + "/LOG/";
    const QString remote = folder.peerProgramFolder("FD00:0::1") + "/LOG/";
    touch(local + "old.log", clock.now().addDays(-15));
    touch(remote + "old.log", clock.now().addDays(-15));

    modLOG::LOG_CLEAN();

    EXPECT_FALSE(QFile::exists(local + "old.log"));
    EXPECT_TRUE(QFile::exists(remote + "old.log"));
    const QStringList errors = TestProgramFolder::readLines(modLOG::errorLogPath());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(
        errors[0].contains("modLOG.LOG_CLEAN() -  - 5:LOCAL_IP 'fd00::1' and REMOTE_IP "
                           "'FD00:0::1' name the same host"));
    EXPECT_FALSE(g::LastError.isEmpty());
}
