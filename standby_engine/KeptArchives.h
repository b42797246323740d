#pragma once

#include <map>

#include <QString>
#include <QStringList>

// Archives of this host that must not be lost and cannot stay where they are: those an activation
// did not apply, and an earlier incarnation's archive that a copy would write over. They go into a
// folder of their own beside the archive folder, out of the way of the database that archives into
// that folder: before 10g its archives' names carry no incarnation, so the new incarnation takes
// the earlier one's names again and would write over them.
namespace keptarchives {

// The folder beside `archiveFolder` (a local path) that keeps them: its name with
// "_not_applied" appended (/u01/arch/ORCL gives /u01/arch/ORCL_not_applied). Empty for a folder
// that has none (the root, a relative path).
QString folderBeside(const QString& archiveFolder);

// What a move into the kept folder did.
struct Moved {
    QString folder;                    // the kept folder (a local path)
    std::map<QString, QString> moved;  // each file moved: its name -> its name in the kept folder
    QStringList left;  // the files left in the archive folder, which could not be moved
    QString why;       // why they were left
};

// Moves the files `names` of `archiveFolder` (a local path of this host) into the kept folder
// beside it, which is made as the archive folder is made (its owner, group and mode) and must be
// this host's alone (no folder the primary's host shares). Each file keeps its owner, group, mode
// and time; a name taken there already gets ".1", ".2", ... appended, so that nothing kept before
// is written over. A file that cannot be moved stays where it is and is named in `left`.
Moved moveBeside(const QString& archiveFolder, const QStringList& names, const QString& procedure);

// Before a copy puts the archive `source` (a peer path of either host) at `destination` (a peer
// path of this host): a file at the destination whose header names another incarnation than the
// source's is moved into the kept folder beside its folder first, and the move is logged. False
// when such a file is there and could not be moved (logged, in LastError): the copy must not run.
bool keepOtherIncarnation(const QString& source, const QString& destination,
                          const QString& procedure);

}  // namespace keptarchives
