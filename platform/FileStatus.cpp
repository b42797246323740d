#include "platform/FileStatus.h"

#include <sys/stat.h>

#include <cerrno>

#include <QFile>

namespace platform {

FileStatus fileStatus(const QString& path, Links links) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    const int rc = links == Links::Followed ? ::stat(native.constData(), &st)
                                            : ::lstat(native.constData(), &st);
    FileStatus status;
    if (rc != 0) {
        status.error = errno;
        return status;
    }
    status.isLink = S_ISLNK(st.st_mode);
    status.isFolder = S_ISDIR(st.st_mode);
    status.isRegular = S_ISREG(st.st_mode);
    status.size = st.st_size;
    status.modified = {qint64{st.st_mtim.tv_sec}, qint64{st.st_mtim.tv_nsec}};
    status.device = st.st_dev;
    status.inode = st.st_ino;
    status.uid = st.st_uid;
    status.gid = st.st_gid;
    status.mode = static_cast<unsigned>(st.st_mode & 07777);
    return status;
}

}  // namespace platform
