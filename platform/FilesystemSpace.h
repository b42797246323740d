#pragma once

#include <optional>

#include <QtGlobal>

class QString;

namespace platform {

// The size of a mounted filesystem and the room left on it, in bytes.
struct FilesystemSpace {
    quint64 totalBytes = 0;
    quint64 freeBytes = 0;       // free blocks, the reserve of the superuser included
    quint64 availableBytes = 0;  // what an unprivileged user can still write
};

// The figures of the filesystem that holds `path`; none when it cannot be measured.
std::optional<FilesystemSpace> filesystemSpace(const QString& path);

}  // namespace platform
