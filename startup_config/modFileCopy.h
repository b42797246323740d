#pragma once

#include <QString>

// File copy through the copier program and file deletion.
namespace modFileCopy {

// Deletes the file; a name with "*" or "?" deletes every matching file of its folder. A file
// that is missing or cannot be deleted writes one error line.
void TryKill(const QString& path);

}  // namespace modFileCopy
