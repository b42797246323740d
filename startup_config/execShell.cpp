#include "startup_config/execShell.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/Processes.h"
#include "platform/ProgramFolder.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modFileCopy.h"

namespace execShell {

qint64 ShellPid = 0;
qint64 ShellPid2 = 0;

namespace {

// Error number of a wait that reached its bound.
constexpr int kTimedOut = 258;
// Longest stretch the wait blocks on the process before events run again; the wait itself
// returns as soon as the process ends. Short, so the status page is answered meanwhile.
constexpr int kWaitSliceMs = 5;

const QString kShell = QStringLiteral("/bin/sh");

bool stillActive(const QString& procedure, qint64 pid) {
    bool active = false;
    trapStep(procedure, [&] {
        platform::pumpEvents();
        active = platform::processes().isRunning(pid);
    });
    return active;
}

// Starts `command` and puts its process id into `slot`. A program that cannot be started leaves
// the slot as it was and throws.
qint64 startInSlot(const QStringList& command, bool visible, qint64& slot) {
    if (command.isEmpty() || command.first().isEmpty())
        throw DxError(dxerr::kFileNotFound, QStringLiteral("No program given"));
    const platform::ProcessSpec spec{command.first(), command.mid(1), {}, visible};
    QString error;
    const qint64 pid = platform::processes().start(spec, &error);
    if (pid == 0)
        throw DxError(dxerr::kFileNotFound,
                      QStringLiteral("Cannot start %1: %2").arg(command.first(), error));
    slot = pid;
    return pid;
}

QString readItems(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const bool missing = !QFileInfo::exists(path);
        throw DxError(
            missing ? dxerr::kFileNotFound : dxerr::kPermissionDenied,
            (missing ? QStringLiteral("File not found: ") : QStringLiteral("Permission denied: ")) +
                path);
    }
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
    if (text.endsWith('\n')) text.chop(1);
    QString result;
    if (text.isEmpty() && file.size() == 0) return result;
    for (const QString& line : text.split('\n'))
        for (const QString& item : lineItems(line)) result += item + QStringLiteral("\r\n");
    return result;
}

struct Run {
    QString procedure;
    QStringList command;
    QString outputName;
    bool visible;
    qint64& slot;
    int extraPumps;
    int timeoutMs;
};

QString runAndRead(const Run& run) {
    QString text;
    trapStep(run.procedure, [&] {
        const qint64 pid = startInSlot(run.command, run.visible, run.slot);
        if (!waitForProcess(pid, run.procedure, run.extraPumps, run.timeoutMs)) return;
        if (runsOneShotScript(run.command)) return;
        text = readItems(platform::programFolder() + "/" + run.outputName);
    });
    return text;
}

void writeScript(const QString& path, const QStringList& lines) {
    // A fresh file, so an older one's owner or mode does not carry over.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw DxError(dxerr::kPermissionDenied, QStringLiteral("Cannot replace ") + path);
    QFile file(path);
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (!file.open(QIODevice::WriteOnly, mode))
        throw DxError(dxerr::kPathNotFound, QStringLiteral("Cannot write ") + path);
    QByteArray content;
    for (const QString& line : lines) content += line.toUtf8() + '\n';
    if (file.write(content) != content.size() || !file.flush())
        throw DxError(dxerr::kPermissionDenied, QStringLiteral("Cannot write ") + path);
}

}  // namespace

// The items of one line of comma-delimited data: an item ends at a comma or at the line's end,
// blanks before it are skipped, double quotes around it are dropped (what follows the closing
// quote up to the next comma is ignored). A blank line is one empty item.
QStringList lineItems(const QString& line) {
    QStringList items;
    qsizetype pos = 0;
    const qsizetype length = line.size();
    while (true) {
        while (pos < length && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        qsizetype itemEnd = -1;
        if (pos < length && line[pos] == '"') {
            const qsizetype close = line.indexOf('"', pos + 1);
            const qsizetype stop = close < 0 ? length : close;
            items << line.mid(pos + 1, stop - pos - 1);
            itemEnd = close < 0 ? length : close + 1;
        } else {
            const qsizetype comma = line.indexOf(',', pos);
            const qsizetype stop = comma < 0 ? length : comma;
            items << line.mid(pos, stop - pos);
            itemEnd = stop;
        }
        const qsizetype comma = line.indexOf(',', itemEnd);
        if (comma < 0) break;
        pos = comma + 1;
    }
    return items;
}

bool IsActive() { return stillActive(QStringLiteral("execShell.IsActive()"), ShellPid); }
bool IsActive2() { return stillActive(QStringLiteral("execShell.IsActive2()"), ShellPid2); }
bool IsActive_new(qint64 pid) {
    return stillActive(QStringLiteral("execShell.IsActive_new()"), pid);
}
bool IsActive2_new(qint64 pid) {
    return stillActive(QStringLiteral("execShell.IsActive2_new()"), pid);
}

bool waitForProcess(qint64 pid, const QString& procedure, int extraPumps, int timeoutMs) {
    const QDateTime deadline = platform::clock().now().addMSecs(timeoutMs);
    while (IsActive_new(pid)) {
        for (int i = 0; i < extraPumps; ++i) platform::pumpEvents();
        if (platform::clock().now() >= deadline) {
            platform::processes().kill(pid);
            logError(procedure, kTimedOut,
                     QStringLiteral("Still running after %1 s, ended").arg(timeoutMs / 1000));
            return false;
        }
        platform::processes().waitForEnd(pid, kWaitSliceMs);
    }
    return true;
}

QString ShellCmd(const QStringList& command, const QString& outputName, int timeoutMs) {
    const QString name = outputName.isEmpty() ? QStringLiteral("sqlplus.log") : outputName;
    return runAndRead(
        {QStringLiteral("execShell.ShellCmd()"), command, name, false, ShellPid, 0, timeoutMs});
}

QString ShellCmdShow(const QStringList& command, int timeoutMs) {
    return runAndRead({QStringLiteral("execShell.ShellCmdShow()"), command,
                       QStringLiteral("sqlplus.log"), true, ShellPid, 1, timeoutMs});
}

QString ShellCmd2(const QStringList& command, int timeoutMs) {
    return runAndRead({QStringLiteral("execShell.ShellCmd2()"), command,
                       QStringLiteral("sqlplus2.log"), false, ShellPid2, 1, timeoutMs});
}

int ShellRun(const QStringList& command, int timeoutMs) {
    const QString procedure = QStringLiteral("execShell.ShellCmd()");
    int exitCode = -1;
    trapStep(procedure, [&] {
        const qint64 pid = startInSlot(command, false, ShellPid);
        if (waitForProcess(pid, procedure, 0, timeoutMs))
            exitCode = platform::processes().exitCode(pid);
    });
    return exitCode;
}

bool runsOneShotScript(const QStringList& command) {
    return command.size() >= 2 && command.at(0) == kShell && command.at(1).endsWith(".sh");
}

QString oneShotScriptPath(const QString& suffix) {
    return platform::subFolder(QStringLiteral("FILES")) + g::Config.LOCAL_SID + "-" +
           g::Config.LOCAL_HOST_NAME + suffix;
}

void RunOneShotScript(const QString& suffix, const QStringList& lines, const QString& procedure) {
    const QString path = oneShotScriptPath(suffix);
    // A script that could not be written is not run: an older one of that name would do the
    // wrong thing.
    if (!trapStep(procedure, [&] { writeScript(path, lines); })) return;
    ShellCmd({kShell, path});
    modFileCopy::TryKill(path);
}

QString shellQuote(const QString& value) {
    QString quoted = value;
    quoted.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    return "'" + quoted + "'";
}

}  // namespace execShell
