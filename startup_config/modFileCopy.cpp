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

}  // namespace

bool FileCopy(const QString& source, const QString& destination, int timeoutMs) {
    const QString procedure = QStringLiteral("modFileCopy.FileCopy()");
    bool copied = false;
    trapStep(procedure, [&] {
        // One argument, the two paths joined by ";", as the copier reads its command line.
        const platform::ProcessSpec spec{
            platform::subFolder(QStringLiteral("FILES")) + QStringLiteral("Porterax"),
            {source + ";" + destination},
            {},
            false};
        QString error;
        const qint64 pid = platform::processes().start(spec, &error);
        if (pid == 0)
            throw DxError(dxerr::kFileNotFound,
                          QStringLiteral("Cannot start %1: %2").arg(spec.program, error));
        execShell::ShellPid = pid;
        if (execShell::waitForProcess(pid, procedure, 1, timeoutMs))
            copied = platform::processes().exitCode(pid) == 0;
    });
    return copied;
}

void TryKill(const QString& path) {
    trapStep(QStringLiteral("modFileCopy.TryKill()"), [&] {
        if (QFileInfo(path).fileName().contains(QRegularExpression(QStringLiteral("[*?]"))))
            removeMatching(path);
        else
            removeOne(path);
    });
}

}  // namespace modFileCopy
