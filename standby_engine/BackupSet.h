#pragma once

#include <QString>
#include <QStringList>

// The layout of a backup set: a sub-folder of BACKUP_FOLDER holding, for every database file of
// the primary, a copy at the set's folder followed by the file's path without its leading "/"
// (/u01/oradata/ORCL/users01.dbf lies at <set>/u01/oradata/ORCL/users01.dbf), and for every
// control file a standby control file at the same place with ".stby" appended. The backup jobs
// write sets in this layout and the standby creation reads them.
namespace backupset {

// The file's place in the set; empty for a path that is not absolute or holds "." or ".."
// pieces, which would point outside the set.
inline QString filePath(const QString& setFolder, const QString& databaseFile) {
    if (setFolder.isEmpty() || !databaseFile.startsWith('/')) return QString();
    const QStringList pieces = databaseFile.split('/', Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces.contains(QStringLiteral(".")) ||
        pieces.contains(QStringLiteral("..")))
        return QString();
    const QString folder = setFolder.endsWith('/') ? setFolder : setFolder + '/';
    return folder + pieces.join('/');
}

// The standby control file the set holds for the control file `controlFile`.
inline QString standbyControlFilePath(const QString& setFolder, const QString& controlFile) {
    const QString path = filePath(setFolder, controlFile);
    return path.isEmpty() ? path : path + QStringLiteral(".stby");
}

}  // namespace backupset
