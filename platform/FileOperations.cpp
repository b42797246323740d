#include "platform/FileOperations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <QFile>

namespace platform {

int removeFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    return ::unlink(native.constData()) == 0 ? 0 : errno;
}

int removeEmptyFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    return ::rmdir(native.constData()) == 0 ? 0 : errno;
}

int replaceFile(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0
               ? 0
               : errno;
}

int moveFile(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(source.constData(), target.constData()) != 0) return errno;
    if (::unlink(source.constData()) == 0) return 0;
    const int error = errno;
    ::unlink(target.constData());
    return error;
}

int makeFolder(const QString& path, unsigned mode) {
    const QByteArray native = QFile::encodeName(path);
    return ::mkdir(native.constData(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int setModificationTime(const QString& path, const FileTime& time) {
    const struct timespec times[2] = {
        {0, UTIME_OMIT}, {static_cast<time_t>(time.seconds), static_cast<long>(time.nanoseconds)}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) ==
                   0
               ? 0
               : errno;
}

}  // namespace platform
