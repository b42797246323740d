#pragma once

#include <QString>

// File copy through the copier program and file deletion.
namespace modFileCopy {

// Longest wait for one copy: a large datafile over a slow link takes hours. At the bound the
// copier is ended and an error line is written.
inline constexpr int kFileCopyTimeoutMs = 12 * 60 * 60 * 1000;

// Longest reason of a failed copy, in bytes: the copier's own line, cut here.
inline constexpr qsizetype kCopyFailureBytes = 512;

// Copies `source` to `destination` (replacing it) with the copier program FILES/Porterax, and
// waits for it while window events keep running. The copy keeps the source's owner, group and
// mode; a copy made without them (the program does not run as root) writes one error line. True
// when the copier reported success (exit code 0); a failed copy is not logged, it leaves the
// destination missing or as it was.
bool FileCopy(const QString& source, const QString& destination,
              int timeoutMs = kFileCopyTimeoutMs);
// The same; when the copy fails, `failure` says why in at most a few hundred characters (the
// system's reason as the copier gives it, such as "No space left on device").
bool FileCopy(const QString& source, const QString& destination, QString* failure,
              int timeoutMs = kFileCopyTimeoutMs);

// Who removes what copies killed part-way left in the destination's folder (the copier's hidden
// temporary files, once they are a day old): the copier, before each copy, or the caller, which
// copies many files into one folder and sweeps it once for all of them.
enum class FolderSweep { ByCopier, ByCaller };
// The same, the sweep as `sweep` says.
bool FileCopy(const QString& source, const QString& destination, QString* failure,
              FolderSweep sweep, int timeoutMs = kFileCopyTimeoutMs);

// Deletes the file; a name with "*" or "?" deletes every matching file of its folder. A file
// that is missing or cannot be deleted writes one error line.
void TryKill(const QString& path);
// The same for a deletion that may fail alike again and again: its error line is written at most
// once a minute for each `repeatKind` and reason, the others counted.
void TryKill(const QString& path, const QString& repeatKind);

}  // namespace modFileCopy
