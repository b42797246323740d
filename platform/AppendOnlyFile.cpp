#include "platform/AppendOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QFile>

namespace platform {

AppendOnlyFile::~AppendOnlyFile() { close(); }

int AppendOnlyFile::open(const QString& path) {
    close();
    fd_ = ::open(QFile::encodeName(path).constData(),
                 O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    return fd_ < 0 ? errno : 0;
}

bool AppendOnlyFile::stillHasName() const {
    struct stat status {};
    return fd_ >= 0 && ::fstat(fd_, &status) == 0 && status.st_nlink > 0;
}

int AppendOnlyFile::append(const QByteArray& data) {
    const char* at = data.constData();
    size_t left = static_cast<size_t>(data.size());
    while (left > 0) {
        const ssize_t put = ::write(fd_, at, left);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        if (put == 0) return EIO;
        at += put;
        left -= static_cast<size_t>(put);
    }
    return 0;
}

void AppendOnlyFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
