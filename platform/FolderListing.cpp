#include "platform/FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <QFile>

namespace platform {

FolderListing readFolder(const QString& folder, const std::function<bool(const QString&)>& wanted) {
    FolderListing listing;
    const std::unique_ptr<DIR, int (*)(DIR*)> opened(
        ::opendir(QFile::encodeName(folder).constData()), ::closedir);
    if (!opened) {
        listing.error = errno;
        return listing;
    }
    while (const struct dirent* entry = ::readdir(opened.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (wanted && !wanted(name)) continue;
        struct stat attributes {};
        if (::fstatat(::dirfd(opened.get()), entry->d_name, &attributes, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        listing.entries.push_back(
            {name,
             attributes.st_size,
             {qint64{attributes.st_mtim.tv_sec}, qint64{attributes.st_mtim.tv_nsec}},
             S_ISREG(attributes.st_mode)});
    }
    return listing;
}

}  // namespace platform
