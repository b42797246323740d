/*
 * Tests the execShell runners and the modFileCopy copier against real child processes and, where
 * noted, a FakeProcesses table. Every test gets its own program folder from the fixture and starts
 * with both process-id slots at zero. Results are checked three ways: the text a runner returns,
 * the slots ShellPid and ShellPid2, and the lines added to today's error log. A runner reads the
 * output file its program left in the program folder and returns it split into items, each ended
 * by CR LF. A run that fails returns empty text and adds one error line naming the procedure.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "platform/Processes.h"
#include "platform/ProgramFolder.h"
#include "shared_state/Globals.h"
#include "startup_config/execShell.h"
#include "startup_config/modFileCopy.h"
#include "startup_config/modLOG.h"
#include "tests/support/FakeProcesses.h"
#include "tests/support/TestProgramFolder.h"

namespace {

// A bound for real child processes in these tests: a fault shows as a failure, not a hang.
constexpr int kTestBoundMs = 20000;

class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The slots are shared state, so a value left by an earlier test would break tests that
        // compare the slot after a run.
        execShell::ShellPid = 0;
        execShell::ShellPid2 = 0;
    }

    QString programFile(const QString& name) const { return folder.path() + "/" + name; }
    // Truncate keeps an earlier, longer file from leaving its tail. An ASSERT here only returns
    // from this helper; the test itself goes on.
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QStringList errors() { return TestProgramFolder::readLogLines(modLOG::errorLogPath()); }
    // A command that writes `text` into `path`, as a spooling script would.
    static QStringList writing(const QString& text, const QString& path) {
        // The script text is fixed and the payload arrives as $1 and $2, with "sh" filling $0.
        // Quotes, commas and blanks in the text therefore reach the file unchanged, without any
        // shell quoting.
        return {"/bin/sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", text, path};
    }

    TestProgramFolder folder;
};

}  // namespace

TEST_F(ShellTest, OutputFileIsReadItemByItem) {
    struct Case {
        const char* file;
        const char* expected;
    };
    // A comma outside quotes splits a line into items, and a quoted "x, y" stays one item without
    // its quotes. Leading blanks are dropped and an empty line stays as an empty item. A last line
    // without a line end still gets CR LF, and an empty file gives empty text.
    const Case cases[] = {
        {"plain\n", "plain\r\n"},
        {"ORA-01034: ORACLE not available, more text\n",
         "ORA-01034: ORACLE not available\r\nmore text\r\n"},
        {"a\n\nb\n", "a\r\n\r\nb\r\n"},
        {"\"x, y\",  z\n", "x, y\r\nz\r\n"},
        {"  lead\r\nlast without line end", "lead\r\nlast without line end\r\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const QString text = execShell::ShellCmd(writing(c.file, programFile("sqlplus.log")));
        EXPECT_EQ(text, c.expected) << c.file;
    }
    // The second argument names another output file in the program folder instead of sqlplus.log.
    EXPECT_EQ(execShell::ShellCmd(writing("mine", programFile("other.log")), "other.log"),
              "mine\r\n");
    // ShellCmd2 reads sqlplus2.log and records its child in ShellPid2 rather than ShellPid.
    EXPECT_EQ(execShell::ShellCmd2(writing("two", programFile("sqlplus2.log"))), "two\r\n");
    EXPECT_NE(execShell::ShellPid2, 0);
    EXPECT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();
    // The runner leaves its output files in place.
    EXPECT_TRUE(QFile::exists(programFile("sqlplus.log")));
}

TEST_F(ShellTest, ProgramThatCannotStartReturnsNothingNotThePreviousOutput) {
    // Stale output files are in place, so an empty result shows the runner did not fall back to
    // them after a failed start.
    write(programFile("sqlplus.log"), "previous run\n");
    write(programFile("sqlplus2.log"), "previous run\n");
    // Values no run would produce, so the test can see whether a failed start overwrites a slot.
    execShell::ShellPid = 77;
    execShell::ShellPid2 = 78;
    struct Case {
        QString (*run)(const QStringList&);
        const char* procedure;
    };
    const Case cases[] = {
        {[](const QStringList& c) { return execShell::ShellCmd(c); }, "execShell.ShellCmd()"},
        {[](const QStringList& c) { return execShell::ShellCmdShow(c); },
         "execShell.ShellCmdShow()"},
        {[](const QStringList& c) { return execShell::ShellCmd2(c); }, "execShell.ShellCmd2()"},
    };
    for (const Case& c : cases) {
        // The log grows across cases, so each case checks for exactly one new line.
        const qsizetype before = errors().size();
        EXPECT_EQ(c.run({"/nonexistent/sqlplus", "@script.sql"}), "") << c.procedure;
        ASSERT_EQ(errors().size(), before + 1);
        EXPECT_TRUE(errors().last().contains(QString(c.procedure) + " -  - 53:"))
            << errors().last().toStdString();
    }
    // Nothing started, so the slots still name the earlier programs.
    EXPECT_EQ(execShell::ShellPid, 77);
    EXPECT_EQ(execShell::ShellPid2, 78);
}

TEST_F(ShellTest, MissingOutputFileGivesEmptyTextAndOneErrorLine) {
    // /bin/true writes nothing, so the named file is missing; this is reported under the same
    // number as a program that cannot start.
    EXPECT_EQ(execShell::ShellCmd({"/bin/true"}, "never-written.log"), "");
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].contains("execShell.ShellCmd() -  - 53:"));
}

TEST_F(ShellTest, OnlyAOneShotScriptRunSkipsTheOutputFile) {
    write(programFile("sqlplus.log"), "spooled\n");
    // The one-shot script lives in FILES. The other path only contains ".sh" inside a folder name.
    const QString script = platform::subFolder("FILES") + "ORCL-host1-probe.sh";
    write(script, "exit 0\n");
    QDir().mkpath(folder.path() + "/scripts.sh.d");
    const QString sqlScript = folder.path() + "/scripts.sh.d/query.sql";
    write(sqlScript, "exit 0\n");
    struct Case {
        QStringList command;
        const char* expected;
    };
    // Only /bin/sh with the FILES script as its first argument skips sqlplus.log. The same script
    // as a later argument, the other script, or another program given the script all still read
    // the spooled file.
    const Case cases[] = {
        {{"/bin/sh", script}, ""},
        {{"/bin/sh", "-c", "exit 0", script}, "spooled\r\n"},
        {{"/bin/sh", sqlScript}, "spooled\r\n"},
        {{"/bin/true", script}, "spooled\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(execShell::ShellCmd(c.command), c.expected) << c.command.join(' ').toStdString();
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(ShellTest, OneShotScriptIsPrivateQuotedRunAndDeleted) {
    // oneShotScriptPath builds FILES/<LOCAL_SID>-<LOCAL_HOST_NAME><suffix>, as the next check
    // shows.
    g::Config.LOCAL_SID = "ORCL";
    g::Config.LOCAL_HOST_NAME = "host1";
    const QString script = execShell::oneShotScriptPath("-probe.sh");
    EXPECT_EQ(script, folder.path() + "/FILES/ORCL-host1-probe.sh");
    // An older script already at that path must be replaced by the new lines before the run.
    write(script, "echo an older script > /dev/null\n");
    const QString mode = folder.path() + "/mode out";
    const QString value = folder.path() + "/value out";
    const QString tricky = "it's $HOME; `true` \"x\"";

    // Inside the script, $0 is its own path, so the first line records its mode (700, owner only).
    // The second line shows that shellQuote keeps quotes, $, ; and backticks literal. The output
    // paths contain blanks and are quoted too.
    execShell::RunOneShotScript("-probe.sh", {"stat -c %a \"$0\" > " + execShell::shellQuote(mode),
                                              "printf '%s' " + execShell::shellQuote(tricky) +
                                                  " > " + execShell::shellQuote(value)});

    EXPECT_EQ(TestProgramFolder::readFile(mode), "700\n");
    EXPECT_EQ(TestProgramFolder::readFile(value), tricky);
    // The script is deleted after it has run.
    EXPECT_FALSE(QFile::exists(script));
    // No output file was read (there is none), so no error line either.
    EXPECT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();
}

TEST_F(ShellTest, HiddenProgramReadsNothingFromStandardInput) {
    // `cat` would wait for ever on an open pipe.
    const QStringList command = {"/bin/sh", "-c", "cat; echo done > \"$1\"", "sh",
                                 programFile("sqlplus.log")};
    // cat reads until end of input, so it returns only because the hidden program gets no open
    // stdin. The third argument bounds the wait in milliseconds.
    EXPECT_EQ(execShell::ShellCmd(command, "", kTestBoundMs), "done\r\n");
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(ShellTest, RunStartedDuringAWaitWaitsForItsOwnProcess) {
    // The outer program ends only once `go` exists, which the test creates after the inner run
    // has returned: an inner run that waited for the outer process would never return, and an
    // outer wait that followed the slot (now the inner process) would return too early.
    const QString go = folder.path() + "/go";
    const QStringList outer = {
        "/bin/sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done; echo outer > \"$2\"",
        "sh",      go,   programFile("sqlplus.log")};
    QString innerText;
    qint64 outerPid = 0;
    qint64 innerPid = 0;
    bool outerRanWhileInnerReturned = false;
    // A zero-delay timer fires only if the outer ShellCmd runs the event loop while it waits; that
    // is what starts the inner run.
    QTimer::singleShot(0, [&] {
        outerPid = execShell::ShellPid;
        innerText = execShell::ShellCmd(writing("inner", programFile("inner.log")), "inner.log",
                                        kTestBoundMs);
        innerPid = execShell::ShellPid;
        // Reading the outer pid from the slot before the inner run lets this check show the outer
        // child was still alive when the inner run returned.
        outerRanWhileInnerReturned = platform::processes().isRunning(outerPid);
        write(go, "");
    });

    const QString outerText = execShell::ShellCmd(outer, "", kTestBoundMs);

    EXPECT_EQ(innerText, "inner\r\n");
    EXPECT_TRUE(outerRanWhileInnerReturned);
    EXPECT_EQ(outerText, "outer\r\n");
    EXPECT_NE(innerPid, outerPid);
    // After both runs the slot names the process started last, the inner one.
    EXPECT_EQ(execShell::ShellPid, innerPid);
    EXPECT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();
}

TEST_F(ShellTest, StillActiveTestsOnProcessesNotRunningHere) {
    EXPECT_FALSE(execShell::IsActive_new(0));
    // These pids are not children of this program, so both report inactive, and nothing is logged.
    EXPECT_FALSE(execShell::IsActive_new(1));  // runs, but was not started by this program
    EXPECT_FALSE(execShell::IsActive2_new(999999999));
    execShell::ShellPid = 999999999;
    // IsActive tests the number in ShellPid; IsActive2 tests ShellPid2, which SetUp left at zero.
    EXPECT_FALSE(execShell::IsActive());
    EXPECT_FALSE(execShell::IsActive2());
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(ShellTest, WaitThatReachesItsBoundEndsTheProgram) {
    write(programFile("sqlplus.log"), "previous run\n");
    // A bound of 0 ends the wait at once. The runner then stops the child, returns empty text
    // rather than the stale file, and logs under a different number than a failed start.
    EXPECT_EQ(execShell::ShellCmd({"/bin/sleep", "30"}, "", 0), "");
    const qint64 pid = execShell::ShellPid;
    EXPECT_FALSE(platform::processes().isRunning(pid));
    // Ended and reaped: no zombie is left behind.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].contains("execShell.ShellCmd() -  - 258:"));
}

TEST_F(ShellTest, ShellRunReportsTheExitCode) {
    // ShellRun returns the child's exit code, or -1 when it cannot start. That failure is logged
    // under ShellCmd's name.
    EXPECT_EQ(execShell::ShellRun({"/bin/sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(execShell::ShellRun({"/bin/true"}), 0);
    EXPECT_EQ(execShell::ShellRun({"/nonexistent/systemctl"}), -1);
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].contains("execShell.ShellCmd() -  - 53:"));
}

TEST_F(ShellTest, FileCopyRunsTheCopierWithBothPathsInOneArgument) {
    FakeProcesses fake;
    // Outcomes are keyed by program path; the copier is the Porterax file in FILES.
    fake.outcomes[platform::subFolder("FILES") + "Porterax"] = {FakeProcesses::Runs::EndsAtOnce, 0};
    EXPECT_TRUE(modFileCopy::FileCopy("/arc/a b.arc", "/mirror/a b.arc"));
    ASSERT_EQ(fake.started.size(), 1u);
    EXPECT_EQ(fake.started[0].program, folder.path() + "/FILES/Porterax");
    // Both paths go in one argument joined by ';', with their blanks untouched.
    EXPECT_EQ(fake.started[0].arguments, QStringList({"/arc/a b.arc;/mirror/a b.arc"}));
    EXPECT_FALSE(fake.started[0].visible);
    // The copier's pid is recorded in the same slot the shell runners use.
    EXPECT_EQ(execShell::ShellPid, fake.lastPid());

    // A failed copy is told to the caller only, with the copier's reason (the start of what
    // it wrote to standard error) or else its exit; a copier that cannot start is logged.
    struct Case {
        FakeProcesses::Outcome outcome;
        QString failure;
    };
    const QByteArray said =
        "Porterax: cannot write the copy of '/arc/a': No space left on device\n";
    // Long standard-error text is cut to kCopyFailureBytes, trimmed, and has its line ends turned
    // into blanks. With no standard-error text, the exit code is reported instead. Only the start
    // failure also reaches the error log.
    const Case cases[] = {
        {{FakeProcesses::Runs::EndsAtOnce, 1, said},
         "Porterax: cannot write the copy of '/arc/a': No space left on device"},
        {{FakeProcesses::Runs::EndsAtOnce, 1, said.repeated(20)},
         QString::fromLatin1(said.repeated(20).left(modFileCopy::kCopyFailureBytes))
             .trimmed()
             .replace('\n', ' ')},
        {{FakeProcesses::Runs::EndsAtOnce, 3}, "Porterax ended with exit code 3"},
        {{FakeProcesses::Runs::CannotStart, 0},
         "Cannot start " + folder.path() + "/FILES/Porterax: execvp: No such file or directory"},
    };
    // Clears the per-program outcome so that defaultOutcome decides each case.
    fake.outcomes.clear();
    for (const Case& c : cases) {
        fake.defaultOutcome = c.outcome;
        QString failure = "before";
        EXPECT_FALSE(modFileCopy::FileCopy("/arc/a", "/mirror/a", &failure));
        EXPECT_EQ(failure, c.failure);
        EXPECT_LE(failure.size(), modFileCopy::kCopyFailureBytes);
    }
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].contains("modFileCopy.FileCopy() -  - 53:"));
    fake.defaultOutcome = {FakeProcesses::Runs::EndsAtOnce, 0};
    QString failure = "before";
    // A successful copy overwrites the caller's failure text with an empty one.
    EXPECT_TRUE(modFileCopy::FileCopy("/arc/a", "/mirror/a", &failure));
    EXPECT_EQ(failure, "");
}

TEST_F(ShellTest, FileCopyThroughTheRealCopier) {
    // The test target depends on the copier, so a missing one is a broken build.
    ASSERT_TRUE(QFileInfo(platform::subFolder("FILES") + "Porterax").isExecutable())
        << "the copier is not staged in the program folder";
    const QString source = folder.path() + "/WORK/source file.arc";
    const QString destination = folder.path() + "/LOG/copy.arc";
    write(source, QByteArray(100000, 'r'));
    write(destination, "older copy");

    // This overload takes a wait bound as its third argument. The older destination is replaced,
    // as the size shows.
    EXPECT_TRUE(modFileCopy::FileCopy(source, destination, kTestBoundMs));
    EXPECT_EQ(QFileInfo(destination).size(), 100000);

    QString failure;
    // A missing source leaves the earlier copy untouched.
    EXPECT_FALSE(modFileCopy::FileCopy(source + ".missing", destination, &failure, kTestBoundMs));
    EXPECT_EQ(QFileInfo(destination).size(), 100000);
    // The system's reason travels from the copier to the caller.
    EXPECT_EQ(failure, "Porterax: cannot open '" + source + ".missing': No such file or directory");
    EXPECT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();
}
