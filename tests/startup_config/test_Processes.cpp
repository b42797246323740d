#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "platform/Processes.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestProgramFolder.h"

namespace {

QString linkTarget(const QString& path) {
    std::error_code failed;
    return QString::fromStdString(std::filesystem::read_symlink(path.toStdString(), failed));
}

// Ends a child started by a test on every path out of it.
struct Child {
    qint64 pid = 0;
    explicit Child(const platform::ProcessSpec& spec) {
        QString error;
        pid = platform::processes().start(spec, &error);
        EXPECT_NE(pid, 0) << error.toStdString();
    }
    ~Child() {
        if (pid != 0) platform::processes().kill(pid);
    }
    bool executes(const QString& program) const {
        return linkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == program;
    }
};

// A private copy of /bin/sleep under a name longer than the kernel's 15-character short name.
class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sleeper = dir.path() + "/dx_sleeper_with_a_long_name";
        ASSERT_TRUE(QFile::copy("/bin/sleep", sleeper));
        QFile::setPermissions(sleeper, QFile::ReadOwner | QFile::ExeOwner);
        sleeper = QFileInfo(sleeper).canonicalFilePath();
    }

    // Waits, bounded, for what a started process does on its own.
    static bool waitUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 2000; ++i) {
            if (done()) return true;
            QThread::msleep(5);
        }
        return done();
    }

    QString writeScript(const QString& name, const QByteArray& text) const {
        const QString path = dir.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        return QFileInfo(path).canonicalFilePath();
    }

    QTemporaryDir dir;
    QString sleeper;
};

}  // namespace

TEST_F(ProcessTest, StartWaitAndExitCode) {
    QString error;
    const qint64 pid = platform::processes().start({"/bin/sh", {"-c", "exit 3"}}, &error);
    ASSERT_NE(pid, 0) << error.toStdString();
    EXPECT_TRUE(platform::processes().waitForEnd(pid, 20000));
    EXPECT_FALSE(platform::processes().isRunning(pid));
    EXPECT_EQ(platform::processes().exitCode(pid), 3);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));

    error.clear();
    EXPECT_EQ(platform::processes().start({"/nonexistent/program", {}}, &error), 0);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ProcessTest, HiddenProgramHasNoPipes) {
    Child child({sleeper, {"30"}});
    for (int fd : {0, 1, 2})
        EXPECT_EQ(linkTarget(QStringLiteral("/proc/%1/fd/%2").arg(child.pid).arg(fd)), "/dev/null")
            << fd;
}

// A program whose reason is wanted: the start of its standard error is kept, the rest read and
// dropped, so a program that writes without end neither blocks nor fills the memory.
TEST_F(ProcessTest, KeptStandardErrorIsBounded) {
    platform::ProcessSpec spec{
        "/bin/sh",
        {"-c", "echo 'first line' >&2; head -c 1000000 /dev/zero | tr '\\0' x >&2; exit 1"}};
    spec.keptErrorBytes = 100;
    QString error;
    const qint64 pid = platform::processes().start(spec, &error);
    ASSERT_NE(pid, 0) << error.toStdString();
    EXPECT_TRUE(platform::processes().waitForEnd(pid, 20000));
    EXPECT_EQ(platform::processes().exitCode(pid), 1);
    EXPECT_EQ(platform::processes().errorOutput(pid), "first line\n" + QByteArray(89, 'x'));

    const qint64 quiet = platform::processes().start({"/bin/sh", {"-c", "echo lost >&2"}}, &error);
    ASSERT_NE(quiet, 0) << error.toStdString();
    EXPECT_TRUE(platform::processes().waitForEnd(quiet, 20000));
    EXPECT_EQ(platform::processes().errorOutput(quiet), "");
}

TEST_F(ProcessTest, KillLetsEventsRunAndEscalatesToSigkill) {
    FakeClock clock;
    // Ignored SIGTERM survives the exec, so only SIGKILL ends the sleeper.
    Child child({"/bin/sh", {"-c", "trap '' TERM; exec \"$0\" 30", sleeper}});
    ASSERT_TRUE(waitUntil([&] { return child.executes(sleeper); }));

    // An event that was waiting runs while the process is still in its grace; it lets the
    // grace pass.
    bool ranDuringGrace = false;
    QTimer::singleShot(0, [&] {
        ranDuringGrace = child.executes(sleeper);
        clock.sleep(5000);
    });
    platform::processes().kill(child.pid);

    EXPECT_TRUE(ranDuringGrace);
    EXPECT_FALSE(platform::processes().isRunning(child.pid));
    EXPECT_EQ(platform::processes().exitCode(child.pid), -1);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(child.pid)));
}

TEST_F(ProcessTest, TerminateEndsOnlyTheMatchingCommandLine) {
    const auto list = platform::processes().running();
    const auto self =
        std::find_if(list.begin(), list.end(), [](const auto& p) { return p.pid == getpid(); });
    ASSERT_NE(self, list.end());
    EXPECT_EQ(self->executable,
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());

    FakeClock clock;
    Child own({sleeper, {"30"}});
    Child other({sleeper, {"31"}});
    QString error;
    ASSERT_TRUE(platform::processes().startDetached({sleeper, {"30"}}, &error));
    // One that ignores SIGTERM needs SIGKILL after the grace.
    ASSERT_TRUE(platform::processes().startDetached(
        {"/bin/sh", {"-c", "trap '' TERM; exec \"$0\" 30", sleeper}}, &error));
    auto copies = [&](const QString& argument) {
        int count = 0;
        for (const auto& process : platform::processes().running())
            count +=
                process.executable == sleeper && process.arguments.mid(1) == QStringList{argument};
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return copies("30") == 3; }));  // the detached ones have exec'd

    bool ranDuringGrace = false;
    QTimer::singleShot(0, [&] {
        ranDuringGrace = copies("30") >= 1;  // the one that ignores SIGTERM still runs
        clock.sleep(5000);
    });
    EXPECT_EQ(platform::processes().terminateByCommandLine(sleeper + " 30"), 3);

    EXPECT_TRUE(ranDuringGrace);
    EXPECT_FALSE(platform::processes().isRunning(own.pid));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(own.pid)));
    EXPECT_EQ(copies("30"), 0);
    EXPECT_TRUE(platform::processes().isRunning(other.pid));
    EXPECT_EQ(copies("31"), 1);
}

TEST_F(ProcessTest, IsEXERunningComparesProgramAndArguments) {
    TestProgramFolder folder;
    const QString other = dir.path() + "/dx_sleeper_with_a_long_name_2";
    QFile::copy("/bin/sleep", other);
    Child child({sleeper, {"30"}});
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.path().toLocal8Bit() + ":" + path);

    struct Case {
        QString command;
        bool running;
    };
    const Case cases[] = {
        {sleeper + " 30", true},
        {"\"" + sleeper + "\" 30", true},
        {"dx_sleeper_with_a_long_name 30", true},  // looked up on PATH
        {sleeper, false},                          // started with an argument
        {sleeper + " 30 --quiet", false},          // a row with other arguments is another program
        {sleeper + " 31", false},
        {dir.path() + "/sleeper 30", false},  // part of the name only
        {"dx_sleeper 30", false},
        {other + " 30", false},  // a name holding the running one's name
        {"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modTOOLS::IsEXERunning(c.command), c.running) << c.command.toStdString();

    platform::processes().kill(child.pid);
    EXPECT_FALSE(modTOOLS::IsEXERunning(sleeper + " 30"));
    qputenv("PATH", path);
    EXPECT_TRUE(TestProgramFolder::readLines(modLOG::errorLogPath()).isEmpty());
}

// "sh /opt/x/app.sh" is that script, not every shell; a script run directly is its
// interpreter with the script's path and arguments.
TEST_F(ProcessTest, ScriptRowsAreSeenAndStoppedByTheirWholeCommandLine) {
    const QString script = writeScript("dx-watcher.sh", "#!/bin/sh\nwhile :; do sleep 1; done\n");
    const QString idle = writeScript("dx-idle.sh", "#!/bin/sh\nwhile :; do sleep 1; done\n");
    Child one({"/bin/sh", {script, "one"}});
    Child two({"/bin/sh", {script, "two"}});
    Child direct({script, {"--flag"}});

    struct Case {
        QString command;
        bool running;
    };
    const Case cases[] = {
        {"/bin/sh " + script + " one", true},
        {"sh " + script + " two", true},
        {"/bin/sh " + script + " three", false},
        {"/bin/sh " + idle, false},  // shells run, but not this script
        {script + " --flag", true},
        {script + " --other", false},
        {script + " one", true},  // the same process as "/bin/sh <script> one"
        {idle + " --flag", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modTOOLS::IsEXERunning(c.command), c.running) << c.command.toStdString();

    EXPECT_EQ(platform::processes().terminateByCommandLine("/bin/sh " + script + " one"), 1);
    EXPECT_FALSE(platform::processes().isRunning(one.pid));
    EXPECT_TRUE(platform::processes().isRunning(two.pid));
    EXPECT_TRUE(platform::processes().isRunning(direct.pid));
}

TEST_F(ProcessTest, InterpreterLineDecidesHowAScriptRuns) {
    const QString shell = QFileInfo("/bin/sh").canonicalFilePath();
    const QString plain = writeScript("plain.sh", "#!/bin/sh\n");
    const QString withOption = writeScript("option.sh", "#! /bin/sh -e \nexit 0\n");
    const QString viaEnv = writeScript("env.sh", "#!/usr/bin/env sh\n");
    const QString text = writeScript("text.txt", "while :; do sleep 1; done\n");
    struct Case {
        QString row;
        platform::RunningProcess process;
        bool runs;
    };
    const Case cases[] = {
        {plain + " x", {1, shell, {"sh", plain, "x"}}, true},
        {plain + " x", {1, shell, {"sh", plain}}, false},
        {plain + " x", {1, shell, {"sh", "-e", plain, "x"}}, false},
        {plain + " x", {1, "/usr/bin/less", {"less", plain, "x"}}, false},  // only names the file
        {withOption + " x", {1, shell, {"/bin/sh", "-e", withOption, "x"}}, true},
        {withOption + " x", {1, shell, {"/bin/sh", withOption, "x"}}, false},
        {viaEnv, {1, shell, {"sh", viaEnv}}, true},
        {text, {1, shell, {"sh", text}}, false},  // no "#!" line: not run as a script
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::runsCommand(c.process, platform::resolveCommand(c.row)), c.runs)
            << c.row.toStdString() << " / " << c.process.arguments.join(' ').toStdString();
    }
}
