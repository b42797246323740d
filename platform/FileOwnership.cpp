#include "platform/FileOwnership.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QFile>

#include "platform/FileStatus.h"

namespace platform {
namespace {

// Owner and group first: a change of owner clears the set-id bits, which the mode then sets.
// `chown`, `chgrp` and `chmod` act on the one file; each returns 0 or an errno.
template <class Chown, class Chgrp, class Chmod, class Stat>
QString give(const FileAttributes& wanted, Chown chown, Chgrp chgrp, Chmod chmod, Stat stat) {
    QString missing;
    int why = chown();
    const bool ownerGiven = why == 0;
    if (!ownerGiven) {
        // Not root: the group at least, where it is one of ours.
        const bool groupGiven = chgrp() == 0;
        struct stat now {};
        const bool seen = stat(now) == 0;
        if (!seen || now.st_uid != wanted.uid) missing = QStringLiteral("owner %1").arg(wanted.uid);
        if (!groupGiven && (!seen || now.st_gid != wanted.gid))
            missing +=
                (missing.isEmpty() ? QStringLiteral("group %1") : QStringLiteral(" and group %1"))
                    .arg(wanted.gid);
    }
    const bool allKept = missing.isEmpty();
    const int modeError = chmod(wanted.mode & (allKept ? 07777u : 01777u));
    if (modeError != 0) {
        why = modeError;
        missing += (missing.isEmpty() ? QString() : QStringLiteral(" and ")) +
                   QStringLiteral("mode %1").arg(wanted.mode & 07777u, 4, 8, QLatin1Char('0'));
    }
    if (missing.isEmpty()) return QString();
    return "lacks " + missing + " (" + QString::fromLocal8Bit(std::strerror(why)) + ")";
}

int result(int rc) { return rc == 0 ? 0 : errno; }

}  // namespace

std::optional<FileAttributes> fileAttributes(const QString& path) {
    const FileStatus status = fileStatus(path);
    if (!status.exists()) return std::nullopt;
    return FileAttributes{status.uid, status.gid, status.mode};
}

int changeOwner(const QString& path, unsigned uid, unsigned gid) {
    return result(::chown(QFile::encodeName(path).constData(), uid, gid));
}

int changeMode(const QString& path, unsigned mode) {
    return result(::chmod(QFile::encodeName(path).constData(), mode));
}

QString giveAttributes(int fd, const FileAttributes& attributes) {
    return give(
        attributes, [&] { return result(::fchown(fd, attributes.uid, attributes.gid)); },
        [&] { return result(::fchown(fd, static_cast<uid_t>(-1), attributes.gid)); },
        [&](unsigned mode) { return result(::fchmod(fd, mode)); },
        [&](struct stat& st) { return ::fstat(fd, &st); });
}

QString giveAttributes(const QString& path, const FileAttributes& attributes) {
    const QByteArray native = QFile::encodeName(path);
    struct stat self {};
    if (::lstat(native.constData(), &self) != 0 || S_ISLNK(self.st_mode))
        return "is no file or folder (" + QString::fromLocal8Bit(std::strerror(errno)) + ")";
    return give(
        attributes,
        [&] {
            return result(::fchownat(AT_FDCWD, native.constData(), attributes.uid, attributes.gid,
                                     AT_SYMLINK_NOFOLLOW));
        },
        [&] {
            return result(::fchownat(AT_FDCWD, native.constData(), static_cast<uid_t>(-1),
                                     attributes.gid, AT_SYMLINK_NOFOLLOW));
        },
        [&](unsigned mode) { return result(::chmod(native.constData(), mode)); },
        [&](struct stat& st) { return ::lstat(native.constData(), &st); });
}

}  // namespace platform
