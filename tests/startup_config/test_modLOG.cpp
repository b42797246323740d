#include <gtest/gtest.h>

#include <initializer_list>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/LastingState.h"
#include "startup_config/LogRepeats.h"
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
    // The ISO date whatever the regional setting: no blank or slash, and names sort by date.
    EXPECT_EQ(date, "2026-12-14");
    clock.set(QDateTime(QDate(2027, 1, 2), QTime(0, 0, 1)));
    EXPECT_EQ(modLOG::detailLogPath(), logDir() + "2027-01-02_detail.log");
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

// A log folder that takes no lines: the writers go on as ever, and that lines are lost is told
// once on standard error and shown in the state (the status page's warning) for as long as it
// lasts. A new spell soon after is shown again, but not told again on standard error.
TEST_F(LogTest, LostLinesAreToldOnceAndShownWhileTheyLast) {
    ASSERT_TRUE(QDir(logDir()).removeRecursively());
    g::DetailLog = true;
    mainState().chk_SqlLog.setValue(1);
    const UiLabel& shown = mainState().lbl_LOG_FAILED;
    EXPECT_EQ(shown.caption(), "");

    testing::internal::CaptureStderr();
    for (int i = 0; i < 50; ++i) {
        modLOG::LOG_FUNC("lost");
        modLOG::LOG_DETAIL("lost");
        modLOG::LOG_ERROR("lost");
        modLOG::LOG_SQL_TRACE("lost");
    }
    const QString told = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_FALSE(QDir(logDir()).exists());
    EXPECT_TRUE(mainState().Text1.text().contains("lost"));
    EXPECT_EQ(told.count('\n'), 1) << told.toStdString();
    EXPECT_TRUE(told.contains("Log lines are lost: cannot write " + logDir()))
        << told.toStdString();
    EXPECT_TRUE(told.contains("No such file or directory")) << told.toStdString();
    EXPECT_TRUE(shown.caption().startsWith("Log lines are lost: cannot write " + logDir()));
    EXPECT_TRUE(shown.caption().endsWith(": No such file or directory"));

    // The folder back: the lines get through and the warning goes.
    ASSERT_TRUE(QDir().mkpath(logDir()));
    testing::internal::CaptureStderr();
    for (auto write : std::initializer_list<void (*)(const QString&)>{
             &modLOG::LOG_DETAIL, [](const QString& m) { modLOG::LOG_ERROR(m); },
             &modLOG::LOG_SQL_TRACE})
        write("back");
    modLOG::LOG_FUNC("back");
    EXPECT_EQ(shown.caption(), "");
    EXPECT_EQ(TestProgramFolder::readLines(modLOG::errorLogPath()),
              QStringList({stamp() + " - back"}));

    // Lost again within the hour: shown again, not told again.
    ASSERT_TRUE(QDir(logDir()).removeRecursively());
    clock.set(clock.now().addSecs(30 * 60));
    modLOG::LOG_ERROR("lost again");
    EXPECT_FALSE(shown.caption().isEmpty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // A spell an hour after the last one told is told again.
    ASSERT_TRUE(QDir().mkpath(logDir()));
    modLOG::LOG_ERROR("back");
    modLOG::LOG_FUNC("back");
    modLOG::LOG_DETAIL("back");
    modLOG::LOG_SQL_TRACE("back");
    ASSERT_EQ(shown.caption(), "");
    ASSERT_TRUE(QDir(logDir()).removeRecursively());
    clock.set(clock.now().addSecs(30 * 60));
    testing::internal::CaptureStderr();
    modLOG::LOG_ERROR("lost once more");
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStderr()).count('\n'), 1);
}

// A flood of status reports and page requests, 1200 of each within one minute, adds the first
// line of each kind and, once the minute is over, one summary per kind with the count and the
// last line. A line of no kind appears at once, every error line is written, and the detail
// log repeats every function-log entry written.
TEST_F(LogTest, FloodOfOneKindIsSummarisedOncePerMinute) {
    g::DetailLog = true;
    const QString report = "SOCKET_EVENT DataArrival: ACT;MOUNTED;%1;125;124";
    const QString page = "WEB (10.0.0.9): ?refresh";
    const QDateTime start = clock.now();
    for (int i = 0; i < 1200; ++i) {
        clock.set(start.addMSecs(i * 50));
        modLOG::LOG_FUNC(report.arg(i), "SOCKET_EVENT DataArrival: ACT");
        modLOG::LOG_FUNC(page, page);
        if (i % 100 == 0) modLOG::LOG_ERROR("error " + QString::number(i));
        if (i == 600) {
            modLOG::LOG_FUNC("Copy to mirror : arc_0600.arc");
            EXPECT_TRUE(mainState().Text1.text().startsWith(
                stamp() + "  :  Copy to mirror : arc_0600.arc\n"));
        }
    }
    const QStringList flooded = {report.arg(0), page, "Copy to mirror : arc_0600.arc"};
    const auto entries = [] {
        QStringList messages;
        const QStringList lines = TestProgramFolder::readLines(modLOG::functionLogPath());
        for (qsizetype i = 1; i < lines.size(); i += 3) messages << lines[i];
        return messages;
    };
    EXPECT_EQ(entries(), flooded);
    EXPECT_EQ(TestProgramFolder::readLines(modLOG::errorLogPath()).size(), 12);

    // The minute is over: the next line of any kind brings the summaries first.
    clock.set(start.addSecs(60));
    modLOG::LOG_DETAIL("next");
    const QStringList summaries = {
        QString::fromUtf8("… 1199 more in the last minute, the last: ") + report.arg(1199),
        QString::fromUtf8("… 1199 more in the last minute, the last: ") + page};
    EXPECT_EQ(entries(), flooded + summaries);
    QStringList repeated;
    for (const QString& message : flooded + summaries) repeated << "Func Logging - " + message;
    QStringList detail;
    for (const QString& line : TestProgramFolder::readLines(modLOG::detailLogPath()))
        detail << line.section(" - ", 1);
    EXPECT_EQ(detail, repeated + QStringList{"next"});
    EXPECT_LT(
        QFileInfo(modLOG::functionLogPath()).size() + QFileInfo(modLOG::detailLogPath()).size(),
        4096);

    // The flood goes on: its first line of the new minute is written, and a minute without
    // repeats ends without a summary.
    modLOG::LOG_FUNC(page, page);
    clock.set(start.addSecs(121));
    modLOG::LOG_FUNC(report.arg(5000), "SOCKET_EVENT DataArrival: ACT");
    EXPECT_EQ(entries(), flooded + summaries + QStringList({page, report.arg(5000)}));
}

// Many kinds at once: past the kinds followed, the others share one entry, so the memory and
// the lines stay bounded; a clock set back ends every minute.
TEST_F(LogTest, KindsBeyondTheBoundShareOneSummary) {
    const auto line = [](int i) { return "WEB (10.0.1." + QString::number(i) + "): ?home"; };
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 200; ++i) modLOG::LOG_FUNC(line(i), line(i));
    QStringList written;
    for (int i = 0; i <= LogRepeats::kMaxKinds; ++i) written << line(i);
    const auto entries = [] {
        QStringList messages;
        const QStringList lines = TestProgramFolder::readLines(modLOG::functionLogPath());
        for (qsizetype i = 1; i < lines.size(); i += 3) messages << lines[i];
        return messages;
    };
    EXPECT_EQ(entries(), written);

    clock.set(clock.now().addSecs(-1));
    modLOG::LOG_FUNC("after");
    const QStringList summaries = entries().mid(written.size());
    ASSERT_EQ(summaries.size(), LogRepeats::kMaxKinds + 2);
    EXPECT_EQ(summaries[0], QString::fromUtf8("… 2 more in the last minute, the last: ") + line(0));
    EXPECT_EQ(
        summaries[LogRepeats::kMaxKinds],
        QString::fromUtf8("… ") +
            // All lines but those written and the repeats of the kinds followed.
            QString::number(3 * 200 - (LogRepeats::kMaxKinds + 1) - 2 * LogRepeats::kMaxKinds) +
            " more of other kinds in the last minute, the last: " + line(199));
    EXPECT_EQ(summaries.last(), "after");
}

// The files stay open between entries, yet an entry always lands in the file that bears
// today's name: one deleted meanwhile is made again, and a new day starts a new file.
// A state met every 10 s for three minutes: its line once, a count line a minute, one line at
// its end; a clock set back counts at once, and a new start forgets a state under way.
TEST_F(LogTest, LastingStateIsSaidOnceCountedEachMinuteAndEndedOnce) {
    LastingState silent("mod.step()", 5);
    const auto errors = [] { return TestProgramFolder::readLines(modLOG::errorLogPath()); };
    const auto functions = [] {
        QStringList messages;
        const QStringList lines = TestProgramFolder::readLines(modLOG::functionLogPath());
        for (qsizetype i = 1; i < lines.size(); i += 3) messages << lines[i];
        return messages;
    };
    const QDateTime start = clock.now();
    EXPECT_FALSE(silent.end("over"));
    for (int run = 0; run < 18; ++run) {
        EXPECT_EQ(silent.meet("no answer " + QString::number(run)), run == 0);
        clock.set(clock.now().addSecs(10));
    }
    const QString since = start.toString("yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(errors(),
              QStringList({modLOG::timeStamp(start) + " - mod.step() -  - 5:no answer 0",
                           modLOG::timeStamp(start.addSecs(60)) +
                               " - mod.step() -  - 5:no answer 6 (still so: 7 runs since " + since +
                               ", 6 of them since the last line)",
                           modLOG::timeStamp(start.addSecs(120)) +
                               " - mod.step() -  - 5:no answer 12 (still so: 13 runs since " +
                               since + ", 6 of them since the last line)"}));
    EXPECT_TRUE(silent.end("answered"));
    EXPECT_FALSE(silent.end("answered"));
    EXPECT_EQ(functions(), QStringList({"mod.step(): answered - over after 18 runs since " + since +
                                        ": no answer 17"}));

    // Without an error number the lines go to the function log; a clock set back counts at once.
    LastingState unread("mod.read()");
    EXPECT_TRUE(unread.meet("nothing read"));
    clock.set(clock.now().addSecs(-3600));
    EXPECT_FALSE(unread.meet("nothing read"));
    EXPECT_TRUE(functions().last().startsWith("mod.read(): nothing read (still so: 2 runs since "));
    // A new start: the state under way is forgotten, and begins again.
    modLOG::resetState();
    EXPECT_FALSE(unread.end("read"));
    EXPECT_TRUE(unread.meet("nothing read"));
}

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
