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

}  // namespace

InstanceLock::InstanceLock(const QString& path) {
    const QByteArray name = path.toLocal8Bit();
    // No link is followed: the file is truncated and written below.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = systemError(QStringLiteral("Cannot open"), path);
        return;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error_ = QStringLiteral("Not a regular file: ") + path;
        ::close(fd);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            holder_ = readHolder(fd);
        else
            error_ = systemError(QStringLiteral("Cannot lock"), path);
        ::close(fd);
        return;
    }
    fd_ = fd;
    ::fchmod(fd_, 0600);
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    // The id is a courtesy for the next start's message; the lock holds without it.
    [[maybe_unused]] const bool written =
        ::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, pid.constData(), pid.size(), 0) == pid.size();
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
