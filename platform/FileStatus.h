#pragma once

#include <QString>
#include <QtGlobal>

// What the filesystem says of one path: whether it is there, what it is, its size, when it was
// last changed, where it lives (device and inode) and its owner, group and mode.
namespace platform {

// A modification time to the nanosecond.
struct FileTime {
    qint64 seconds = 0;      // since the epoch
    qint64 nanoseconds = 0;  // within the second
    qint64 milliseconds() const { return seconds * 1000 + nanoseconds / 1000000; }
};

struct FileStatus {
    int error = 0;  // the system's error number when it could not be read (ENOENT: no such path)
    bool isLink = false;  // only where the link is not followed
    bool isFolder = false;
    bool isRegular = false;
    qint64 size = 0;
    FileTime modified;
    quint64 device = 0;
    quint64 inode = 0;
    unsigned uid = 0;
    unsigned gid = 0;
    unsigned mode = 0;  // the permission bits with the set-id and sticky bits (07777)
    bool exists() const { return error == 0; }
};

enum class Links { Followed, NotFollowed };

// The status of `path`; with Links::Followed a link answers for the file it points at.
FileStatus fileStatus(const QString& path, Links links = Links::Followed);

}  // namespace platform
