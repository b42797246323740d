// The staged Duplanexis started as a user starts it: its own program folder (a private copy),
// headless, its peer root in a temporary tree.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "startup_config/SqliteDb.h"
#include "startup_config/modACC.h"
#include "tests/support/TestProgramFolder.h"

namespace {

// Generous: a sanitizer build starts slowly on a busy machine.
constexpr int kProgramTimeoutMs = 120000;
constexpr int kPollMs = 20;

// A primary configuration whose one service row leaves a line in `marker` each time the role
// is applied, so a start that applies the role can be counted.
class ProgramStart : public ::testing::Test {
  protected:
    void SetUp() override {
        SqliteDb db;
        db.open(folder.addConfigDatabase("host1_ORCL.mdb"));
        for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"ROLE", "PRIMARY"},
                 {"LOCAL_SID", "ORCL"},
                 {"LOCAL_HOST_NAME", "host1"},
                 {"WEB_PORT", "0"},
                 {"SOCKET_PORT", "0"}})
            db.exec("insert into CONFIG (VAR, VAL) values (?, ?)", {key, value});
        db.exec("insert into SERVICES values (1, 'P', ?)",
                {"/bin/sh -c \"echo applied >> '" + marker + "'\""});
    }

    void start(QProcess& process, const QString& commandLine) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("DUPLANEXIS_PEER_ROOT", folder.peerRoot());
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(folder.path() + "/Duplanexis",
                      commandLine.isEmpty() ? QStringList() : QStringList{commandLine});
        ASSERT_TRUE(process.waitForStarted(kProgramTimeoutMs))
            << process.errorString().toStdString();
    }

    // Runs the program to its end; its exit code (-1 when it did not end normally).
    int run(const QString& commandLine, QString* errorOutput) const {
        QProcess process;
        start(process, commandLine);
        if (!process.waitForFinished(kProgramTimeoutMs)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        *errorOutput = QString::fromLocal8Bit(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    int timesApplied() const { return TestProgramFolder::readLines(marker).count("applied"); }

    TestProgramFolder folder;
    const QString marker = folder.peerRoot() + "/applied.txt";
};

}  // namespace

TEST_F(ProgramStart, ServiceCommandsApplyNothingAndFail) {
    for (const QString command : {"-install", "-uninstall"}) {
        QString errors;
        EXPECT_EQ(run(command, &errors), modACC::kExitNothingDone) << command.toStdString();
        EXPECT_TRUE(errors.contains("not built yet - nothing was done")) << errors.toStdString();
    }
    // The role stage would have started the service row and written the address scripts.
    EXPECT_EQ(timesApplied(), 0);
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/IP-SWITCH/setipORCL.txt"));
}

TEST_F(ProgramStart, SecondStartOfAConfigurationAppliesNothing) {
    QProcess first;
    start(first, "host1_ORCL.mdb");
    for (int i = 0; i < kProgramTimeoutMs / kPollMs && timesApplied() == 0; ++i)
        if (first.waitForFinished(kPollMs)) break;
    ASSERT_EQ(first.state(), QProcess::Running);
    ASSERT_EQ(timesApplied(), 1);

    for (const QString command : {"host1_ORCL.mdb", ""}) {
        QString errors;
        EXPECT_EQ(run(command, &errors), modACC::kExitConfigurationInUse) << command.toStdString();
        EXPECT_TRUE(errors.contains("host1_ORCL.mdb is already in use by process " +
                                    QString::number(first.processId())))
            << errors.toStdString();
    }
    EXPECT_EQ(timesApplied(), 1);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.kill();
    first.waitForFinished(kProgramTimeoutMs);
}
