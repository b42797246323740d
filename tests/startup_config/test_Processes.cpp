#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/Processes.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"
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
    void TearDown() override { platform::setKillGraceMs(5000); }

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

TEST_F(ProcessTest, KillEscalatesToSigkillAndReaps) {
    platform::setKillGraceMs(100);
    // Ignored SIGTERM survives the exec, so only SIGKILL ends the sleeper.
    Child child({"/bin/sh", {"-c", "trap '' TERM; exec \"$0\" 30", sleeper}});
    for (int i = 0; i < 2000 && !child.executes(sleeper); ++i)
        platform::processes().waitForEnd(child.pid, 5);
    ASSERT_TRUE(child.executes(sleeper));

    platform::processes().kill(child.pid);

    EXPECT_FALSE(platform::processes().isRunning(child.pid));
    EXPECT_EQ(platform::processes().exitCode(child.pid), -1);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(child.pid)));
}

TEST_F(ProcessTest, ProcessListAndTerminateByExecutable) {
    const auto list = platform::processes().running();
    const auto self =
        std::find_if(list.begin(), list.end(), [](const auto& p) { return p.pid == getpid(); });
    ASSERT_NE(self, list.end());
    EXPECT_EQ(self->executable,
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());

    Child own({sleeper, {"30"}});
    QString error;
    ASSERT_TRUE(platform::processes().startDetached({sleeper, {"30"}}, &error));
    auto runningCopies = [&] {
        int count = 0;
        for (const auto& process : platform::processes().running())
            count += process.executable == sleeper;
        return count;
    };
    for (int i = 0; i < 2000 && runningCopies() < 2; ++i)
        platform::processes().waitForEnd(own.pid, 5);  // until the detached one has exec'd

    EXPECT_EQ(platform::processes().terminateByExecutable(sleeper), 2);

    EXPECT_FALSE(platform::processes().isRunning(own.pid));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(own.pid)));
    EXPECT_EQ(runningCopies(), 0);
}

TEST_F(ProcessTest, IsEXERunningComparesTheExecutable) {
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
        {sleeper, true},
        {sleeper + " 30 --quiet", true},  // a row with arguments is found, not started twice
        {"\"" + sleeper + "\" 30", true},
        {"dx_sleeper_with_a_long_name -q", true},  // looked up on PATH
        {dir.path() + "/sleeper", false},          // part of the name only
        {"dx_sleeper", false},
        {other, false},  // a name holding the running one's name
        {"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modTOOLS::IsEXERunning(c.command), c.running) << c.command.toStdString();

    platform::processes().kill(child.pid);
    EXPECT_FALSE(modTOOLS::IsEXERunning(sleeper + " 30"));
    qputenv("PATH", path);
    EXPECT_TRUE(TestProgramFolder::readLines(modLOG::errorLogPath()).isEmpty());
}

TEST_F(ProcessTest, IsEXERunningFindsAScriptByItsPath) {
    const QString script = dir.path() + "/dx-watcher.sh";
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nwhile :; do sleep 1; done\n");
    file.close();
    QFile::setPermissions(script, QFile::ReadOwner | QFile::ExeOwner);

    EXPECT_FALSE(modTOOLS::IsEXERunning(script + " --flag"));
    Child child({script, {"--flag"}});
    // It runs as its interpreter with the script's path as the first argument.
    EXPECT_TRUE(modTOOLS::IsEXERunning(script + " --flag"));

    // A program that only names a file in its arguments does not run that file.
    const platform::RunningProcess reader{2, "/usr/bin/less", {"less", sleeper}};
    EXPECT_FALSE(platform::runsProgram(reader, sleeper));
}
