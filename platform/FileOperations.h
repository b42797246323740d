#pragma once

#include <QString>

#include "platform/FileStatus.h"

// Single steps on one file or folder, each done directly (no shell, no pattern): 0 when done,
// otherwise the system's error number of the failure.
namespace platform {

// Deletes exactly this one name; a link is deleted itself, never the file it points at.
int removeFile(const QString& path);

// Removes the folder when it is empty; a plain file, a link or a folder that still holds entries
// is left alone (the failure is the answer).
int removeEmptyFolder(const QString& path);

// Gives the file `from` the name `to` in one step, replacing the file of that name (the old one
// stays until the new one takes its place).
int replaceFile(const QString& from, const QString& to);

// Gives the file `from` the name `to` in one step, never replacing a file of that name: EEXIST
// when the name is taken, EXDEV when the two names lie on different filesystems. The file keeps
// its owner, group, mode and times (it is the same file). Where the filesystem cannot rename
// without replacing, the new name is linked and the old one removed; a file that cannot lose
// its old name loses the new one again, so it never stays under both.
int moveFile(const QString& from, const QString& to);

// Makes the one folder `path` (its parent must exist) with the permission bits `mode`, less the
// process's umask. EEXIST when the name is taken already.
int makeFolder(const QString& path, unsigned mode);

// Gives `path` the modification time `time`; its access time stays. A link named as `path` is
// changed itself, never the file it points at.
int setModificationTime(const QString& path, const FileTime& time);

}  // namespace platform
