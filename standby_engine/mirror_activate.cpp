// Standby activation: the standby becomes an open read-write database, activated on its own
// standby control files, or on copies of the primary's control files when those cannot serve.

#include <QDir>
#include <QFileInfo>

#include "platform/BoundedCall.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/OperatorPrompt.h"
#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/DestructiveGuards.h"
#include "standby_engine/EngineValues.h"
#include "standby_engine/KeptArchives.h"
#include "standby_engine/StandbyCheck.h"
#include "standby_engine/archive_files.h"
#include "standby_engine/mirror.h"
#include "standby_engine/modBACKUP_RESTORE.h"
#include "standby_engine/primary.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/TextNumber.h"
#include "startup_config/modACC.h"
#include "startup_config/modFileCopy.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"
#include "statement_services/DB_FUNC.h"
#include "statement_services/OpenMode.h"

namespace mirror {
namespace {

const QString kName = QStringLiteral("mirror.mirror_activate()");
const QString kJob = QStringLiteral("activate");
const QString kLocal = QStringLiteral("LOCAL");
using openmode::kReadWrite;

QString onMirror(const QString& path) { return platform::peer_path(g::Config.LOCAL_IP, path); }

void paintButton(unsigned color) {
    mainState().cmd_MIRROR_ACTIVATE.setBackColor(color);
    platform::pumpEvents();
}

// Step 7: each standby control file saved as "_old_stb" and deleted only once its copy is there
// with the same size. Once saved, later passes keep those copies: they hold the only saved
// standby control files. False when a copy could not be verified: then nothing is replaced.
bool saveStandbyControlFiles(const std::vector<QString>& files, bool alreadySaved) {
    for (const QString& file : files) {
        const QString path = onMirror(file);
        const QString saved = path + "_old_stb";
        if (!alreadySaved) {
            modFileCopy::FileCopy(path, saved);
            const std::optional<qint64> original = archive_files::fileSize(path);
            const std::optional<qint64> copy = archive_files::fileSize(saved);
            if (original && (!copy || *copy != *original)) {
                logError(kName, dxerr::kPermissionDenied, "The copy " + saved + " is not verified");
                g::LastError =
                    "mirror_activate : " + file + " could not be saved, nothing replaced";
                return false;
            }
        } else if (!archive_files::fileSize(saved)) {
            logError(kName, dxerr::kFileNotFound, "No saved standby control file " + saved);
            g::LastError = "mirror_activate : " + file + " has no saved copy, nothing replaced";
            return false;
        }
        modFileCopy::TryKill(path);
    }
    return true;
}

// After a failed start on the copies: the saved standby control files are put back in place
// (each one that was saved; a file that was missing stays missing), so that the standby keeps
// its own control files. False when one of them could not be put back.
bool putStandbyControlFilesBack(const std::vector<QString>& files) {
    bool complete = true;
    for (const QString& file : files) {
        const QString path = onMirror(file);
        const std::optional<qint64> saved = archive_files::fileSize(path + "_old_stb");
        if (!saved) continue;
        modFileCopy::FileCopy(path + "_old_stb", path);
        if (archive_files::fileSize(path) != saved) {
            logError(kName, dxerr::kPermissionDenied,
                     "The standby control file " + path + " could not be put back from " + path +
                         "_old_stb");
            complete = false;
        }
    }
    modLOG::LOG_FUNC(complete ? QStringLiteral("mirror_activate : the standby control files are "
                                               "back in place")
                              : QStringLiteral("mirror_activate : the standby control files could "
                                               "not all be put back, see the \"_old_stb\" files"));
    if (!complete)
        g::LastError = QStringLiteral(
            "mirror_activate : not activated, and the standby control files could not all be put "
            "back from their \"_old_stb\" copies");
    return complete;
}

// The files this step deletes or replaces are the mirror's alone.
bool refusesFiles(const std::vector<QString>& files) {
    for (const QString& file : files) {
        if (!archive_files::isUsableArchiveName(file) || guards::sameFileOnBothHosts(file)) {
            logError(kName, dxerr::kInvalidArgument,
                     "Refused: " + file + " is no file of the mirror alone");
            g::LastError = "mirror_activate : refused, " + file + " is no file of the mirror alone";
            return true;
        }
    }
    return false;
}

// Longest wait for one copy of a primary's control file made by the activation itself. The
// primary may be gone; its control files are small.
constexpr int kControlFileCopyMs = 60 * 1000;

// Whether every one of the primary's control files answers as a file on the primary's host,
// within the bound of one look at another host's files: a host cut off does not.
bool primaryControlFilesAnswer(const std::vector<QString>& files) {
    QStringList paths;
    for (const QString& file : files) paths << platform::peer_path(g::Config.REMOTE_IP, file);
    const std::optional<bool> answered = platform::runBounded<bool>([paths] {
        for (const QString& path : paths)
            if (!QFileInfo(path).isFile()) return false;
        return true;
    });
    return answered.value_or(false);
}

// The first control file without its copy on this host, or nothing when every copy is there.
std::optional<QString> firstWithoutCopy(const std::vector<QString>& files) {
    for (const QString& file : files)
        if (!archive_files::fileSize(onMirror(file) + "_cpy")) return file;
    return std::nullopt;
}

// The copies of the primary's control files the fall-back puts in place are made at the
// program's start; a start that found another job running skipped them. Missing ones are made
// now, only from a primary whose files answer and each copy bounded by kControlFileCopyMs, so
// that a primary host cut off does not hold up the failover. True when every copy is there.
bool completeControlFileCopies(const std::vector<QString>& files) {
    const std::optional<QString> missing = firstWithoutCopy(files);
    if (!missing) return true;
    if (!primaryControlFilesAnswer(files)) {
        modLOG::LOG_FUNC("mirror_activate : no copy of " + *missing +
                         ", and the primary's control files do not answer: the copies are not "
                         "tried");
        return false;
    }
    modLOG::LOG_FUNC("mirror_activate : no copy of " + *missing + ", copying the control files");
    modBACKUP_RESTORE::copyControlFilesNow(kControlFileCopyMs);
    if (const std::optional<QString> still = firstWithoutCopy(files)) {
        modLOG::LOG_FUNC("mirror_activate : no copy of " + *still +
                         " could be made, the copies are not tried");
        return false;
    }
    return true;
}

// The primary's control files as the program knows them; the list is read at the program's
// start, which skips it while another job runs, so it is read now when it is empty. Empty when
// the primary cannot tell either.
std::vector<QString> primaryControlFiles() {
    if (primary::control_file_count == 0) trapStep(kName, [] { primary::fillParameterLists(); });
    return std::vector<QString>(
        primary::control_files.begin(),
        primary::control_files.begin() +
            std::min<int>(primary::control_file_count, primary::control_files.size()));
}

QString parameterFile() { return guards::sqlLiteral(onMirror(g::Config.INIT_ORA)); }

enum class Opened { ReadWrite, Not, Unknown };

// Longest wait for the database to read READ WRITE after its start, and the pause between looks.
constexpr int kOpenWaitMs = 15000;
constexpr int kOpenLookMs = 1000;

// Steps 10 and 11: the open mode read into lbl_mirror_open_mode until it reads READ WRITE, at
// most kOpenWaitMs after the start (the last look comes at that bound). Unknown when the last
// query did not complete.
Opened readOpenMode() {
    frm_MAIN_State& main = mainState();
    bool answered = false;
    const bool readWrite = platform::clock().waitFor(
        [&] {
            const engine::CheckedRun mode = engine::runCheckedAsSys(
                DB_FUNC::DoSelect,
                QStringLiteral("select OPEN_MODE as COL1, 'DUMMY' as COL2 from v$database;"),
                kLocal, QStringLiteral("ma_OpenMode"));
            answered = mode.answered;
            // Without a row the label keeps its text, and the pass is judged on that text.
            if (mode.rows)
                main.lbl_mirror_open_mode.setCaption(mode.rows->field(QStringLiteral("COL1")));
            return main.lbl_mirror_open_mode.caption() == kReadWrite;
        },
        kOpenWaitMs, kOpenLookMs);
    if (readWrite) return Opened::ReadWrite;
    return answered ? Opened::Not : Opened::Unknown;
}

// The documented activation of a standby: its recovery finished, it is mounted on its own
// standby control files, converted to a primary, and started again as one (a restart opens
// it on every release, also where the database must be restarted after the conversion).
// The mount names the standby option, which every release takes and releases before 10g
// require (a plain mount of a standby control file gives them ORA-01666). Nothing is replaced.
Opened activateOnOwnControlFiles() {
    modLOG::LOG_FUNC(QStringLiteral("mirror_activate : activating on the standby control files"));
    engine::runAsSys(DB_FUNC::DoSelect2,
                     "startup nomount pfile=" + parameterFile() + ";\n" +
                         "alter database mount standby database;\n" +
                         "alter database activate standby database;\n" + "shutdown immediate;\n" +
                         "startup pfile=" + parameterFile() + ";",
                     kLocal, QStringLiteral("mirror_activate_standby"));
    return readOpenMode();
}

// Whether the copies of the primary's control files may be tried after the activation on the
// standby's own ones failed: only while those are still standby control files (or none could be
// mounted). Once converted, the database is no standby any more and a copy of the primary's
// control files cannot fit it.
bool copiesMayBeTried() {
    const engine::CheckedRun type = engine::runCheckedAsSys(
        DB_FUNC::DoSelect,
        QStringLiteral("select CONTROLFILE_TYPE as COL1, 'DUMMY' as COL2 from v$database;"), kLocal,
        QStringLiteral("ma_ControlfileType"));
    if (!type.answered) return false;
    const QString kind = type.rows ? type.rows->field(QStringLiteral("COL1")) : QString();
    if (kind.isEmpty() || kind == QLatin1String("STANDBY")) return true;
    modLOG::LOG_FUNC("mirror_activate : the control files in place are of type " + kind +
                     ", the copies are not tried");
    return false;
}

// Proves the mirror's instance down before control files are replaced; LastError says why not.
bool provenDown() {
    if (guards::proveLocalInstanceDown(kName)) return true;
    g::LastError = "mirror_activate : " + g::LastError;
    return false;
}

// Stops the instance, whatever state a failed start left it in (a started instance without its
// database mounted would refuse the next start), and proves it down.
bool stopInstance() {
    engine::runAsSys(DB_FUNC::DoSelect, QStringLiteral("shutdown abort;"), kLocal,
                     QStringLiteral("mirror_activate_stop"));
    return provenDown();
}

// The start on the copies of the primary's control files and its recovery. The copies were made
// at the program's start, and the standby may have applied archives made after them: its
// datafiles are then newer than the copies, and Oracle refuses a plain recovery and open on them
// as an old control file (ORA-01207). Recovered USING BACKUP CONTROLFILE, Oracle starts from the
// datafiles' own checkpoints and asks for each next archive by name, the archived copy of the log
// that was current in the copy too, so nothing of the primary's online logs is needed. The
// recovery stops at the first archive the standby did not receive, is cancelled there, and the
// database opens with RESETLOGS, as a recovery with a backup control file must. The open database
// runs on the primary's own control files: it is no standby, and there is nothing to activate.
QString startOnCopiesScript() {
    return "startup mount pfile=" + parameterFile() + ";\n" +
           "alter database recover automatic database using backup controlfile until cancel;\n" +
           "alter database recover cancel;\n" + "alter database open resetlogs;";
}

// The archives received that the last pass could not apply before it converted the database,
// and why.
QStringList notApplied;
QString whyNotApplied;
// Where the archives not applied are kept, as the alarm says it.
QString keptWhere;
// What the last activation could not tell of the archives it applied; empty when it could.
QString notKnown;
// The sequence its final recovery stopped at for want of its archive: every archive below it was
// applied, none from it on. None when the recovery did not say (or did not run).
std::optional<double> stoppedAt;
// Whether the archive folder was known but could not be listed when the received archives were
// looked for (it did not answer in time, or refused).
bool folderNotListed = false;

// The mirror's archive folder as a local path of this host: the newest archive's, else the one
// stored when the primary last named it; empty when neither is known.
QString archiveFolder() { return knownArchiveFolder(); }

bool isZip(const QString& name) { return !archive_files::archiveOfZipCopy(name).isEmpty(); }

// The sequence in the header of each file of the mirror's archive folder `folder`, 0 for one that
// gives none. A zipped copy counts only where it is all that reached the mirror of its archive
// (its unpacking and the plain copy both failed): where the archive beside it gives a sequence,
// the zip follows that archive and is left out; otherwise the sequence is read from the archive
// inside it.
std::map<QString, double> sequencesIn(const QString& folder, const QStringList& names) {
    std::map<QString, double> sequences;
    for (const QString& name : names) {
        if (isZip(name)) continue;
        const std::optional<modTOOLS::LogHeader> header =
            archive_files::archiveHeader(onMirror(folder + "/" + name));
        sequences[name] = header ? header->sequence : 0;
    }
    for (const QString& name : names) {
        if (!isZip(name)) continue;
        const auto unpacked = sequences.find(archive_files::archiveOfZipCopy(name));
        if (unpacked != sequences.end() && unpacked->second > 0) continue;
        const std::optional<modTOOLS::LogHeader> header =
            archive_files::archiveHeader(onMirror(folder + "/" + name));
        sequences[name] = header ? header->sequence : 0;
    }
    return sequences;
}

// The archives of the mirror's folder from sequence `first` on (every archive when the first is
// not known), in sequence order. Only files that carry a sequence in their header count.
QStringList archivesFrom(const std::optional<double>& first) {
    folderNotListed = false;
    const QString folder = archiveFolder();
    if (folder.isEmpty()) return {};
    const std::optional<archive_files::Listing> listing =
        archive_files::listFolder(onMirror(QDir::cleanPath(folder)), true);
    if (!listing || listing->error != 0) {
        folderNotListed = true;
        return {};
    }
    QStringList names;
    for (const archive_files::Entry& entry : listing->entries) names << entry.name;
    std::vector<std::pair<double, QString>> found;
    for (const auto& [name, sequence] : sequencesIn(folder, names))
        if (sequence > 0 && (!first || sequence >= *first)) found.emplace_back(sequence, name);
    std::sort(found.begin(), found.end());
    QStringList ordered;
    for (const auto& [sequence, name] : found) ordered << name;
    return ordered;
}

// Longest list of archive names an alarm names one by one, and longest reason it quotes.
constexpr int kNamesListed = 20;
constexpr int kReasonLength = 300;

// `names`, at most kNamesListed of them, as one text.
QString listed(const QStringList& names) {
    QStringList shown = names.mid(0, kNamesListed);
    if (names.size() > kNamesListed)
        shown << "and " + QString::number(names.size() - kNamesListed) + " more";
    return printable(shown.join(QStringLiteral(", ")));
}

// The alarm for received archives the recovery could not apply (`why`): they are named, the
// database opens without their writes, and they are kept in the folder `kept` names, apart from
// the folder the database archives its new incarnation into; one that could not be moved there
// is named as left in the archive folder.
void reportNotApplied(const QStringList& names, const QString& why,
                      const keptarchives::Moved& kept) {
    QStringList inKeptFolder;
    QStringList left;
    for (const QString& name : names) {
        const auto moved = kept.moved.find(name);
        if (moved != kept.moved.end())
            inKeptFolder << moved->second;
        else
            left << name;
    }
    const QString stay =
        " (" + kept.why + ") and stay in " + archiveFolder() + ", where the database archives anew";
    QString where = "the archives are kept in " + kept.folder;
    if (inKeptFolder.isEmpty())
        where = "the archives could not be moved to " + kept.folder + stay;
    else if (!left.isEmpty())
        where += ", except " + listed(left) + ", which could not be moved there" + stay;
    keptWhere = where;
    const QString text = "!!! mirror_activate : " + QString::number(names.size()) +
                         " received archive(s) NOT applied before the activation (" + why +
                         "): " + listed(inKeptFolder + left) +
                         ". The database opens without their writes; " + where + " !!!";
    logError(kName, dxerr::kUnexpected, text);
    OperatorAlarm::raise(QStringLiteral("Archives not applied before the activation !!!"), text);
}

// The alarm for an activation that cannot name the archives its recovery left unapplied: the
// archive folder is not known (the primary named none since the program started, and none is
// stored) or could not be listed, so the archives received from where the recovery stopped on
// cannot be listed.
void reportFolderNotKnown(const QString& why) {
    notKnown = (folderNotListed ? "the mirror's archive folder " + archiveFolder() +
                                      " could not be listed (no answer in time, or refused): "
                                : QStringLiteral("the mirror's archive folder is not known (the "
                                                 "primary named none since the program started, "
                                                 "and none is stored): ")) +
               why + "; whether received archives were left unapplied cannot be told";
    const QString text = "!!! mirror_activate : " + notKnown +
                         ". The database opens without the writes of any archive not applied !!!";
    logError(kName, dxerr::kUnexpected, text);
    OperatorAlarm::raise(QStringLiteral("Activation NOT verified !!!"), text);
}

// What a recovery run applied of the received archives: it names the sequence it stopped at for
// want of its archive, and every archive received from that sequence on was not applied. When it
// named none (refused, or no answer), every received archive counts as not applied: the history
// a standby control file records may hold the primary's, and it does not prove what this
// recovery applied.
void noteNotApplied(const engine::CheckedRun& run, const QString& recovery) {
    const std::optional<double> first = engine::sequenceNeeded(run.errors);
    stoppedAt = first;
    if (first) {
        whyNotApplied = recovery + " stopped at sequence " + textnumber::numberText(*first) +
                        ", which it could not apply";
    } else {
        whyNotApplied =
            recovery + " did not say what it applied (" +
            (!run.answered ? QStringLiteral("no answer within its time limit")
             : run.errors.isEmpty()
                 ? QStringLiteral("no answer")
                 : printable(run.errors.join(QStringLiteral("; "))).left(kReasonLength)) +
            ")";
    }
    notApplied = archivesFrom(first);
}

// Steps 7 to 11 on the copies of the primary's control files: the standby control files saved
// as "_old_stb", the copies put in their place, the start, recovery and open. When it does not
// open read write, the standby control files are put back.
Opened activateOnCopies(const std::vector<QString>& files, bool& standbySaved) {
    modLOG::LOG_FUNC(QStringLiteral(
        "mirror_activate : activating on the copies of the primary's control files"));
    // The control files are replaced only under an instance that is proven down.
    if (!stopInstance()) return Opened::Not;
    if (!saveStandbyControlFiles(files, standbySaved)) return Opened::Not;
    standbySaved = true;
    for (const QString& file : files)
        modFileCopy::FileCopy(onMirror(file) + "_cpy", onMirror(file));
    const engine::CheckedRun run = engine::runCheckedAsSys(
        DB_FUNC::DoSelect2, startOnCopiesScript(), kLocal, QStringLiteral("mirror_activate"));
    // Its recovery applies what the standby's own could not (a standby whose control files could
    // not be mounted applied nothing).
    if (engine::sequenceNeeded(run.errors))
        noteNotApplied(run, QStringLiteral("the recovery on the copies"));
    const Opened opened = readOpenMode();
    // Put back only under an instance proven down, and never over a database whose open mode
    // could not be read: it may have opened on the copies.
    if (opened == Opened::Not && stopInstance()) putStandbyControlFilesBack(files);
    if (opened == Opened::Unknown)
        g::LastError = QStringLiteral(
            "mirror_activate : the open mode could not be read after the start on the copies; the "
            "standby control files stay saved as \"_old_stb\"");
    return opened;
}

// Before the final recovery: a standby open read only (with or without managed apply) cannot be
// recovered (ORA-01126); it is started again, mounted as a standby. One the standby check found
// mounted is recovered as it is; one that said nothing is left to the recovery, whose refusal
// then says that nothing was applied.
void mountForRecovery(const standbycheck::Answer& found) {
    if (found.kind != standbycheck::Kind::Standby || found.openMode == openmode::kMounted) return;
    modLOG::LOG_FUNC("mirror_activate : the standby is open (" + printable(found.openMode) +
                     "): started again mounted, for its final recovery");
    engine::runAsSys(DB_FUNC::DoSelect2,
                     "shutdown abort;\nstartup nomount pfile=" + parameterFile() +
                         ";\nalter database mount standby database;",
                     kLocal, QStringLiteral("mirror_activate_mount"));
}

// Steps 5 and 6: the received archives applied, and the instance stopped; what was not applied
// is noted for the alarm.
void finalRecovery() {
    const engine::CheckedRun run = engine::runCheckedAsSys(
        DB_FUNC::DoSelect,
        QStringLiteral("alter database recover cancel;\n") + engine::standbyRecovery() + "\n" +
            "alter database recover cancel;\nshutdown abort;",
        kLocal, QStringLiteral("mirror_activate_shutdown"));
    noteNotApplied(run, QStringLiteral("the recovery"));
}

// Before the conversion: from here on a database of this host that is no standby is this host's
// own activation, which a retry opens (within a takeover, one the program's start finishes).
void markActivation() {
    const bool takeover = modACC::takeoverStage().startsWith(modACC::kTakeoverSwitch);
    trapStep(kName, [takeover] {
        modACC::storeTakeover(takeover ? modACC::kTakeoverSwitchActivated
                                       : modACC::kTakeoverActivated);
    });
    // The database begins an incarnation of its own and archives it into the folder: what the
    // standby's creation recorded of that folder no longer holds.
    trapStep(kName, [] { modACC::storeMirrorRebuilt({}); });
}

// Steps 6 to 11 of one pass; true when the read-back open mode is READ WRITE. The documented
// activation on the standby's own control files comes first: the copies of the primary's control
// files are made at the program's start, and a standby that applied archives since then has
// datafiles newer than those copies, on which Oracle refuses recovery and open ("ORA-01207: file
// is more recent than control file - old control file"). The copies are the fall-back for a
// standby whose own control files cannot be mounted or activated; only the fall-back reads the
// primary's control-file list and files, so the documented path never waits on a primary host
// that is gone.
bool activateOnce(bool& standbySaved, const standbycheck::Answer& found) {
    notApplied.clear();
    stoppedAt.reset();
    if (guards::refuseSameHost(kName)) return false;
    mountForRecovery(found);
    finalRecovery();
    if (!provenDown()) return false;
    markActivation();
    if (activateOnOwnControlFiles() == Opened::ReadWrite) return true;
    if (!copiesMayBeTried()) return false;
    const std::vector<QString> files = primaryControlFiles();
    if (files.empty()) {
        modLOG::LOG_FUNC(QStringLiteral(
            "mirror_activate : the primary's control files are not known, no copies to try"));
        return false;
    }
    if (refusesFiles(files) || !completeControlFileCopies(files)) return false;
    return activateOnCopies(files, standbySaved) == Opened::ReadWrite;
}

// The files of the archive folder that the activation keeps: the received archives it did not
// apply (`notApplied`, with their zipped copies), and each file of `oldArchives` whose header gives
// no sequence (cut short, unreadable), which cannot be shown applied.
QStringList filesKept(const QString& folder, const QStringList& oldArchives,
                      const QStringList& notApplied, qsizetype& unreadable) {
    QStringList kept;
    for (const QString& name : notApplied) {
        kept << name;
        if (oldArchives.contains(archive_files::zipCopyOf(name)))
            kept << archive_files::zipCopyOf(name);
    }
    unreadable = 0;
    for (const auto& [name, sequence] : sequencesIn(folder, oldArchives)) {
        if (sequence > 0 || kept.contains(name) ||
            kept.contains(archive_files::archiveOfZipCopy(name)))
            continue;
        kept << name;
        ++unreadable;
    }
    return kept;
}

// The files of the archive folder that are not of the open database's incarnation: every file
// that its V$ARCHIVED_LOG does not name among the archives of its current incarnation, which are
// its own (the archiver never writes over a file). The others were there before the activation,
// of the earlier incarnation. None when the database does not answer.
QStringList ofEarlierIncarnations(const QString& folder) {
    const engine::CheckedRun current = engine::runCheckedAsSys(
        DB_FUNC::DoSelect,
        "select NAME as COL1, 'DUMMY' as COL2 from v$archived_log where NAME is not null and " +
            engine::currentIncarnation() + ";",
        kLocal, QStringLiteral("ma_Incarnation"));
    if (!current.succeeded()) {
        modLOG::LOG_FUNC(
            "mirror_activate : the database does not name its own archives, the archives "
            "of " +
            folder + " stay where they are");
        return {};
    }
    QStringList own;
    if (current.rows)
        for (current.rows->moveFirst(); !current.rows->eof(); current.rows->moveNext())
            own << current.rows->field(QStringLiteral("COL1"));
    QStringList earlier;
    for (const QString& name : guards::filesInFolder(folder)) {
        const QString archive = archive_files::archiveOfZipCopy(name);
        const QString path = folder + "/" + (archive.isEmpty() ? name : archive);
        if (!own.contains(path)) earlier << name;
    }
    return earlier;
}

// Steps 13 to 15 after a successful pass. Step 14 empties the archive folder of the archives
// that were there before the activation only: the open database archives its new incarnation
// into the same folder (and the partner may force log switches meanwhile), and those archives
// are the new mirror's to copy. What cannot be shown applied is kept, in the folder beside the
// archive folder: an archive the final recovery did not apply (with its zipped copy), a file whose
// header gives no sequence, and, when the pass only finished an earlier activation whose recovery
// it cannot tell, every file its own V$ARCHIVED_LOG does not name. Before 10g the new incarnation's
// archives take those archives' names again: left in the archive folder they would be written over.
void cleanUp(QStringList oldArchives, const QStringList& notApplied, bool finishedEarlier) {
    frm_MAIN_State& main = mainState();
    const std::vector<QString> files = primary::control_files;
    for (int i = 0; i < std::min<int>(primary::control_file_count, files.size()); ++i)
        modFileCopy::TryKill(onMirror(files[i]) + "_cpy");
    const QString folder = archiveFolder();
    qsizetype unreadable = 0;
    QStringList kept;
    if (!folder.isEmpty())
        kept = finishedEarlier ? ofEarlierIncarnations(folder)
                               : filesKept(folder, oldArchives, notApplied, unreadable);
    for (const QString& name : kept) oldArchives.removeAll(name);
    if (!folder.isEmpty() && !oldArchives.isEmpty()) {
        const int deleted = guards::deleteFilesInFolder(folder, kName, oldArchives);
        if (deleted >= 0)
            modLOG::LOG_FUNC("mirror_activate : " + QString::number(deleted) +
                             " archives from before the activation deleted in " + folder);
    }
    const keptarchives::Moved moved = keptarchives::moveBeside(folder, kept, kName);
    if (!moved.moved.empty())
        modLOG::LOG_FUNC(
            "mirror_activate : " + QString::number(moved.moved.size()) + " files kept in " +
            moved.folder + " (" + QString::number(notApplied.size()) + " archives not applied, " +
            QString::number(unreadable) + " without a readable sequence" +
            (finishedEarlier ? QStringLiteral(", of the earlier incarnation") : QString()) + ")");
    if (!moved.left.isEmpty())
        modLOG::LOG_FUNC("mirror_activate : " + QString::number(moved.left.size()) +
                         " files kept could not be moved to " + moved.folder + " (" + moved.why +
                         ") and stay in " + folder + ": " + listed(moved.left));
    if (!notApplied.isEmpty()) reportNotApplied(notApplied, whyNotApplied, moved);
    modLOG::LOG_FUNC("mirror_activate : " + printable(main.lbl_mirror_open_mode.caption()));
    paintButton(UiButton::kWhite);
    modTOOLS::uncheck_active(kJob);
}

// Whether this host activated its database itself: the takeover's row says an activation came
// as far as the conversion.
bool activatedHere() { return modACC::activatedHere(modACC::takeoverStage()); }

// An activation of this host that did not finish (the program stopped, or the open failed after
// the conversion): the database is started anew, which opens it read write on every release.
bool finishOwnActivation(const standbycheck::Answer& found) {
    frm_MAIN_State& main = mainState();
    paintButton(UiButton::kGreen);
    modLOG::LOG_FUNC("mirror_activate : this host's database is no standby any more (" +
                     found.said + "), activated by this host: its activation is finished");
    main.T_SWITCH_LOG_TIMER.setEnabled(false);
    main.cmd_MIRROR_ACTIVATE.setEnabled(false);
    main.cmd_READ_ONLY.setEnabled(false);
    notApplied.clear();
    whyNotApplied.clear();
    if (found.openMode == kReadWrite) {
        main.lbl_mirror_open_mode.setCaption(found.openMode);
        return true;
    }
    if (guards::refuseSameHost(kName)) return false;
    engine::runAsSys(DB_FUNC::DoSelect2,
                     "shutdown immediate;\nstartup pfile=" + parameterFile() + ";", kLocal,
                     QStringLiteral("mirror_activate_open"));
    return readOpenMode() == Opened::ReadWrite;
}

// Only a standby becomes the new primary, as the database itself says; a database that cannot
// say because it is not mounted is mounted to say it (as a standby, on every release). One open
// read write, or mounted on another control file than a standby's, is refused before anything
// changes, unless this host activated it itself: then its activation is finished. One that
// still cannot say is left to the steps below.
Activation activate(const QString& ask) {
    frm_MAIN_State& main = mainState();
    bool standbySaved = false;
    notApplied.clear();
    whyNotApplied.clear();
    keptWhere.clear();
    notKnown.clear();
    stoppedAt.reset();
    for (;;) {
        if (engine::onPrimaryHost()) return Activation::NotActivated;
        if (main.lbl_mirror_open_mode.caption() == kReadWrite)
            return activatedHere() ? Activation::Activated : Activation::NotStandby;
        if (ask == QLatin1String("YES")) {
            const bool yes = platform::operatorPrompt().ask(
                QStringLiteral("Activate mirror?"), "Duplanexis " + g::Config.LOCAL_SID, false);
            // Whatever the answer, the marker is emptied: a marker left by a job that never
            // freed it is cleared this way. Only a Yes takes it over for the activation.
            if (yes) guards::noteMarkerTakenForActivation(kJob);
            modTOOLS::uncheck_active(kJob);
            paintButton(UiButton::kWhite);
            if (!yes) return Activation::NotActivated;
        }
        if (modTOOLS::check_active(kJob)) return Activation::NotActivated;
        const standbycheck::Answer found = standbycheck::askMounted();
        if (found.kind == standbycheck::Kind::NotStandby) {
            if (!activatedHere()) {
                standbycheck::raiseNotStandby(kName, found.said);
                modTOOLS::uncheck_active(kJob);
                return Activation::NotStandby;
            }
            if (finishOwnActivation(found)) {
                cleanUp(QStringList(), QStringList(), true);
                return Activation::Activated;
            }
        } else {
            paintButton(UiButton::kGreen);
            modLOG::LOG_FUNC(QStringLiteral("mirror_activate : "));
            main.T_SWITCH_LOG_TIMER.setEnabled(false);
            main.cmd_MIRROR_ACTIVATE.setEnabled(false);
            main.cmd_READ_ONLY.setEnabled(false);
            const QStringList oldArchives =
                archiveFolder().isEmpty() ? QStringList() : guards::filesInFolder(archiveFolder());
            if (activateOnce(standbySaved, found)) {
                if ((archiveFolder().isEmpty() || folderNotListed) && !whyNotApplied.isEmpty())
                    reportFolderNotKnown(whyNotApplied);
                cleanUp(oldArchives, notApplied, false);
                return Activation::Activated;
            }
        }
        const QString mode = printable(main.lbl_mirror_open_mode.caption());
        modLOG::LOG_FUNC("mirror_activate : not activated, open mode " + mode);
        if (g::LastError.isEmpty() || !g::LastError.startsWith("mirror_activate"))
            g::LastError = "mirror_activate : not activated, open mode " + mode;
    }
}

}  // namespace

Activation mirror_activate(const QString& ask) {
    Activation result = Activation::NotActivated;
    trapStep(kName, [&] { result = activate(ask); });
    return result;
}

QStringList archivesNotApplied() { return notApplied; }

QString archivesNotAppliedKept() { return notApplied.isEmpty() ? QString() : keptWhere; }
QString activationNotKnown() { return notKnown; }

std::optional<double> recoveryStoppedAt() { return stoppedAt; }

}  // namespace mirror
