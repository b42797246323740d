#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "platform/FileStatus.h"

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

// A file as a copy left it: its size and modification time.
struct FileStamp {
    qint64 bytes = 0;
    qint64 modifiedMs = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of the file at `path` (any path this host reaches, a peer path too), read within the
// bound of an outside call; none when it is no regular file or does not answer.
std::optional<FileStamp> stampAt(const QString& path,
                                 platform::Links links = platform::Links::Followed);
// The stamp of the file `name` (a local path of this host), the file itself and not what a link
// there points at; none when it is no file or does not answer.
std::optional<FileStamp> stampOf(const QString& name);

struct IncarnationFacts {
    // The RESETLOGS_CHANGE# (V$DATABASE) of the incarnation the mirror copies: the primary's, or
    // while it does not answer, that of this host's standby, which follows it.
    std::optional<qint64> current;
    // Whether the archives' names carry their incarnation: LOG_ARCHIVE_FORMAT (V$PARAMETER) holds
    // the incarnation's RESETLOGS_ID (%r or %R), so two incarnations never share a name. Oracle
    // takes such a format from 10g on, and from 11g on wants it; a format without it names every
    // incarnation's archives alike, as before 10g.
    bool namesCarryIncarnation = false;
    // Archives the primary's V$ARCHIVED_LOG gives its current incarnation (name -> sequence).
    std::map<QString, double> currentArchives;
    // Whether the files asked about lie on the primary's own host: its archiver made each file
    // its V$ARCHIVED_LOG lists, under that name, and never writes over a file.
    bool onListingHost = false;
    // This host's database's own archives while its control file is its own (CONTROLFILE_TYPE
    // CURRENT: an old primary, not yet a standby): name -> RESETLOGS_CHANGE# of the newest record
    // of V$ARCHIVED_LOG that names it, which made the file (the archiver never writes over one).
    std::map<QString, qint64> ownArchives;
    // What this host's own copies wrote into its archive folders (name -> the copy).
    std::map<QString, modACC::ArchiveCopy> copies;
    // The folders this host's standby creation emptied, and the incarnation it copies since.
    std::vector<modACC::MirrorRebuilt> rebuilt;
    // How a file's stamp is read (a copy is its own only while the file is as it wrote it).
    std::function<std::optional<FileStamp>(const QString&)> stamp = stampOf;

    // What is known of the file `name` (a local path of this host); `how` says what told it.
    Incarnation of(const QString& name, QString* how = nullptr) const;
    // The copy this host's program wrote at `name`, while the file is still as it wrote it.
    std::optional<modACC::ArchiveCopy> ownCopy(const QString& name) const;
};

// Asks the views (the primary's V$DATABASE and V$PARAMETER, else this host's; this host's own
// V$ARCHIVED_LOG) and reads the stored records. `currentArchives` are the primary's archives of
// its current incarnation the caller has listed already. Without `askPrimary` (a primary known to
// be down) only this host's standby tells the incarnation it follows.
IncarnationFacts learnIncarnations(const std::map<QString, double>& currentArchives = {},
                                   bool askPrimary = true);

// Before a copy puts the archive of `sequence` at `name` (a local path of this host, the same
// path as the primary's): a file there of the current incarnation is that archive and may be
// written over; one of an earlier incarnation is moved into the kept folder first (it may hold
// writes the current incarnation lacks), and the move is logged. One whose incarnation nothing
// tells is kept where it is, never written over: mirroring stops there, which one alarm (error
// log, LastError, mail) says with what to do; later stops at it are logged at most every ten
// minutes, and the first copy that passes it again says once that mirroring goes on. False when
// the copy must not run (such a file, or one that could not be moved). `facts` is asked only when
// a file is there.
using FactsSource = std::function<const IncarnationFacts&()>;
bool clearForCopy(const QString& name, double sequence, const FactsSource& facts,
                  const QString& procedure);
// A source that learns the facts once, at the first question.
FactsSource factsOnce(const std::map<QString, double>& currentArchives = {},
                      bool askPrimary = true);

// Records what a copy wrote at `name` (a local path of this host): the archive of `sequence` of
// the incarnation of change `resetlogsChange`, copied from `source` (the primary's path). Without
// a file there, or when it cannot be stored (an error line says why), nothing is recorded.
void recordCopy(const QString& name, qint64 resetlogsChange, double sequence,
                const QString& source);
// Forgets the recorded copies whose files are gone or were replaced since.
void forgetCopiesGone();

// Who asks whether the copies are taken. The transport asks once in each of its runs that has an
// archive to copy (the mirroring cycle forces one each time), and its runs count toward the alarm
// of a database that gives no answer; the gap repair asks in the same cycles and counts nothing.
enum class Asker { Transport, GapRepair };

// Whether this host's archive folders take the copies of the primary's archives, asked of this
// host's database each time. A database that answers as a standby takes them, and its answer
// ends a stored step-down (modACC::steppedDown). One that answers as no standby (an old primary
// waiting for its standby to be created again, open or mounted, or one this host activated)
// takes none: it may archive into those folders itself. One that gives no answer (its instance
// down or not mounted) takes them, so that the archives are not left on the primary alone,
// unless what this host stored says it is no standby: its primary stepped down and no standby
// answered here since, or this host activated it (modACC::takeoverStage); and also not while the
// configuration database that would say so cannot be read. The function log says which, once
// for each state. The third transport run in a row that copies while the database gives no
// answer raises one alarm (error log, LastError, mail): the standby is not mounted and applies
// nothing it receives. Once the database answers, the series ends, logged once, and LastError
// is cleared where it still holds that alarm.
bool standbyTakesCopies(const QString& procedure, Asker asker);
inline constexpr int kSilentRunsAlarmed = 3;

// Ends a stored step-down once this host's database answers as a standby: the standby creation
// asks when it has mounted the new standby.
void endStepDownWhenStandby(const QString& procedure);

// What a clean-up does with a file it would delete or pass over.
enum class CleanUp { Delete, Kept, Unknown };
// An earlier incarnation's file is moved into the kept folder (Kept); a file whose incarnation
// nothing tells stays (Unknown; a detail line says so). Delete only for a file of the current
// incarnation.
CleanUp cleanUpOf(const QString& name, const IncarnationFacts& facts, const QString& procedure);

}  // namespace keptarchives
