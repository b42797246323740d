#include "setup/ParameterFileSearch.h"

#include <QDir>
#include <QFileInfo>

#include "platform/FileStatus.h"

namespace ParameterFileSearch {
namespace {

struct Walk {
    QString sid;
    Limits limits;
    quint64 device = 0;
    int entries = 0;
    QStringList found;

    bool sameDevice(const QString& path) const {
        const platform::FileStatus status =
            platform::fileStatus(path, platform::Links::NotFollowed);
        return status.exists() && status.device == device;
    }

    void folder(QString host, QString view, int depth) {
        if (!host.endsWith('/')) host += '/';
        if (!view.endsWith('/')) view += '/';
        const QDir dir(view);
        const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo& file : files) {
            if (++entries > limits.maxEntries) return;
            const QString path = host + file.fileName();
            if (matches(path, sid)) found << path;
        }
        if (depth >= limits.maxDepth) return;
        const QFileInfoList folders = dir.entryInfoList(
            QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& sub : folders) {
            if (++entries > limits.maxEntries) return;
            if (!sameDevice(sub.filePath())) continue;
            folder(host + sub.fileName(), sub.filePath(), depth + 1);
        }
    }
};

}  // namespace

bool matches(const QString& fullPath, const QString& sid) {
    const QString upper = fullPath.toUpper();
    return upper.contains(QLatin1String("INIT.ORA")) ||
           upper.contains("INIT" + sid.toUpper() + ".ORA");
}

QStringList search(const QString& hostFolder, const QString& viewFolder, const QString& sid,
                   const Limits& limits) {
    Walk walk;
    walk.sid = sid;
    walk.limits = limits;
    const platform::FileStatus start = platform::fileStatus(viewFolder);
    if (!start.exists()) return {};
    walk.device = start.device;
    walk.folder(hostFolder, viewFolder, 0);
    return walk.found;
}

}  // namespace ParameterFileSearch
