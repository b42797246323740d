#pragma once

#include <optional>

#include <QString>

// Owner, group and mode of files and folders, for those the program writes for the database:
// they keep their source's, as cp -p run as root keeps them, because the program runs as root
// and the database's instance as its own user.
namespace platform {

struct FileAttributes {
    unsigned uid = 0;
    unsigned gid = 0;
    unsigned mode = 0;  // the permission bits with the set-id and sticky bits (07777)
};

// The attributes of `path` (a link is followed); nothing when they cannot be read.
std::optional<FileAttributes> fileAttributes(const QString& path);

// Gives `path` (a link is followed) the owner `uid` and group `gid`: 0, or the system's error
// number of the failure.
int changeOwner(const QString& path, unsigned uid, unsigned gid);
// Gives `path` (a link is followed) the permission bits `mode` (07777): 0, or the system's error
// number of the failure.
int changeMode(const QString& path, unsigned mode);

// Gives the open file `fd` the owner, group and mode of `attributes`, as cp -p run as root does.
// A process that may not give files away (it does not run as root) keeps the group where it is
// one of its own, and the permission bits without the set-id bits. Empty when everything was
// given, otherwise what was not, for the log.
QString giveAttributes(int fd, const FileAttributes& attributes);
// The same for the file or folder `path`; a link is never followed.
QString giveAttributes(const QString& path, const FileAttributes& attributes);

}  // namespace platform
