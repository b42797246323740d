// The demonstration as a user runs it (scripts/run.sh starts this same demopair program): on
// loopback as without root, Ctrl-C ends it, and both hosts' logs are still there to read, in the
// folder it named when it started and again when it stopped; and the commands it prints work as
// printed, on loopback and, as root, in its namespaces: a status-page command, and the cut of the
// primary host and its undo.

#include <gtest/gtest.h>

#include <signal.h>

#include <functional>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include "tests/e2e/pair/DemoPair.h"
#include "tests/support/TestProgramFolder.h"
#include "tests/support/WaitUntil.h"

namespace {

constexpr int kTimeoutMs = 180000;

// A command line as a user pastes it into a shell: its standard output, trimmed.
QString shell(const QString& commands) {
    QProcess process;
    process.start("/bin/sh", {"-c", commands});
    if (!process.waitForFinished(60000)) process.kill();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// demopair, started as run.sh starts it, with its output; asked to stop however the test ends.
class Demo {
  public:
    explicit Demo(const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(DEMOPAIR), arguments);
    }
    ~Demo() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        process.waitForFinished(kTimeoutMs);
    }
    Demo(const Demo&) = delete;
    Demo& operator=(const Demo&) = delete;

    // Reads the output until a line matches `pattern`; its match, or none in time.
    QRegularExpressionMatch awaitLine(const QString& pattern) {
        const QRegularExpression expression(pattern, QRegularExpression::MultilineOption);
        QElapsedTimer elapsed;
        elapsed.start();
        for (;;) {
            const QRegularExpressionMatch match = expression.match(output);
            if (match.hasMatch() || elapsed.elapsed() > kTimeoutMs ||
                process.state() == QProcess::NotRunning)
                return match;
            process.waitForReadyRead(1000);
            output += QString::fromUtf8(process.readAllStandardOutput());
        }
    }

    // The printed lines that follow the line starting with `heading`, indented, as one text.
    QString printedBelow(const QString& heading) const {
        QStringList lines;
        bool below = false;
        for (const QString& line : output.split('\n')) {
            if (below && !line.startsWith("  ")) break;
            if (below) lines << line.trimmed();
            if (line.startsWith(heading)) below = true;
        }
        return lines.join('\n');
    }

    // The command printed after `label` (an indented line "  <label>  <command>").
    QString printedCommand(const QString& label) const {
        const QRegularExpressionMatch match =
            QRegularExpression("^  " + QRegularExpression::escape(label) + "\\s+(.+)$",
                               QRegularExpression::MultilineOption)
                .match(output);
        return match.hasMatch() ? match.captured(1) : QString();
    }

    // Ctrl-C, and the rest of the output once it has ended.
    bool interrupt() {
        if (::kill(static_cast<pid_t>(process.processId()), SIGINT) != 0) return false;
        const bool ended = process.waitForFinished(kTimeoutMs);
        output += QString::fromUtf8(process.readAllStandardOutput());
        return ended;
    }

    QString runFolder() const { return "/tmp/dxpair-" + QString::number(process.processId()); }

    QProcess process;
    QString output;
};

// Waits until `folder` holds a detail log (of whichever day).
bool waitForDetailLog(const QString& folder) {
    return waitUntil(
        [&] { return !QDir(folder).entryList({"*_detail.log"}, QDir::Files).isEmpty(); },
        kTimeoutMs);
}

const QString kCommandHeading = QStringLiteral("A command of the mirror's status page");

// The status-page command as printed, until the page answers it: "200" once it ran.
QString printedPageCommand(const Demo& demo) {
    const QString commands = demo.printedBelow(kCommandHeading);
    QString answer;
    waitUntil(
        [&] {
            answer = shell(commands);
            return answer == "200";
        },
        kTimeoutMs);
    return answer;
}

TEST(DemoRun, CtrlCKeepsBothHostsLogs) {
    Demo demo({"--loopback"});
    ASSERT_TRUE(demo.process.waitForStarted(kTimeoutMs));
    const QRegularExpressionMatch kept =
        demo.awaitLine("^Ctrl-C stops both hosts, keeps their logs .* in (\\S+), and removes");
    ASSERT_TRUE(kept.hasMatch()) << demo.output.toStdString();
    const QString keptFolder = kept.captured(1);
    // Both programs have begun their logs.
    for (const char* host : {"Primary", "Mirror "}) {
        const QRegularExpressionMatch logs =
            QRegularExpression(QString("^") + host + ".* logs (\\S+)$",
                               QRegularExpression::MultilineOption)
                .match(demo.output);
        ASSERT_TRUE(logs.hasMatch()) << demo.output.toStdString();
        ASSERT_TRUE(waitForDetailLog(logs.captured(1))) << logs.captured(1).toStdString();
    }
    EXPECT_EQ(printedPageCommand(demo), "200") << demo.output.toStdString();
    const QString runFolder = demo.runFolder();
    ASSERT_TRUE(QFileInfo::exists(runFolder));

    ASSERT_TRUE(demo.interrupt());
    EXPECT_EQ(demo.process.exitCode(), 0) << demo.output.toStdString();
    EXPECT_TRUE(demo.output.contains("Logs kept in " + keptFolder + " (primary/, mirror/).\n"))
        << demo.output.toStdString();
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

// As root the hosts are namespaces: the status-page command works from inside the mirror's
// namespace as printed, and the printed cut of the primary host takes it off the network and
// out of the simulated Oracle clients' reach until the printed undo connects it again.
TEST(DemoRun, NamespacedCommandsWorkAsPrinted) {
    // Only without root: the namespaces need it (the loopback form runs in the test above).
    const QString noPrivilege = DemoPair::missingPrivilege();
    if (!noPrivilege.isEmpty()) GTEST_SKIP() << noPrivilege.toStdString();
    Demo demo({});
    ASSERT_TRUE(demo.process.waitForStarted(kTimeoutMs));
    const QRegularExpressionMatch kept =
        demo.awaitLine("^Ctrl-C stops both hosts, keeps their logs .* in (\\S+), and removes");
    ASSERT_TRUE(kept.hasMatch()) << demo.output.toStdString();
    const QRegularExpressionMatch hosts =
        QRegularExpression(
            "^Primary  (\\S+)  namespace \\S+  status page (\\S+) .*\\n"
            "^Mirror   \\S+  namespace (\\S+)  ",
            QRegularExpression::MultilineOption)
            .match(demo.output);
    ASSERT_TRUE(hosts.hasMatch()) << demo.output.toStdString();
    EXPECT_EQ(printedPageCommand(demo), "200") << demo.output.toStdString();

    // The primary's page as the mirror reaches it, and the simulated primary's cut-off fault.
    const QString primaryPage = "ip netns exec " + hosts.captured(3) +
                                " curl -s -m 3 -o /dev/null -w '%{http_code}' " + hosts.captured(2);
    const QString stop = demo.printedCommand("stop the primary's database:");
    ASSERT_TRUE(stop.endsWith(" fault PRIM down")) << demo.output.toStdString();
    const QString showPrimary = stop.chopped(QString(" fault PRIM down").size()) + " show PRIM";
    // A loaded machine may hold one answer past curl's own limit: the page is asked again.
    ASSERT_TRUE(waitUntil([&] { return shell(primaryPage) == "200"; }, kTimeoutMs));
    ASSERT_FALSE(shell(showPrimary).contains("knob.cut_off="));

    const QString cut = demo.printedCommand("cut the primary host off:");
    const QString undo = demo.printedCommand("connect it again:");
    ASSERT_FALSE(cut.isEmpty()) << demo.output.toStdString();
    ASSERT_FALSE(undo.isEmpty()) << demo.output.toStdString();
    shell(cut);
    EXPECT_EQ(shell(primaryPage), "000");
    EXPECT_TRUE(shell(showPrimary).contains("knob.cut_off=1"));
    shell(undo);
    EXPECT_TRUE(waitUntil([&] { return shell(primaryPage) == "200"; }, kTimeoutMs));
    EXPECT_FALSE(shell(showPrimary).contains("knob.cut_off="));

    const QString runFolder = demo.runFolder();
    ASSERT_TRUE(demo.interrupt());
    EXPECT_EQ(demo.process.exitCode(), 0) << demo.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(runFolder));
    QDir(kept.captured(1)).removeRecursively();
}

}  // namespace
