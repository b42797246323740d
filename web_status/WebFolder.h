#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// The pictures of the status page, read from the folder "web" under the program folder.
namespace modWebServer {

// Largest picture sent, in bytes.
inline constexpr qint64 kMaxPictureBytes = 2 * 1024 * 1024;

// The file a request path names in `webFolder`, as a canonical path: each "/"-separated part
// matched to a folder entry without regard to case (the exact spelling first), so
// "B_GREEN.JPG" finds "b_green.jpg". Empty when the path has a "." or ".." part or a "\", when
// no entry matches, when the file is not a regular file or when the canonical path (symbolic
// links resolved) leaves the web folder.
QString webFile(const QString& webFolder, const QString& requestPath);

// The bytes of the picture a request path names in the program's web folder. Nothing when it
// is missing, outside the folder, empty, larger than kMaxPictureBytes or unreadable; the
// failure is written to the error log under `procedure`, each kind once a minute with its
// repeats summarised, the path shown as the function log's label shows it (no token).
std::optional<QByteArray> readPicture(const QString& requestPath, const QString& procedure);

}  // namespace modWebServer
