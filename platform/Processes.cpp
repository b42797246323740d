#include "platform/Processes.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include "platform/Clock.h"
#include "platform/EventPump.h"

namespace platform {
namespace {

// A start that has not reported success or failure within this time is given up.
constexpr int kStartTimeoutMs = 30000;
// How long a killed process may take to end after SIGKILL.
constexpr int kReapTimeoutMs = 5000;
// Longest stretch the thread waits for an end without letting events run.
constexpr int kSliceMs = 50;
// The part of a script that holds its "#!" line, as the kernel reads it.
constexpr qint64 kInterpreterLineBytes = 256;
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
        if (spec.keptErrorBytes <= 0) process.setStandardErrorFile(QProcess::nullDevice());
    }
}

// Takes what the program wrote to its standard error so far into `kept`, up to `bound` bytes;
// the rest is read and dropped, so the pipe never fills and the memory stays bounded.
void takeErrorOutput(QProcess& process, QByteArray& kept, qsizetype bound) {
    const QByteArray arrived = process.readAllStandardError();
    if (kept.size() < bound) kept += arrived.left(bound - kept.size());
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

QString resolveProgram(const QString& word) {
    const QString program = word.contains('/') ? word : QStandardPaths::findExecutable(word);
    return program.isEmpty() ? QString() : kernelPath(program);
}

// How the kernel runs a script: its interpreter's program and the arguments it puts before the
// script's path.
struct Interpreter {
    QString program;
    QStringList arguments;
};

// The interpreter of a "#!" script; nothing for any other file. The kernel passes the rest of
// the line after the interpreter as one argument; "env" runs the program it names in its own
// place (with "-S", the words that follow).
std::optional<Interpreter> interpreterOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray line = file.read(kInterpreterLineBytes);
    if (!line.startsWith("#!")) return std::nullopt;
    line = line.mid(2);
    const qsizetype end = line.indexOf('\n');
    if (end >= 0) line.truncate(end);
    const QString text = QString::fromLocal8Bit(line).trimmed();
    const qsizetype blank = text.indexOf(QRegularExpression(QStringLiteral("[ \t]")));
    const QString interpreter = blank < 0 ? text : text.left(blank);
    const QString argument = blank < 0 ? QString() : text.mid(blank).trimmed();
    if (interpreter.isEmpty()) return std::nullopt;
    if (QFileInfo(interpreter).fileName() != QLatin1String("env") || argument.isEmpty())
        return Interpreter{kernelPath(interpreter),
                           argument.isEmpty() ? QStringList() : QStringList{argument}};
    QStringList words{argument};
    if (argument.startsWith(QLatin1String("-S"))) {
        words =
            argument.mid(2).split(QRegularExpression(QStringLiteral("[ \t]+")), Qt::SkipEmptyParts);
    }
    if (words.isEmpty() || words.front().startsWith('-')) return std::nullopt;
    const QString program = resolveProgram(words.front());
    if (program.isEmpty()) return std::nullopt;
    return Interpreter{program, words.mid(1)};
}

// One process to be ended, held by a pidfd where the kernel gives one, so a signal can never
// reach a later process that got the same id. Without pidfds (an old kernel, a filter that
// refuses them) it falls back to the process id, checked against the executable first.
class ProcessHandle {
  public:
    explicit ProcessHandle(RunningProcess process)
        : process_(std::move(process)),
          fd_(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(process_.pid), 0))),
          gone_(fd_ < 0 && errno == ESRCH) {}
    ~ProcessHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    const RunningProcess& process() const { return process_; }
    int fd() const { return fd_; }
    void signal(int number) const {
        if (ended()) return;
        if (fd_ >= 0)
            ::syscall(SYS_pidfd_send_signal, fd_, number, nullptr, 0);
        else
            ::kill(static_cast<pid_t>(process_.pid), number);
    }
    // True once the process has ended (a zombie counts as ended).
    bool ended() const {
        if (gone_) return true;
        if (fd_ < 0)
            return readLink(QStringLiteral("/proc/%1/exe").arg(process_.pid)) !=
                   process_.executable;
        pollfd entry{fd_, POLLIN, 0};
        return ::poll(&entry, 1, 0) != 0;
    }

  private:
    RunningProcess process_;
    int fd_;
    bool gone_;
};

using Victims = std::vector<std::unique_ptr<ProcessHandle>>;

// Blocks at most one slice, returning early when a victim held by a pidfd ends.
void waitForAnyEnd(const Victims& victims) {
    std::vector<pollfd> entries;
    for (const auto& victim : victims)
        if (victim->fd() >= 0 && !victim->ended()) entries.push_back({victim->fd(), POLLIN, 0});
    ::poll(entries.data(), entries.size(), kSliceMs);
}

bool allEnded(const Victims& victims) {
    for (const auto& victim : victims)
        if (!victim->ended()) return false;
    return true;
}

// The grace after SIGTERM, measured by the program's clock and never longer than the slices of
// real waiting it holds (a clock set back must not stretch it).
class Grace {
  public:
    Grace()
        : deadline_(clock().now().addMSecs(killGraceMs)),
          slicesLeft_((killGraceMs + kSliceMs - 1) / kSliceMs) {}
    // Counts one slice; true while the grace lasts.
    bool lasts() { return slicesLeft_-- > 0 && clock().now() < deadline_; }

  private:
    QDateTime deadline_;
    int slicesLeft_;
};

class LinuxProcesses final : public Processes {
  public:
    qint64 start(const ProcessSpec& spec, QString* error) override {
        auto process = std::make_unique<QProcess>();
        configure(*process, spec);
        auto kept = std::make_shared<QByteArray>();
        if (!spec.visible && spec.keptErrorBytes > 0) {
            QProcess* const child = process.get();
            const qsizetype bound = spec.keptErrorBytes;
            QObject::connect(child, &QProcess::readyReadStandardError, child,
                             [child, kept, bound] { takeErrorOutput(*child, *kept, bound); });
        }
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
        // A reused process id starts afresh.
        exitCodes_.erase(pid);
        errorOutputs_.erase(pid);
        children_[pid] = {std::move(process), std::move(kept), spec.keptErrorBytes};
        return pid;
    }

    bool isRunning(qint64 pid) override {
        const auto child = children_.find(pid);
        if (child == children_.end()) return false;
        QProcess& process = *child->second.process;
        // waitForFinished(0) takes in an end that has happened but not yet been noticed.
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(0)) return true;
        forget(child);
        return false;
    }

    bool waitForEnd(qint64 pid, int ms) override {
        const auto child = children_.find(pid);
        if (child != children_.end() && child->second.process->state() != QProcess::NotRunning)
            child->second.process->waitForFinished(ms);
        return !isRunning(pid);
    }

    int exitCode(qint64 pid) override {
        const auto code = exitCodes_.find(pid);
        return code == exitCodes_.end() ? -1 : code->second;
    }

    QByteArray errorOutput(qint64 pid) override {
        const auto output = errorOutputs_.find(pid);
        return output == errorOutputs_.end() ? QByteArray() : output->second;
    }

    // Events run between the slices, and one of them may itself end, reap or start a process:
    // the child is looked up afresh after every slice, never held across one.
    void kill(qint64 pid) override {
        if (!isRunning(pid)) return;
        children_.at(pid).process->terminate();
        for (Grace grace; isRunning(pid) && grace.lasts();) sliceOf(pid);
        if (!isRunning(pid)) return;
        children_.at(pid).process->kill();
        for (int slice = 0; slice < kReapTimeoutMs / kSliceMs && isRunning(pid); ++slice)
            sliceOf(pid);
        // One that cannot be reaped even now (stuck in the kernel) stays listed as running.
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

    int terminateByCommandLine(const QString& commandLine) override {
        const Victims victims = victimsOf(resolveCommand(commandLine));
        for (const auto& victim : victims) victim->signal(SIGTERM);
        for (Grace grace; !allEnded(victims) && grace.lasts();) {
            waitForAnyEnd(victims);
            platform::pumpEvents();
        }
        for (const auto& victim : victims) victim->signal(SIGKILL);
        for (int slice = 0; slice < kReapTimeoutMs / kSliceMs && !allEnded(victims); ++slice) {
            waitForAnyEnd(victims);
            platform::pumpEvents();
        }
        // Our own children among them are reaped here; the others by their parents.
        for (const auto& victim : victims) isRunning(victim->process().pid);
        return static_cast<int>(victims.size());
    }

  private:
    struct Child {
        std::unique_ptr<QProcess> process;
        // What it wrote to its standard error so far, and how much of it is kept.
        std::shared_ptr<QByteArray> errorOutput;
        qsizetype keptErrorBytes = 0;
    };
    using Children = std::map<qint64, Child>;

    // Blocks at most one slice for a child to end (returning as soon as it does), then lets
    // events run.
    void sliceOf(qint64 pid) {
        children_.at(pid).process->waitForFinished(kSliceMs);
        platform::pumpEvents();
    }

    void forget(Children::iterator child) {
        QProcess& process = *child->second.process;
        const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        exitCodes_[child->first] = code;
        if (child->second.keptErrorBytes > 0) {
            takeErrorOutput(process, *child->second.errorOutput, child->second.keptErrorBytes);
            if (!child->second.errorOutput->isEmpty())
                errorOutputs_[child->first] = *child->second.errorOutput;
        }
        endedOrder_.push_back(child->first);
        if (endedOrder_.size() > kRememberedExitCodes) {
            exitCodes_.erase(endedOrder_.front());
            errorOutputs_.erase(endedOrder_.front());
            endedOrder_.pop_front();
        }
        children_.erase(child);
    }

    // The processes started from `command`, each held by a handle. A process is kept only when
    // it still runs the same program once its handle is taken.
    Victims victimsOf(const Command& command) {
        Victims victims;
        for (RunningProcess& process : running()) {
            if (process.pid == getpid() || !runsCommand(process, command)) continue;
            auto handle = std::make_unique<ProcessHandle>(std::move(process));
            const RunningProcess& held = handle->process();
            if (handle->ended() ||
                readLink(QStringLiteral("/proc/%1/exe").arg(held.pid)) != held.executable)
                continue;
            victims.push_back(std::move(handle));
        }
        return victims;
    }

    Children children_;
    std::map<qint64, int> exitCodes_;
    std::map<qint64, QByteArray> errorOutputs_;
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

Command resolveCommand(const QString& commandLine) {
    const QStringList words = QProcess::splitCommand(commandLine);
    if (words.isEmpty() || words.first().isEmpty()) return {};
    return {resolveProgram(words.first()), words.mid(1)};
}

bool runsCommand(const RunningProcess& process, const Command& command) {
    if (command.program.isEmpty() || process.arguments.isEmpty()) return false;
    // The program name a process was given (argv[0]) is the starter's choice: not compared.
    const QStringList started = process.arguments.mid(1);
    if (process.executable == command.program) return started == command.arguments;
    // A script runs as its interpreter: [interpreter's argument] script-path arguments.
    const qsizetype scriptAt = started.size() - command.arguments.size() - 1;
    if (scriptAt < 0 || started.mid(scriptAt + 1) != command.arguments) return false;
    const QString& script = started.at(scriptAt);
    if (!script.startsWith('/') || QFileInfo(script).canonicalFilePath() != command.program)
        return false;
    const std::optional<Interpreter> interpreter = interpreterOf(command.program);
    return interpreter && process.executable == interpreter->program &&
           started.mid(0, scriptAt) == interpreter->arguments;
}

}  // namespace platform
