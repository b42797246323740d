// The demonstration as a user runs it (scripts/run.sh starts this same demopair program): on
// loopback as without root, Ctrl-C ends it, and both hosts' logs are still there to read, in the
// folder it named when it started and again when it stopped; so they are however it is stopped
// with its output gone (a `tee` ended by the same Ctrl-C, a closed terminal, a kill); runs
// started together keep their logs apart, a run killed outright included; and the
// commands it prints work as printed, on loopback and, as root, in its namespaces: a
// status-page command, and the cut of the primary host and its undo.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>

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

// demopair, started as run.sh starts it, its output and errors going into a pipe the test
// reads, as a `tee` it is piped into would; asked to stop however the test ends.
class Demo {
  public:
    explicit Demo(const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        if (::pipe2(pipe_, O_CLOEXEC) != 0) return;
        ::fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
        const int writeEnd = pipe_[1];
        process.setChildProcessModifier([writeEnd] {
            ::dup2(writeEnd, STDOUT_FILENO);
            ::dup2(writeEnd, STDERR_FILENO);
        });
        process.start(QStringLiteral(DEMOPAIR), arguments);
        ::close(pipe_[1]);
        pipe_[1] = -1;
    }
    ~Demo() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(kTimeoutMs);
        }
        for (const int fd : pipe_)
            if (fd >= 0) ::close(fd);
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
            readOutput(1000);
        }
    }

    // Adds what has come on the output to `output`, waiting up to `ms` for something.
    void readOutput(int ms) {
        if (pipe_[0] < 0) return;
        pollfd watched{pipe_[0], POLLIN, 0};
        if (::poll(&watched, 1, ms) <= 0) return;
        char buffer[4096];
        for (ssize_t got; (got = ::read(pipe_[0], buffer, sizeof buffer)) > 0;)
            output += QString::fromUtf8(buffer, got);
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

    // Ctrl-C (or another signal), and the rest of the output once it has ended.
    bool interrupt(int signal = SIGINT) {
        if (::kill(static_cast<pid_t>(process.processId()), signal) != 0) return false;
        // Read meanwhile: a full pipe would hold its last lines, and it with them.
        QElapsedTimer elapsed;
        elapsed.start();
        while (!process.waitForFinished(100) && elapsed.elapsed() < kTimeoutMs) readOutput(0);
        readOutput(0);
        return process.state() == QProcess::NotRunning;
    }

    // Closes the reading end of its output, as a `tee` that has ended does: its next line finds
    // no reader.
    void closeOutput() {
        readOutput(0);
        ::close(pipe_[0]);
        pipe_[0] = -1;
    }

    // The folder where it keeps the logs, as it printed it when it started; none before.
    QString keptLogs() {
        return awaitLine("^Ctrl-C stops both hosts, keeps their logs .* in (\\S+), and removes")
            .captured(1);
    }

    QString runFolder() const { return "/tmp/dxpair-" + QString::number(process.processId()); }

    QProcess process;
    QString output;

  private:
    int pipe_[2] = {-1, -1};
};

// The detail logs of a host kept in `keptFolder`, as one text.
QString keptDetailLogs(const QString& keptFolder, const char* host) {
    QString logs;
    const QDir folder(keptFolder + "/" + host + "/LOG");
    for (const QString& name : folder.entryList({QStringLiteral("*_detail.log")}, QDir::Files))
        logs += TestProgramFolder::readFile(folder.filePath(name));
    return logs;
}

// Waits until both hosts' programs have begun their logs, at the folders the demonstration
// printed, and their detail logs hold `text`.
bool bothHostsLog(const QString& output, const QString& text = QString()) {
    for (const char* host : {"Primary", "Mirror "}) {
        const QRegularExpressionMatch logs =
            QRegularExpression(QString("^") + host + ".* logs (\\S+)$",
                               QRegularExpression::MultilineOption)
                .match(output);
        if (!logs.hasMatch() ||
            !waitUntil(
                [&] {
                    const QDir folder(logs.captured(1));
                    const QStringList names = folder.entryList({"*_detail.log"}, QDir::Files);
                    QString detail;
                    for (const QString& name : names)
                        detail += TestProgramFolder::readFile(folder.filePath(name));
                    return !names.isEmpty() && detail.contains(text);
                },
                kTimeoutMs))
            return false;
    }
    return true;
}

// The network namespaces the demonstration printed for its hosts.
QStringList printedNamespaces(const QString& output) {
    QStringList names;
    static const QRegularExpression printed("  namespace (\\S+)  ");
    for (auto it = printed.globalMatch(output); it.hasNext();) names << it.next().captured(1);
    return names;
}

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

// The process id of the running program whose executable is `executable`; 0 when none runs.
qint64 runningProgram(const QString& executable) {
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (isPid && QFileInfo("/proc/" + entry + "/exe").symLinkTarget() == executable) return pid;
    }
    return 0;
}

// A host's program that ends while the demonstration runs is reported by how it ended (its exit
// code, or the signal that ended it) and by the last line of its own error log, never by a
// library's warning on its standard error.
TEST(DemoRun, EndedProgramIsReportedByItsEndAndItsOwnLastErrorLine) {
    Demo demo({"--loopback"});
    ASSERT_TRUE(demo.process.waitForStarted(kTimeoutMs));
    const QString keptFolder = demo.keptLogs();
    ASSERT_FALSE(keptFolder.isEmpty()) << demo.output.toStdString();
    const struct {
        const char* host;
        const char* label;  // as the demonstration prints the host
        const char* address;
        int signal;
        const char* ended;
    } ends[] = {{"primary", "Primary", "127.0.0.2", SIGTERM, "exit code 0"},
                {"mirror", "Mirror ", "127.0.0.3", SIGKILL, "killed by signal 9 (SIGKILL)"}};
    QString printed[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(ends[i].host);
        // A stop request is taken once the load has logged the cluster address's state.
        const QString logs = QRegularExpression(QString("^") + ends[i].label + ".* logs (\\S+)$",
                                                QRegularExpression::MultilineOption)
                                 .match(demo.output)
                                 .captured(1);
        ASSERT_FALSE(logs.isEmpty()) << demo.output.toStdString();
        ASSERT_TRUE(waitUntil(
            [&] {
                QString detail;
                for (const QString& name : QDir(logs).entryList({"*_detail.log"}, QDir::Files))
                    detail += TestProgramFolder::readFile(logs + "/" + name);
                return detail.contains("Func Logging - Public IP is ");
            },
            kTimeoutMs));
        const qint64 pid = runningProgram(demo.runFolder() + "/roots/" + ends[i].address +
                                          demo.runFolder() + "/host/app/Duplanexis");
        ASSERT_NE(pid, 0);
        ASSERT_EQ(::kill(pid_t(pid), ends[i].signal), 0);
        const QRegularExpressionMatch line = demo.awaitLine(
            "^Duplanexis on " + QRegularExpression::escape(ends[i].address) + " ended: (.*)$");
        ASSERT_TRUE(line.hasMatch()) << demo.output.toStdString();
        printed[i] = line.captured(1);
        EXPECT_TRUE(printed[i].startsWith(QString(ends[i].ended) + ", "))
            << printed[i].toStdString();
    }
    ASSERT_TRUE(demo.interrupt());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(ends[i].host);
        const QDir logs(keptFolder + "/" + ends[i].host + "/LOG");
        const QStringList errorLogs = logs.entryList({"*_E-R-R-O-R.log"}, QDir::Files, QDir::Name);
        const QStringList lines = errorLogs.isEmpty()
                                      ? QStringList()
                                      : TestProgramFolder::readFile(logs.filePath(errorLogs.last()))
                                            .split('\n', Qt::SkipEmptyParts);
        const QString expected =
            QString(ends[i].ended) + (lines.isEmpty() ? ", no line in its error log"
                                                      : ", its last error line: " + lines.last());
        EXPECT_EQ(printed[i].toStdString(), expected.toStdString());
        EXPECT_FALSE(printed[i].contains("QStandardPaths")) << printed[i].toStdString();
    }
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

    // Ended as `./scripts/run.sh | tee log` is by Ctrl-C, which ends `tee` first: the pair is
    // removed, namespaces included, and the logs are kept, with its output gone.
    const QString runFolder = demo.runFolder();
    const QStringList namespaces = printedNamespaces(demo.output);
    ASSERT_EQ(namespaces.size(), 2) << demo.output.toStdString();
    demo.closeOutput();
    ASSERT_TRUE(demo.interrupt());
    EXPECT_EQ(demo.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(demo.process.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(runFolder));
    const QString left = shell("ip netns list");
    for (const QString& name : namespaces) EXPECT_FALSE(left.contains(name)) << left.toStdString();
    for (const char* host : {"primary", "mirror"})
        EXPECT_TRUE(
            keptDetailLogs(kept.captured(1), host).contains("Sub Main - Duplanexis started"))
            << host;
    QDir(kept.captured(1)).removeRecursively();
}

// Stopped with its output gone, however: Ctrl-C after the `tee` it wrote into has ended, the
// hang-up of a closed terminal, a kill. It stops both hosts, keeps their logs and removes its run
// folder, and it ends as a program that stopped, not killed by its broken output.
TEST(DemoRun, StopsCleanlyWithItsOutputGone) {
    const struct {
        const char* how;
        int signal;
    } cases[] = {{"Ctrl-C", SIGINT}, {"terminal closed", SIGHUP}, {"kill", SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Demo demo({"--loopback"});
        ASSERT_TRUE(demo.process.waitForStarted(kTimeoutMs));
        const QString keptFolder = demo.keptLogs();
        ASSERT_FALSE(keptFolder.isEmpty()) << demo.output.toStdString();
        ASSERT_TRUE(bothHostsLog(demo.output)) << demo.output.toStdString();
        const QString runFolder = demo.runFolder();
        ASSERT_TRUE(QFileInfo::exists(runFolder));

        demo.closeOutput();
        ASSERT_TRUE(demo.interrupt(c.signal));
        EXPECT_EQ(demo.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(demo.process.exitCode(), 0);
        EXPECT_FALSE(QFileInfo::exists(runFolder));
        for (const char* host : {"primary", "mirror"})
            EXPECT_TRUE(keptDetailLogs(keptFolder, host).contains("Sub Main - Duplanexis started"))
                << host;
        QDir(keptFolder).removeRecursively();
    }
}

// Runs started at the same moment, each ended its own way, keep each both hosts' logs, and
// only their own, in a folder of their own. A run killed outright (kill -9) cannot keep them
// itself: the clean-up that the next start runs first keeps them in the folder the run named,
// then removes the run.
TEST(DemoRun, RunsStartedTogetherKeepTheirOwnLogs) {
    // Namespaced, each run has a network of its own; on loopback the runs would share ports.
    const QString noPrivilege = DemoPair::missingPrivilege();
    if (!noPrivilege.isEmpty()) GTEST_SKIP() << noPrivilege.toStdString();
    const struct {
        const char* how;
        int signal;
    } ends[] = {{"Ctrl-C", SIGINT}, {"kill", SIGTERM}, {"kill -9", SIGKILL}};
    std::vector<std::unique_ptr<Demo>> demos;
    for (std::size_t i = 0; i < std::size(ends); ++i)
        demos.push_back(std::make_unique<Demo>(QStringList{}));
    QStringList kept;
    QStringList runs;
    for (const auto& demo : demos) {
        ASSERT_TRUE(demo->process.waitForStarted(kTimeoutMs));
        kept << demo->keptLogs();
        ASSERT_FALSE(kept.last().isEmpty()) << demo->output.toStdString();
        runs << demo->runFolder();
    }
    EXPECT_EQ(QSet<QString>(kept.begin(), kept.end()).size(), kept.size())
        << kept.join(' ').toStdString();
    // Each host's detail log names its run's own folder (the database's files lie there).
    for (std::size_t i = 0; i < demos.size(); ++i)
        ASSERT_TRUE(bothHostsLog(demos[i]->output, runs[i] + "/host/"))
            << demos[i]->output.toStdString();

    for (std::size_t i = 0; i < demos.size(); ++i)
        ASSERT_TRUE(demos[i]->interrupt(ends[i].signal)) << ends[i].how;
    DemoPair::removeLeftovers();
    for (std::size_t i = 0; i < demos.size(); ++i) {
        SCOPED_TRACE(ends[i].how);
        EXPECT_FALSE(QFileInfo::exists(runs[i]));
        for (const char* host : {"primary", "mirror"}) {
            const QString logs = keptDetailLogs(kept[i], host);
            EXPECT_TRUE(logs.contains("Sub Main - Duplanexis started")) << host;
            EXPECT_TRUE(logs.contains(runs[i] + "/host/")) << host;
            for (std::size_t other = 0; other < demos.size(); ++other) {
                if (other == i) continue;
                EXPECT_FALSE(logs.contains(runs[other] + "/")) << host;
            }
        }
    }
    for (const QString& folder : kept) QDir(folder).removeRecursively();
}

}  // namespace
