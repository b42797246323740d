#pragma once

#include <QByteArray>
#include <QString>

#include "platform/FileOwnership.h"

// One file packed into a zip archive beside it, and unpacked again on the other host.
namespace modZipArchive {

// Packs `file` into `file` + ".zip" in the same folder (x.001 gives x.001.zip): one entry named
// like the file, deflated at level 1 (the fastest), with the file's modification time. An archive
// of that name is replaced. Returns 1 when the archive was written, 0 otherwise (logged).
int ZipArchiveLog(const QString& file);

// Unpacks the one expected entry of `zipFile` into `targetFolder` under its own name, keeping
// its modification time; every other entry is left alone. The expected entry is `entryName`,
// or, when that is empty, the zip file's name without ".zip". It must be a plain file name.
// The file appears complete or not at all, with `attributes` (the owner, group and mode of the
// file that was zipped) when they are given. Returns 1 on success, 0 otherwise (logged).
int UnzipArchiveLog(const QString& zipFile, const QString& targetFolder,
                    const QString& entryName = QString(),
                    const std::optional<platform::FileAttributes>& attributes = std::nullopt);

// The first `bytes` bytes of the entry named like `zipFile` without ".zip" (the archive it
// holds), read without unpacking it, on the caller's thread and without a log line; empty when
// the zip or the entry cannot be read.
QByteArray entryStart(const QString& zipFile, qint64 bytes);

}  // namespace modZipArchive
