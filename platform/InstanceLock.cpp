#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QByteArray>

namespace platform {
namespace {

// A process id as text is short; more than this is not one.
constexpr int kHolderBytes = 32;
// Each further try follows a removal of the file by its holder in between: a few are plenty.
constexpr int kTries = 8;

QString systemError(const QString& what, const QString& path) {
    return what + " " + path + ": " + QString::fromLocal8Bit(std::strerror(errno));
}

qint64 readHolder(int fd) {
    char text[kHolderBytes] = {};
    const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
    if (length <= 0) return 0;
    bool isNumber = false;
    const qint64 pid = QByteArray(text, static_cast<int>(length)).trimmed().toLongLong(&isNumber);
    return isNumber && pid > 0 ? pid : 0;
}

// Whether `path` names the very file open as `fd` (no link followed).
bool namesFile(const QByteArray& path, int fd) {
    struct stat named {};
    struct stat open {};
    return ::lstat(path.constData(), &named) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace

InstanceLock::InstanceLock(const QString& path, File file, const std::function<void()>& afterOpen)
    : path_(path), file_(file) {
    for (int attempt = 0; attempt < kTries; ++attempt)
        if (tryFile(attempt == 0 ? afterOpen : std::function<void()>())) return;
    error_ = QStringLiteral("Cannot lock ") + path + ": removed by its holders again and again";
}

bool InstanceLock::tryFile(const std::function<void()>& afterOpen) {
    const QByteArray name = path_.toLocal8Bit();
    // No link is followed: the file is truncated and written below.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = systemError(QStringLiteral("Cannot open"), path_);
        return true;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error_ = QStringLiteral("Not a regular file: ") + path_;
        ::close(fd);
        return true;
    }
    if (afterOpen) afterOpen();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            holder_ = readHolder(fd);
        else
            error_ = systemError(QStringLiteral("Cannot lock"), path_);
        ::close(fd);
        return true;
    }
    if (!namesFile(name, fd)) {
        // Its holder removed it before releasing it: the file now at the path is the lock.
        ::close(fd);
        return false;
    }
    fd_ = fd;
    ::fchmod(fd_, 0600);
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    // The id is a courtesy for the next start's message; the lock holds without it.
    [[maybe_unused]] const bool written =
        ::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, pid.constData(), pid.size(), 0) == pid.size();
    return true;
}

InstanceLock::~InstanceLock() {
    if (fd_ < 0) return;
    // Removed while still held, and only while the path names this holder's file.
    const QByteArray name = path_.toLocal8Bit();
    if (file_ == File::Removed && namesFile(name, fd_)) ::unlink(name.constData());
    ::close(fd_);
}

}  // namespace platform
