#include "web_status/WebFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/ProgramFolder.h"
#include "startup_config/ErrorLine.h"
#include "web_status/WebRequest.h"

namespace modWebServer {

namespace {

// The entry of `folder` named `part`: the exact spelling when it exists, else the first entry
// (in name order) that differs from it only in case.
QString matchEntry(const QDir& folder, const QString& part) {
    if (QFileInfo::exists(folder.filePath(part))) return part;
    const QStringList entries = folder.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(part, Qt::CaseInsensitive) == 0) return entry;
    return QString();
}

}  // namespace

QString webFile(const QString& webFolder, const QString& requestPath) {
    if (requestPath.contains(QLatin1Char('\\')) || requestPath.contains(QChar(0))) return {};
    const QString root = QFileInfo(webFolder).canonicalFilePath();
    if (root.isEmpty()) return {};
    QString path = root;
    for (const QString& part : requestPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".") || part == QLatin1String("..")) return {};
        const QString entry = matchEntry(QDir(path), part);
        if (entry.isEmpty()) return {};
        path += "/" + entry;
    }
    const QFileInfo file(path);
    const QString canonical = file.canonicalFilePath();
    if (canonical.isEmpty() || !canonical.startsWith(root + "/")) return {};
    if (!QFileInfo(canonical).isFile()) return {};
    return canonical;
}

std::optional<QByteArray> readPicture(const QString& requestPath, const QString& procedure) {
    const QString folder = platform::subFolder(QStringLiteral("web"));
    const QString path = webFile(folder, requestPath);
    // Any client can ask for a picture again and again: each kind of failure is written once a
    // minute, its repeats summarised.
    if (path.isEmpty()) {
        logRepeatedError(procedure, dxerr::kFileNotFound,
                         "File not found in the web folder: " + logLabel(requestPath),
                         QStringLiteral("picture not found"));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logRepeatedError(procedure, dxerr::kPermissionDenied, "Cannot open " + path,
                         QStringLiteral("picture not opened"));
        return std::nullopt;
    }
    const qint64 size = file.size();
    if (size <= 0 || size > kMaxPictureBytes) {
        logRepeatedError(procedure, dxerr::kInvalidArgument,
                         path + ": " + QString::number(size) + " bytes, not 1 to " +
                             QString::number(kMaxPictureBytes),
                         QStringLiteral("picture size"));
        return std::nullopt;
    }
    QByteArray bytes = file.read(size);
    if (bytes.size() != size) {
        logRepeatedError(procedure, dxerr::kPermissionDenied, "Cannot read " + path,
                         QStringLiteral("picture not read"));
        return std::nullopt;
    }
    return bytes;
}

}  // namespace modWebServer
