#include "startup_config/modFileCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "startup_config/ErrorLine.h"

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

void TryKill(const QString& path) {
    trapStep(QStringLiteral("modFileCopy.TryKill()"), [&] {
        if (QFileInfo(path).fileName().contains(QRegularExpression(QStringLiteral("[*?]"))))
            removeMatching(path);
        else
            removeOne(path);
    });
}

}  // namespace modFileCopy
