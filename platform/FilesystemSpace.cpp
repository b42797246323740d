#include "platform/FilesystemSpace.h"

#include <sys/statvfs.h>

#include <QFile>
#include <QString>

namespace platform {

std::optional<FilesystemSpace> filesystemSpace(const QString& path) {
    struct statvfs figures {};
    if (::statvfs(QFile::encodeName(path).constData(), &figures) != 0) return std::nullopt;
    const quint64 unit = figures.f_frsize;
    return FilesystemSpace{static_cast<quint64>(figures.f_blocks) * unit,
                           static_cast<quint64>(figures.f_bfree) * unit,
                           static_cast<quint64>(figures.f_bavail) * unit};
}

}  // namespace platform
