#pragma once

#include <functional>
#include <vector>

#include <QString>
#include <QtGlobal>

#include "platform/FileStatus.h"

// The names of a folder with the attributes of each, read in one pass over the folder.
namespace platform {

struct FolderEntry {
    QString name;
    qint64 size = 0;
    FileTime modified;
    bool isRegular = false;  // a regular file (a link is never followed, so never one)
};

struct FolderListing {
    int error = 0;  // the system's error number when the folder could not be opened
    std::vector<FolderEntry> entries;
};

// The entries of `folder` in the order the folder gives them, "." and ".." left out. Only the
// names `wanted` accepts are read further (every name when it is empty); a name whose attributes
// cannot be read (it went meanwhile) is left out.
FolderListing readFolder(const QString& folder,
                         const std::function<bool(const QString&)>& wanted = {});

}  // namespace platform
