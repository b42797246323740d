#include "platform/Processes.h"

#include <signal.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include "platform/Clock.h"

namespace platform {
namespace {

// A start that has not reported success or failure within this time is given up.
constexpr int kStartTimeoutMs = 30000;
// How long a killed child may take to be reaped after SIGKILL.
constexpr int kReapTimeoutMs = 5000;
// Polling slice while other processes end after SIGTERM.
constexpr int kPollMs = 50;
// Exit codes kept for ended children; older ones are forgotten.
constexpr std::size_t kRememberedExitCodes = 1024;

int killGraceMs = 5000;

QProcessEnvironment environmentFor(const ProcessSpec& spec) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : spec.environment) {
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0) environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return environment;
}

// Hidden programs read nothing and write nowhere: a pipe nobody reads would block a program
// such as sqlplus once it has filled.
void configure(QProcess& process, const ProcessSpec& spec) {
    process.setProgram(spec.program);
    process.setArguments(spec.arguments);
    process.setProcessEnvironment(environmentFor(spec));
    if (spec.visible) {
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.setInputChannelMode(QProcess::ForwardedInputChannel);
    } else {
        if (spec.input.isEmpty()) process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
}

QString readLink(const QString& path) {
    std::error_code failed;
    const std::filesystem::path target = std::filesystem::read_symlink(path.toStdString(), failed);
    if (failed) return QString();
    QString text = QString::fromStdString(target.string());
    // A program whose file was replaced while it runs (an update) is still that program.
    const QString deleted = QStringLiteral(" (deleted)");
    if (text.endsWith(deleted)) text.chop(deleted.size());
    return text;
}

QStringList readCommandLine(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = file.readAll();
    if (bytes.endsWith('\0')) bytes.chop(1);
    QStringList arguments;
    for (const QByteArray& argument : bytes.split('\0'))
        arguments << QString::fromLocal8Bit(argument);
    return arguments;
}

// The file as the kernel names it in /proc/<pid>/exe: links resolved. A path that no longer
// exists may still run (its file was replaced), so it is kept as written.
QString kernelPath(const QString& path) {
    const QFileInfo file(path);
    const QString canonical = file.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(file.absoluteFilePath()) : canonical;
}

bool isScript(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(2) == "#!";
}

class LinuxProcesses final : public Processes {
  public:
    qint64 start(const ProcessSpec& spec, QString* error) override {
        auto process = std::make_unique<QProcess>();
        configure(*process, spec);
        process->start();
        if (!process->waitForStarted(kStartTimeoutMs)) {
            if (error) *error = process->errorString();
            if (process->state() != QProcess::NotRunning) process->kill();
            process->waitForFinished(kReapTimeoutMs);
            return 0;
        }
        if (!spec.visible && !spec.input.isEmpty()) {
            // A small input fits the pipe; the program reads it when it prompts.
            process->write(spec.input);
            process->waitForBytesWritten(kStartTimeoutMs);
            process->closeWriteChannel();
        }
        const qint64 pid = process->processId();
        exitCodes_.erase(pid);  // a reused process id starts afresh
        children_[pid] = std::move(process);
        return pid;
    }

    bool isRunning(qint64 pid) override {
        const auto child = children_.find(pid);
        if (child == children_.end()) return false;
        QProcess& process = *child->second;
        // waitForFinished(0) takes in an end that has happened but not yet been noticed.
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(0)) return true;
        forget(child);
        return false;
    }

    bool waitForEnd(qint64 pid, int ms) override {
        const auto child = children_.find(pid);
        if (child != children_.end() && child->second->state() != QProcess::NotRunning)
            child->second->waitForFinished(ms);
        return !isRunning(pid);
    }

    int exitCode(qint64 pid) override {
        const auto code = exitCodes_.find(pid);
        return code == exitCodes_.end() ? -1 : code->second;
    }

    void kill(qint64 pid) override {
        const auto child = children_.find(pid);
        if (child == children_.end()) return;
        QProcess& process = *child->second;
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(killGraceMs)) {
                process.kill();
                process.waitForFinished(kReapTimeoutMs);
            }
        }
        // One that cannot be reaped even now (stuck in the kernel) stays listed as running.
        if (process.state() == QProcess::NotRunning) forget(child);
    }

    bool startDetached(const ProcessSpec& spec, QString* error) override {
        QProcess process;
        configure(process, spec);
        // Started through a second fork, so the program never becomes our zombie.
        if (process.startDetached()) return true;
        if (error) *error = process.errorString();
        return false;
    }

    std::vector<RunningProcess> running() override {
        std::vector<RunningProcess> list;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString& entry : entries) {
            bool numeric = false;
            const qint64 pid = entry.toLongLong(&numeric);
            if (!numeric) continue;
            // Kernel threads, zombies and other users' processes have no readable executable.
            const QString executable = readLink(QStringLiteral("/proc/%1/exe").arg(pid));
            if (executable.isEmpty()) continue;
            list.push_back({pid, executable, readCommandLine(pid)});
        }
        return list;
    }

    int terminateByExecutable(const QString& executable) override {
        const QString program = executable.isEmpty() ? QString() : kernelPath(executable);
        std::vector<RunningProcess> victims;
        for (RunningProcess& process : running()) {
            if (process.pid != getpid() && runsProgram(process, program))
                victims.push_back(std::move(process));
        }
        for (const RunningProcess& victim : victims)
            ::kill(static_cast<pid_t>(victim.pid), SIGTERM);
        for (int waited = 0; waited < killGraceMs && anyAlive(victims); waited += kPollMs)
            clock().sleep(kPollMs);
        for (const RunningProcess& victim : victims) {
            if (children_.count(victim.pid)) {
                kill(victim.pid);  // reaps our own child
            } else if (stillRuns(victim)) {
                ::kill(static_cast<pid_t>(victim.pid), SIGKILL);
            }
        }
        return static_cast<int>(victims.size());
    }

  private:
    using Children = std::map<qint64, std::unique_ptr<QProcess>>;

    void forget(Children::iterator child) {
        const QProcess& process = *child->second;
        const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        exitCodes_[child->first] = code;
        endedOrder_.push_back(child->first);
        if (endedOrder_.size() > kRememberedExitCodes) {
            exitCodes_.erase(endedOrder_.front());
            endedOrder_.pop_front();
        }
        children_.erase(child);
    }

    bool stillRuns(const RunningProcess& process) {
        if (children_.count(process.pid)) return isRunning(process.pid);
        return readLink(QStringLiteral("/proc/%1/exe").arg(process.pid)) == process.executable;
    }

    bool anyAlive(const std::vector<RunningProcess>& list) {
        for (const RunningProcess& process : list)
            if (stillRuns(process)) return true;
        return false;
    }

    Children children_;
    std::map<qint64, int> exitCodes_;
    std::deque<qint64> endedOrder_;
};

Processes* current = nullptr;

// Never destroyed: children still running at exit must not be torn down after the
// application object is gone.
Processes& linuxProcesses() {
    static Processes* instance = new LinuxProcesses;
    return *instance;
}

}  // namespace

Processes& processes() { return current ? *current : linuxProcesses(); }

Processes& systemProcesses() { return linuxProcesses(); }

void setProcesses(Processes* replacement) { current = replacement; }

void setKillGraceMs(int ms) { killGraceMs = ms; }

QString resolveProgram(const QString& commandLine) {
    const QStringList words = QProcess::splitCommand(commandLine);
    if (words.isEmpty() || words.first().isEmpty()) return QString();
    QString program = words.first();
    if (!program.contains('/')) program = QStandardPaths::findExecutable(program);
    return program.isEmpty() ? QString() : kernelPath(program);
}

bool runsProgram(const RunningProcess& process, const QString& program) {
    if (program.isEmpty()) return false;
    if (process.executable == program) return true;
    // A script runs as its interpreter with the script's path as the first argument.
    if (process.arguments.size() < 2) return false;
    const QString& script = process.arguments.at(1);
    if (!script.startsWith('/') || QFileInfo(script).fileName() != QFileInfo(program).fileName())
        return false;
    return QFileInfo(script).canonicalFilePath() == program && isScript(program);
}

}  // namespace platform
