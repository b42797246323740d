#pragma once

#include <functional>
#include <map>
#include <optional>

#include <QString>
#include <QStringList>

#include "startup_config/modACC.h"

// Archives of this host that must not be lost and cannot stay where they are: those an activation
// did not apply, and an earlier incarnation's archive that a copy or a clean-up meets. They go into
// a folder of their own beside the archive folder, out of the way of the database that archives
// into that folder: before 10g its archives' names carry no incarnation, so the new incarnation
// takes the earlier one's names again and would write over them.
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

// What tells this host the incarnation of a file of its archive folders. A real archive's header
// keeps its incarnation in binary, where Oracle does not document it: it is known only from the
// databases' views and from what this host's program did and stored itself.
enum class Incarnation { Current, Earlier, Unknown };

struct IncarnationFacts {
    // The RESETLOGS_CHANGE# (V$DATABASE) of the incarnation the mirror copies: the primary's, or
    // while it does not answer, that of this host's standby, which follows it.
    std::optional<qint64> current;
    // From 10g on the archive names that LOG_ARCHIVE_FORMAT gives carry the incarnation's
    // RESETLOGS_ID (%r): two incarnations never share a name (V$INSTANCE's VERSION says which).
    bool namesCarryIncarnation = false;
    // Archives the primary's V$ARCHIVED_LOG gives its current incarnation (name -> sequence).
    std::map<QString, double> currentArchives;
    // This host's database's own archives while its control file is its own (CONTROLFILE_TYPE
    // CURRENT: an old primary, not yet a standby): name -> RESETLOGS_CHANGE# of the newest record
    // of V$ARCHIVED_LOG that names it, which made the file (the archiver never writes over one).
    std::map<QString, qint64> ownArchives;
    // The folder this host's standby creation emptied, and the incarnation it copies since.
    std::optional<modACC::MirrorRebuilt> rebuilt;

    // What is known of the file `name` (a local path of this host); `how` says what told it.
    Incarnation of(const QString& name, QString* how = nullptr) const;
};

// Asks the views (the primary's V$DATABASE and V$INSTANCE, else this host's; this host's own
// V$ARCHIVED_LOG) and reads the stored record. `currentArchives` are the primary's archives of its
// current incarnation the caller has listed already. Without `askPrimary` (a primary known to be
// down) only this host's standby tells the incarnation it follows.
IncarnationFacts learnIncarnations(const std::map<QString, double>& currentArchives = {},
                                   bool askPrimary = true);

// Before a copy puts an archive at `name` (a local path of this host, the same path as the
// primary's): a file there of the current incarnation is that archive and may be written over;
// one of an earlier incarnation is moved into the kept folder first (it may hold writes the
// current incarnation lacks), and the move is logged. One whose incarnation nothing tells is
// kept where it is, never written over: the log and LastError say so. False when the copy must
// not run (such a file, or one that could not be moved). `facts` is asked only when a file is
// there.
using FactsSource = std::function<const IncarnationFacts&()>;
bool clearForCopy(const QString& name, const FactsSource& facts, const QString& procedure);
// A source that learns the facts once, at the first question.
FactsSource factsOnce(const std::map<QString, double>& currentArchives = {},
                      bool askPrimary = true);

// The same for a file that a clean-up would delete or pass over: an earlier incarnation's file
// is moved into the kept folder, an unknown one stays (a detail line says so). True only for a
// file of the current incarnation, which the clean-up may delete.
bool deletableByCleanUp(const QString& name, const IncarnationFacts& facts,
                        const QString& procedure);

}  // namespace keptarchives
