#include "startup_config/modFileCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/Processes.h"
#include "platform/ProgramFolder.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/execShell.h"

namespace modFileCopy {
namespace {

void removeOne(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        throw DxError(dxerr::kFileNotFound, QStringLiteral("File not found"));
    if (info.isDir() || !QFile::remove(path))
        throw DxError(dxerr::kPermissionDenied, QStringLiteral("Permission denied"));
}

void removeMatching(const QString& pattern) {
    const QFileInfo info(pattern);
    QDir folder = info.dir();
    int removed = 0;
    for (const QString& name : folder.entryList({info.fileName()}, QDir::Files | QDir::System)) {
        if (QFile::remove(folder.filePath(name))) ++removed;
    }
    if (removed == 0) throw DxError(dxerr::kFileNotFound, QStringLiteral("File not found"));
}

void remove(const QString& path) {
    if (QFileInfo(path).fileName().contains(QRegularExpression(QStringLiteral("[*?]"))))
        removeMatching(path);
    else
        removeOne(path);
}

// Why the copier ended without a copy: the line it wrote (one line of its own, bounded by the
// process facility), else its exit code.
QString copierFailure(qint64 pid) {
    const QString said =
        QString::fromLocal8Bit(platform::processes().errorOutput(pid)).trimmed().replace('\n', ' ');
    if (!said.isEmpty()) return said;
    const int code = platform::processes().exitCode(pid);
    return code < 0 ? QStringLiteral("Porterax was ended before it finished")
                    : QStringLiteral("Porterax ended with exit code %1").arg(code);
}

}  // namespace

bool FileCopy(const QString& source, const QString& destination, int timeoutMs) {
    return FileCopy(source, destination, nullptr, timeoutMs);
}

bool FileCopy(const QString& source, const QString& destination, QString* failure, int timeoutMs) {
    return FileCopy(source, destination, failure, FolderSweep::ByCopier, timeoutMs);
}

bool FileCopy(const QString& source, const QString& destination, QString* failure,
              FolderSweep sweep, int timeoutMs) {
    const QString procedure = QStringLiteral("modFileCopy.FileCopy()");
    bool copied = false;
    QString why;
    trapStep(procedure, [&] {
        // One argument, the two paths joined by ";", as the copier reads its command line; before
        // it the word that leaves the folder's sweep to the caller.
        QStringList arguments = {source + ";" + destination};
        if (sweep == FolderSweep::ByCaller) arguments.prepend(QStringLiteral("--no-sweep"));
        platform::ProcessSpec spec{
            platform::subFolder(QStringLiteral("FILES")) + QStringLiteral("Porterax"), arguments};
        spec.keptErrorBytes = kCopyFailureBytes;
        QString error;
        const qint64 pid = platform::processes().start(spec, &error);
        if (pid == 0) {
            why = QStringLiteral("Cannot start %1: %2").arg(spec.program, error);
            throw DxError(dxerr::kFileNotFound, why);
        }
        execShell::ShellPid = pid;
        if (!execShell::waitForProcess(pid, procedure, 1, timeoutMs)) {
            why = QStringLiteral("Porterax still running after %1 s, ended").arg(timeoutMs / 1000);
            return;
        }
        copied = platform::processes().exitCode(pid) == 0;
        if (!copied) why = copierFailure(pid);
        // A copy made without its source's owner (the copier is not root): the database's owner
        // may not read it, which the operator must learn before the standby stops on it.
        const QString said = QString::fromLocal8Bit(platform::processes().errorOutput(pid))
                                 .trimmed()
                                 .replace('\n', ' ');
        if (copied && !said.isEmpty()) logError(procedure, dxerr::kPermissionDenied, said);
    });
    if (failure) *failure = copied ? QString() : why;
    return copied;
}

void TryKill(const QString& path) {
    trapStep(QStringLiteral("modFileCopy.TryKill()"), [&] { remove(path); });
}

void TryKill(const QString& path, const QString& repeatKind) {
    const QString procedure = QStringLiteral("modFileCopy.TryKill()");
    try {
        remove(path);
    } catch (const DxError& e) {
        logRepeatedError(procedure, e.number(), e.text(), repeatKind + ": " + e.text());
    } catch (...) {
        logCurrentException(procedure);
    }
}

}  // namespace modFileCopy
