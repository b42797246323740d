// The demonstration as a user runs it (scripts/run.sh starts this same demopair program), on
// loopback as without root: Ctrl-C ends it, and both hosts' logs are still there to read, in the
// folder it named when it started and again when it stopped.

#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include "tests/support/TestProgramFolder.h"

namespace {

constexpr int kTimeoutMs = 180000;

// Reads the program's output until a line matches `pattern`; its match, or none in time.
QRegularExpressionMatch awaitLine(QProcess& program, QString& output, const QString& pattern) {
    const QRegularExpression expression(pattern, QRegularExpression::MultilineOption);
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        const QRegularExpressionMatch match = expression.match(output);
        if (match.hasMatch() || elapsed.elapsed() > kTimeoutMs ||
            program.state() == QProcess::NotRunning)
            return match;
        program.waitForReadyRead(1000);
        output += QString::fromUtf8(program.readAllStandardOutput());
    }
}

// Waits until `folder` holds a detail log (of whichever day).
bool waitForDetailLog(const QString& folder) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (QDir(folder).entryList({QStringLiteral("*_detail.log")}, QDir::Files).isEmpty()) {
        if (elapsed.elapsed() > kTimeoutMs) return false;
        QThread::msleep(50);
    }
    return true;
}

TEST(DemoRun, CtrlCKeepsBothHostsLogs) {
    QProcess demo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    demo.setProcessEnvironment(environment);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.setStandardInputFile(QProcess::nullDevice());
    demo.start(QStringLiteral(DEMOPAIR), {"--loopback"});
    ASSERT_TRUE(demo.waitForStarted(kTimeoutMs));
    // However the test ends, the demonstration is asked to stop, so its hosts never outlive it.
    struct Stop {
        QProcess& demo;
        ~Stop() {
            if (demo.state() == QProcess::NotRunning) return;
            demo.terminate();
            demo.waitForFinished(kTimeoutMs);
        }
    } stop{demo};
    QString output;
    const QRegularExpressionMatch kept = awaitLine(
        demo, output, "^Ctrl-C stops both hosts, keeps their logs .* in (\\S+), and removes");
    ASSERT_TRUE(kept.hasMatch()) << output.toStdString();
    const QString keptFolder = kept.captured(1);
    // Both programs have begun their logs.
    for (const char* host : {"Primary", "Mirror "}) {
        const QRegularExpressionMatch logs =
            QRegularExpression(QString("^") + host + ".* logs (\\S+)$",
                               QRegularExpression::MultilineOption)
                .match(output);
        ASSERT_TRUE(logs.hasMatch()) << output.toStdString();
        ASSERT_TRUE(waitForDetailLog(logs.captured(1))) << logs.captured(1).toStdString();
    }
    const QString runFolder = "/tmp/dxpair-" + QString::number(demo.processId());
    ASSERT_TRUE(QFileInfo::exists(runFolder));

    ASSERT_EQ(::kill(static_cast<pid_t>(demo.processId()), SIGINT), 0);
    ASSERT_TRUE(demo.waitForFinished(kTimeoutMs));
    output += QString::fromUtf8(demo.readAllStandardOutput());
    EXPECT_EQ(demo.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("Logs kept in " + keptFolder + " (primary/, mirror/).\n"))
        << output.toStdString();
    for (const char* host : {"primary", "mirror"}) {
        QString logs;
        const QDir folder(keptFolder + "/" + host + "/LOG");
        for (const QString& name : folder.entryList({QStringLiteral("*_detail.log")}, QDir::Files))
            logs += TestProgramFolder::readFile(folder.filePath(name));
        EXPECT_TRUE(logs.contains("Sub Main - Duplanexis started")) << host;
    }
    EXPECT_FALSE(QFileInfo::exists(runFolder));
    QDir(keptFolder).removeRecursively();
}

}  // namespace
