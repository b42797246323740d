// What the failover needs of the primary and learns only from the primary's own answers: the
// folder of its archives and its online redo-log members. Both are stored as CONFIG rows each
// time the primary names them, so that a program started while the primary's database is down
// (a reboot, a restart during the outage) still knows where to look: both hosts keep archives
// and redo members under the same paths. A configuration database without the rows (made before
// they existed) knows neither until the primary answers; the rows are added by the first write.
// Beside them, what this host's own standby creation did to its archive folder.

#include "startup_config/ErrorLine.h"
#include "startup_config/modACC.h"

namespace modACC {
namespace {

const QString kName = QStringLiteral("modACC.storePrimaryFiles()");
const QString kArchiveFolderKey = QStringLiteral("PRIMARY_ARCHIVE_FOLDER");
const QString kRedoLogsKey = QStringLiteral("PRIMARY_REDO_LOGS");
const QString kRebuiltKey = QStringLiteral("MIRROR_REBUILT");
// Separates the members in their row: a member whose path holds it cannot be stored.
const QChar kSeparator = QLatin1Char(';');

// The primary answers every cycle: a value that already waits to be stored is left to the
// minute's retry, so that a file that cannot take it gets no write (and no error line) each
// cycle.
bool storeLearnt(const QString& key, const QString& value) {
    if (rowNotStored(key) == value) return false;
    return storeConfigRow(key, value);
}

}  // namespace

QString primaryArchiveFolder() { return configRow(kArchiveFolderKey); }

bool storePrimaryArchiveFolder(const QString& folder) {
    return storeLearnt(kArchiveFolderKey, folder);
}

QStringList primaryRedoLogFiles() {
    return configRow(kRedoLogsKey).split(kSeparator, Qt::SkipEmptyParts);
}

bool storePrimaryRedoLogFiles(const QStringList& members) {
    for (const QString& member : members) {
        if (!member.contains(kSeparator)) continue;
        // A list that cannot be written whole is not written in part: the row is emptied, so
        // that no list the primary no longer has stands in for it.
        logError(kName, dxerr::kInvalidArgument,
                 "The online redo log " + printable(member) + " holds \"" + kSeparator +
                     "\": the primary's redo logs are not stored");
        storeLearnt(kRedoLogsKey, QString());
        return false;
    }
    return storeLearnt(kRedoLogsKey, members.join(kSeparator));
}

std::vector<MirrorRebuilt> mirrorRebuilt() {
    std::vector<MirrorRebuilt> folders;
    for (const QString& line : configRow(kRebuiltKey).split('\n', Qt::SkipEmptyParts)) {
        const qsizetype at = line.indexOf(kSeparator);
        if (at <= 0) continue;
        bool isNumber = false;
        const qint64 change = line.left(at).toLongLong(&isNumber);
        const QString folder = line.mid(at + 1);
        if (isNumber && !folder.isEmpty()) folders.push_back(MirrorRebuilt{folder, change});
    }
    return folders;
}

bool storeMirrorRebuilt(const std::vector<MirrorRebuilt>& rebuilt) {
    QStringList lines;
    for (const MirrorRebuilt& folder : rebuilt) {
        // A folder whose path holds a line break cannot be stored: it is left out, and counts
        // as not recorded.
        if (folder.folder.contains('\n')) continue;
        lines << QString::number(folder.resetlogsChange) + kSeparator + folder.folder;
    }
    return storeConfigRow(kRebuiltKey, lines.join('\n'));
}

}  // namespace modACC
