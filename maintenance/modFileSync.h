#pragma once

#include <QString>
#include <QStringList>

// The folder synchronisation: each folder of FILE_SYNC copied from the primary host to the same
// path on this host with rsync, files only on this host deleted.
namespace modFileSync {

// Longest run of rsync for one folder; at the bound it is ended and the job goes on.
inline constexpr int kFolderTimeoutMs = 2 * 60 * 60 * 1000;

void FileSync();

// The command for one folder: archive mode with ACLs and extended attributes, deleting what the
// source does not hold, appending to the copy log.
QStringList rsyncCommand(const QString& source, const QString& target, const QString& logPath);

// Why a folder must not be mirrored: not a full path, the root, or a path with "." or ".."
// parts. Empty when it may be.
QString refusal(const QString& folder);

}  // namespace modFileSync
