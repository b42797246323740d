#include "standby_engine/mirror_transport.h"
#include "standby_engine/EngineValues.h"
#include "startup_config/TextNumber.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "file_copier/Porterax.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/ArchiveFolderIndex.h"
#include "standby_engine/DatabaseFiles.h"
#include "standby_engine/DestructiveGuards.h"
#include "standby_engine/KeptArchives.h"
#include "standby_engine/PartnerLink.h"
#include "standby_engine/archive_files.h"
#include "standby_engine/mirror.h"
#include "standby_engine/modBACKUP_RESTORE.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modACC.h"
#include "startup_config/modFileCopy.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"
#include "statement_services/DB_FUNC.h"
#include "statement_services/OpenMode.h"
#include "statement_services/modZipArchive.h"

namespace mirror {

QString newest_archive_file;

std::function<bool(const QString&)> sendZipRequest = [](const QString& message) {
    return partnerLink().sendZipRequest(message);
};

namespace {

using namespace archive_files;

const QString kCopyArc = QStringLiteral("mirror.copy_arc()");
const QString kLastCopied = QStringLiteral("mirror.mirror_last_copied_log()");
const QString kCopyJob = QStringLiteral("copy arc");
const QString kLastCopyJob = QStringLiteral("last copy");

// The zip service's answer is awaited in passes of one second at most, ten at most; a pass
// looks for the answer every few milliseconds and ends as soon as it is there.
constexpr int kZipReplyWaits = 10;
constexpr int kZipReplyWaitMs = 1000;
constexpr int kZipReplyLookMs = 5;
// Only files changed within this many days count as the newest archive.
constexpr int kNewestFileDays = 365;

// One archive as the primary lists it, and where it lies on either host.
struct Archive {
    QString name;             // the primary's local path, the same path on the mirror
    QString sequence;         // SEQUENCE# as the query gives it
    QString resetlogsChange;  // RESETLOGS_CHANGE# as the query gives it
    QString source;           // on the primary
    QString destination;
    QString folder;  // the destination's folder
};

Archive archiveOf(const QString& name, const QString& sequence, const QString& resetlogsChange) {
    Archive archive{name,
                    sequence,
                    resetlogsChange,
                    platform::peer_path(g::Config.REMOTE_IP, name),
                    platform::peer_path(g::Config.LOCAL_IP, name),
                    QString()};
    archive.folder = QFileInfo(archive.destination).path();
    return archive;
}

void paintCopyButton(unsigned color) { mainState().cmd_COPY_ARC.setBackColor(color); }

// ---- what killed copies left behind ----------------------------------------------------------

// The copies of a cycle leave the destination folder's sweep to the transport: a folder that
// holds thousands of archives would otherwise be listed whole for every archive copied into it.
constexpr modFileCopy::FolderSweep kSweptByTransport = modFileCopy::FolderSweep::ByCaller;

// A folder is swept before the first copy into it, and again before a copy an hour or more after
// its last sweep. A killed copy's file goes only once it is a day old, so sweeping more often
// would remove nothing sooner, and would read the whole folder every cycle.
constexpr qint64 kSweepEveryMs = 60 * 60 * 1000;

// Removes from `folder` the copier's temporary files that killed copies left there, as the
// copier would before a copy (its own names only, a day old, held by no running copy). Their age
// counts on the system's clock, against which the filesystem dated them.
void sweepStaleCopies(const QString& folder) {
    const std::string native = QFile::encodeName(folder).toStdString();
    const std::optional<bool> swept = platform::runBounded<bool>([native] {
        struct timespec now {};
        std::timespec_get(&now, TIME_UTC);
        porterax::sweepStaleTemporaries(native, now);
        return true;
    });
    if (!swept) logError(kCopyArc, dxerr::kPathNotFound, "No answer: " + folder);
}

// Sweeps `folder` when it is due (see kSweepEveryMs); the times are the program's clock.
void sweepWhenDue(const QString& folder) {
    static std::map<QString, QDateTime> lastSweeps;
    const QDateTime now = platform::clock().now();
    const auto last = lastSweeps.find(folder);
    if (last != lastSweeps.end() && last->second <= now &&
        last->second.msecsTo(now) < kSweepEveryMs)
        return;
    lastSweeps[folder] = now;
    sweepStaleCopies(folder);
}

// ---- copy_arc -------------------------------------------------------------------------------

// Steps 6 to 9: refreshes lca (mirror_last_copied_log claims the marker itself), claims the
// marker again and gives the lower bound of the archive list; no value when another job took
// the marker meanwhile.
std::optional<double> lowerBound() {
    modTOOLS::uncheck_active(kCopyJob);
    mirror_last_copied_log();
    frm_MAIN_State& window = mainState();
    double bound = textnumber::numberOf(window.lbl_last_copied_log.caption()).value_or(0);
    if (modTOOLS::check_active(kCopyJob)) return std::nullopt;
    if (bound == 0) bound = textnumber::numberOf(window.lbl_mirror_last_arc.caption()).value_or(0);
    return bound;
}

// Only archives up to the primary's last archived sequence are copied; a sequence or pla that
// is not a number passes the row over with an error line.
bool archivedOnPrimary(const Archive& archive) {
    bool within = false;
    trapStep(kCopyArc, [&] {
        const double sequence = textnumber::toNumber(archive.sequence, QStringLiteral("SEQUENCE#"));
        const double pla = textnumber::toNumber(mainState().lbl_primary_last_arc.caption(),
                                                QStringLiteral("lbl_primary_last_arc"));
        within = sequence <= pla;
    });
    return within;
}

// Sends the ZIP request; true when it went out. ZipReply is emptied when the request leaves: an
// answer that came since the last archive, or while the sender waited for its connection,
// belongs to an earlier request and must not be taken for this one. An answer that names another
// archive is not taken either (ZipAwaited), also once the wait has begun.
bool requestZip(const Archive& archive) {
    const QString message = "ZIP;" + archive.name + ";" + g::Config.LOCAL_IP;
    g::ZipReply.clear();
    g::ZipAwaited = archive.name;
    const bool sent = sendZipRequest(message);
    g::ZipReply.clear();
    return sent;
}

// One pass of the wait: lets events run (the answer arrives through them) until the answer is
// there or the pass's time has gone.
void waitPassForZipReply() {
    platform::pumpEvents();
    platform::clock().waitFor([] { return !g::ZipReply.isEmpty(); }, kZipReplyWaitMs,
                              kZipReplyLookMs);
}

// After the tenth pass without an answer the request counts as refused. False when no answer
// came.
bool waitForZipReply() {
    for (int waits = 0; g::ZipReply.isEmpty();) {
        modLOG::LOG_FUNC(QStringLiteral("Wait for ZIP OK"));
        waitPassForZipReply();
        if (++waits >= kZipReplyWaits && g::ZipReply.isEmpty()) {
            g::ZipReply = QStringLiteral("NOK");
            return false;
        }
    }
    return true;
}

// A zip keeps an entry's time to two seconds only, so two archives of one slot would tie and
// one could look older than the archive before it. The unpacked archive therefore gets the
// time of the primary's own file, to the nanosecond, as the plain copy gives it.
bool takePrimaryTime(const Archive& archive) {
    const FileOutcome outcome = takeModificationTime(archive.source, archive.destination);
    if (outcome.ok()) return true;
    logError(kCopyArc, dxerr::kFileNotFound,
             (outcome.answered ? QStringLiteral("Cannot give the primary's time to ")
                               : QStringLiteral("No answer: ")) +
                 archive.destination);
    return false;
}

// Copies the primary's zip of the archive and unpacks it beside, as the primary's own archive:
// its owner, group and mode (the instance reads it as the Oracle owner) and its time. A failed
// unpacking (or a primary's archive whose owner or time cannot be read) falls back to the plain
// copy. The mirror's copy of the zip stays beside the archive (`zipFetched` when this fetch wrote
// it); the search for the newest archive passes over it.
bool fetchZipped(const Archive& archive, QString* failure, bool* zipFetched) {
    modLOG::LOG_FUNC(QStringLiteral("PRIMARY ZIP OK"));
    const QString zipCopy = archive.destination + ".zip";
    *zipFetched =
        modFileCopy::FileCopy(archive.source + ".zip", zipCopy, nullptr, kSweptByTransport);
    modLOG::LOG_FUNC("ZIP_DEST: " + archive.folder);
    const std::optional<platform::FileAttributes> attributes =
        dbfiles::attributesOf(archive.source);
    if (!attributes)
        logError(kCopyArc, dxerr::kFileNotFound, "No owner to keep for " + archive.destination);
    bool copied = attributes &&
                  modZipArchive::UnzipArchiveLog(zipCopy, archive.folder, fileNameOf(archive.name),
                                                 attributes) == 1 &&
                  takePrimaryTime(archive);
    if (copied) {
        modLOG::LOG_FUNC(QStringLiteral("UnZIP successfull"));
    } else {
        modLOG::LOG_FUNC(QStringLiteral("UnZIP failed"));
        copied =
            modFileCopy::FileCopy(archive.source, archive.destination, failure, kSweptByTransport);
    }
    return copied;
}

// Deletes the primary's zip of the archive, as the one rule for zip copies allows: only a zip
// holding exactly that archive under its name; `what` says which zip in the log.
void deletePrimaryZip(const Archive& archive, const QString& what) {
    const QString zip = zipCopyOf(archive.source);
    const ZipCopyRemoval removal = removeZipCopy(zip, fileNameOf(archive.name));
    if (removal.removed)
        modLOG::LOG_DETAIL(what + " deleted on the primary: " + zip);
    else if (!removal.answered || removal.error != 0)
        logError(
            kCopyArc, dxerr::kPermissionDenied,
            (removal.answered ? QStringLiteral("Cannot delete ") : QStringLiteral("No answer: ")) +
                zip);
}

// The archive by the primary's zip, else by the plain copy; `zipFetched` when a zip copy was
// fetched beside it.
bool zipTransfer(const Archive& archive, QString* failure, bool* zipFetched) {
    *zipFetched = false;
    const bool sent = requestZip(archive);
    const bool answered = waitForZipReply();
    g::ZipAwaited.clear();
    if (g::ZipReply == QLatin1String("OK")) {
        // The primary's zip goes whatever became of the fetch and the unpacking.
        bool copied = false;
        trapStep(kCopyArc, [&] { copied = fetchZipped(archive, failure, zipFetched); });
        g::ZipReply.clear();
        deletePrimaryZip(archive, QStringLiteral("zip fetched"));
        return copied;
    }
    const bool copied =
        modFileCopy::FileCopy(archive.source, archive.destination, failure, kSweptByTransport);
    g::ZipReply.clear();
    // The primary's zip of an archive whose answer did not come in time: it may have zipped it
    // all the same (its answer was held up, or lost). Looked for after the plain copy, which
    // gives a zip under way on the primary time to end.
    if (sent && !answered)
        deletePrimaryZip(archive, QStringLiteral("zip without an answer in time"));
    return copied;
}

bool plainCopy(const Archive& archive, QString* failure) {
    const bool copied =
        modFileCopy::FileCopy(archive.source, archive.destination, failure, kSweptByTransport);
    modLOG::LOG_DETAIL("FileCopy " + archive.source + " to " + archive.destination);
    return copied;
}

// " (reason)" after a failure's text, or nothing when the reason is not known.
QString reasonSuffix(const QString& reason) {
    return reason.isEmpty() ? QString() : " (" + reason + ")";
}

// The row steps. False when the archive did not reach the mirror: the list stops there, so
// lca stays at the last archive really copied and the next run lists the missing one again.
bool copyArchive(const Archive& archive, const keptarchives::FactsSource& facts) {
    modLOG::LOG_DETAIL("try FileCopy " + archive.source + " to " + archive.destination);
    bool copied = false;
    QString failure;
    if (isUsableArchiveName(archive.name)) {
        // Made directly, as the primary's; a folder that cannot be made shows as the failed
        // copy below.
        dbfiles::makeFolder(guards::folderOf(archive.name), kCopyArc);
        sweepWhenDue(archive.folder);
        // A file under the same name is written over only when it is known to be this archive:
        // before 10g the names carry no incarnation, and an earlier one's file is kept apart,
        // one whose incarnation nothing tells stays; while it does, nothing is copied.
        const double sequence = textnumber::numberOf(archive.sequence).value_or(0);
        if (!keptarchives::clearForCopy(archive.name, sequence, facts, kCopyArc)) return false;
        bool zipFetched = false;
        copied = mainState().chkZIP.value() == 1 ? zipTransfer(archive, &failure, &zipFetched)
                                                 : plainCopy(archive, &failure);
        // What this copy wrote is this host's own record of the archive's incarnation: a zip
        // copy only when this copy fetched it, not one an earlier run or anyone else left there.
        if (const std::optional<double> change = textnumber::numberOf(archive.resetlogsChange)) {
            if (copied)
                keptarchives::recordCopy(archive.name, static_cast<qint64>(*change), sequence,
                                         archive.name);
            if (zipFetched)
                keptarchives::recordCopy(zipCopyOf(archive.name), static_cast<qint64>(*change),
                                         sequence, zipCopyOf(archive.name));
        }
    }
    if (!copied) {
        // With the system's reason (a full disk, a missing folder), so the operator knows
        // what to mend.
        logError(kCopyArc, dxerr::kFileNotFound,
                 "Archive not copied: " + archive.source + " to " + archive.destination +
                     reasonSuffix(failure));
        // Shipping stands still until the cause (a full or missing folder, a lost peer path)
        // is gone: the operator must learn it from the status, not only from the error log.
        g::LastError = "Archive not copied: " + archive.destination + reasonSuffix(failure);
        return false;
    }
    mainState().lbl_last_copied_log.setCaption(archive.sequence);
    modLOG::LOG_FUNC("Copy to mirror : " + fileNameOf(archive.name));
    return true;
}

// An archive in the recovery area can be copied, but the mirror's recovery would never find it
// by its made-up name: shipping stands still here, and says so, unless another destination's
// copy of the same sequence (under a name of its own) serves the mirror instead.
bool servedElsewhere(const Archive& archive, const std::vector<Archive>& listed) {
    return std::any_of(listed.begin(), listed.end(), [&archive](const Archive& other) {
        return other.sequence == archive.sequence && isUsableArchiveName(other.name) &&
               !isRecoveryAreaName(other.name);
    });
}

void reportRecoveryArea(const Archive& archive) {
    const QString text =
        "Archive in the fast recovery area, not shipped: " + archive.name +
        " (Oracle names it itself, in a folder per day, so the mirror's recovery cannot find "
        "it). Set LOG_ARCHIVE_DEST_1 = 'LOCATION=<folder>' on the primary and the mirror.";
    logError(kCopyArc, dxerr::kInvalidArgument, text);
    g::LastError = text;
}

// Step 11: the primary's archives above the bound, in ascending sequence.
void copyListedArchives(double bound) {
    QString statement =
        "select NAME as COL1, SEQUENCE# as COLn2, to_char(RESETLOGS_CHANGE#) as COL3 from "
        "V$ARCHIVED_LOG where SEQUENCE# > " +
        textnumber::numberText(bound) + " and " + engine::currentIncarnation() +
        " order by SEQUENCE#;";
    const std::shared_ptr<ResultTable> table = engine::runAsSys(
        DB_FUNC::DoSelect, statement, QStringLiteral("REMOTE"), QStringLiteral("CopyArcFiles"));
    if (!table) return;
    std::vector<Archive> listed;
    std::map<QString, double> current;
    for (table->moveFirst(); !table->eof(); table->moveNext()) {
        listed.push_back(
            archiveOf(table->field("COL1"), table->field("COL2"), table->field("COL3")));
        if (const std::optional<double> sequence = textnumber::numberOf(table->field("COL2")))
            current[table->field("COL1")] = *sequence;
    }
    const keptarchives::FactsSource facts = keptarchives::factsOnce(current);
    // Asked once, before the first archive this run would copy.
    std::optional<bool> takesCopies;
    for (const Archive& archive : listed) {
        if (!archivedOnPrimary(archive)) continue;
        if (!takesCopies)
            takesCopies =
                keptarchives::standbyTakesCopies(kCopyArc, keptarchives::Asker::Transport);
        if (!*takesCopies) break;
        // A record that names no file ("null": the log was cleared, or a backup deleted the
        // archive) or no usable path can never be copied: it is reported and passed, so that
        // it does not hold up the archives after it for ever.
        if (!isUsableArchiveName(archive.name)) {
            logError(kCopyArc, dxerr::kFileNotFound,
                     "No archive to copy for sequence " + archive.sequence + ": " + archive.name);
            continue;
        }
        if (isRecoveryAreaName(archive.name)) {
            if (servedElsewhere(archive, listed)) {
                modLOG::LOG_DETAIL("not shipped, in the recovery area: " + archive.name);
                continue;
            }
            reportRecoveryArea(archive);
            break;
        }
        bool goOn = false;
        trapStep(kCopyArc, [&] { goOn = copyArchive(archive, facts); });
        if (!goOn) break;
    }
}

// ---- mirror_last_copied_log -------------------------------------------------------------------

// Where the mirror's newest archive is looked for, and which files count: the folder of the
// primary's newest archive of its current incarnation, which the mirror keeps under the same path,
// and the names of that incarnation's archives, as that archive's name gives them.
struct ArchiveFolder {
    QString folder;  // a peer path; empty without an answer
    std::vector<ArchiveNaming> namings;
    // Whether this host's standby creation recorded the folder for an earlier incarnation than
    // the primary's current one: every file in it is then of an earlier incarnation.
    bool ofEarlierIncarnation = false;
};

ArchiveFolder mirrorArchiveFolder() {
    QString statement = QStringLiteral("SELECT COL1, COLn1, COLn2 FROM ") +
                        "(SELECT NAME AS COL1, SEQUENCE# AS COLn1, RESETLOGS_CHANGE# AS COLn2 " +
                        "FROM V$ARCHIVED_LOG WHERE " + engine::currentIncarnation() +
                        " ORDER BY SEQUENCE# DESC) WHERE ROWNUM = 1;";
    const std::shared_ptr<ResultTable> table = engine::runAsSys(
        DB_FUNC::DoSelect, statement, QStringLiteral("REMOTE"), QStringLiteral("archive_path"));
    if (!table) return {};
    table->moveFirst();
    const QString name = table->field("COL1");
    if (!isUsableArchiveName(name))
        throw DxError(dxerr::kInvalidArgument, "Archive name not usable: " + name);
    std::vector<ArchiveNaming> namings;
    if (const std::optional<double> sequence = textnumber::numberOf(table->field("COL2")))
        namings = namingsOf(fileNameOf(name), *sequence);
    const QString folder = name.left(name.lastIndexOf('/'));
    // Kept for a start of the program that finds the primary's database down.
    trapStep(kLastCopied, [&folder] { modACC::storePrimaryArchiveFolder(folder); });
    const std::optional<double> current = textnumber::numberOf(table->field("COL3"));
    bool earlier = false;
    for (const modACC::MirrorRebuilt& rebuilt : modACC::mirrorRebuilt())
        earlier = earlier || (current && QDir::cleanPath(rebuilt.folder) == folder &&
                              static_cast<double>(rebuilt.resetlogsChange) != *current);
    return {platform::peer_path(g::Config.LOCAL_IP, folder), std::move(namings), earlier};
}

// The folder stored when the primary last named it, for a primary that names none now (its
// database down); every name counts there, as no archive of the primary gives the naming.
ArchiveFolder storedArchiveFolder() {
    const QString folder = modACC::primaryArchiveFolder();
    if (folder.isEmpty()) return {};
    if (!isUsableArchiveName(folder))
        throw DxError(dxerr::kInvalidArgument, "Stored archive folder not usable: " + folder);
    modLOG::LOG_DETAIL(
        "func mirror_last_copied_log -> the primary names no archive, the stored "
        "archive folder: " +
        folder);
    return {platform::peer_path(g::Config.LOCAL_IP, folder), {}};
}

// The ordinary file changed last within the past year; of files changed at the same moment the
// one whose name comes last in archive order (the higher sequence), so that the choice never
// depends on the order of the listing. A ".zip" is a transfer's leftover, never an archive, and
// from 10g on an archive of another incarnation (another RESETLOGS_ID in its name) never the
// newest: its sequence counts in another series. Before 10g the names are alike; an earlier
// incarnation's archives leave the folder when this host's standby is created or activated (into
// the kept folder beside it), and a folder that this host's standby creation recorded for an
// earlier incarnation holds no newest archive of the current one. Without a naming (the primary's
// archive name does not hold its sequence) every name counts. The folder is kept indexed between
// lookups, so that a cycle reads only the files that changed since the last one, not the attributes
// of every archive in it.
std::optional<Entry> newestFile(const ArchiveFolder& archives) {
    static ArchiveFolderIndex index;
    const QDateTime now = platform::clock().now();
    ArchiveFolderIndex::NameFilter ofThisIncarnation;
    if (archives.ofEarlierIncarnation)
        ofThisIncarnation = [](const QString&) { return false; };
    else if (!archives.namings.empty())
        ofThisIncarnation = [namings = archives.namings](const QString& name) {
            return std::any_of(namings.begin(), namings.end(), [&](const ArchiveNaming& naming) {
                return naming.sequenceOf(name).has_value();
            });
        };
    const std::optional<ArchiveFolderIndex::Answer> answer =
        index.newest(archives.folder, now.addDays(-kNewestFileDays), now, ofThisIncarnation);
    if (!answer) throw DxError(dxerr::kPathNotFound, "No answer from " + archives.folder);
    return answer->newest;
}

// Steps 4 to 7: the sequence in the header of the newest archive on the mirror, 0 when there
// is none or it carries no sequence tag.
double newestArchiveSequence() {
    double lca = 0;
    ArchiveFolder archives;
    std::optional<Entry> newest;
    trapStep(kLastCopied, [&] { archives = mirrorArchiveFolder(); });
    if (archives.folder.isEmpty()) trapStep(kLastCopied, [&] { archives = storedArchiveFolder(); });
    trapStep(kLastCopied, [&] {
        if (!archives.folder.isEmpty()) newest = newestFile(archives);
    });
    if (!newest) {
        modLOG::LOG_FUNC("NoFile: " + textnumber::numberText(lca));
        return lca;
    }
    const QString path = archives.folder + "/" + newest->name;
    lca = modTOOLS::fread_binary_seq(path);
    newest_archive_file = path;
    modLOG::LOG_DETAIL("func mirror_last_copied_log -> archive_file: " + newest->name);
    return lca;
}

}  // namespace

QString knownArchiveFolder() {
    if (!newest_archive_file.isEmpty())
        return guards::localPathOf(guards::folderOf(newest_archive_file));
    QString folder;
    trapStep(kLastCopied, [&folder] { folder = modACC::primaryArchiveFolder(); });
    return isUsableArchiveName(folder) ? folder : QString();
}

void copy_arc() {
    trapStep(kCopyArc, [] {
        frm_MAIN_State& window = mainState();
        if (engine::onPrimaryHost()) return;
        if (window.lbl_mirror_open_mode.caption() == QLatin1String("0")) return;
        if (modTOOLS::check_active(kCopyJob)) return;
        // An activated mirror is a database of its own: nothing is copied into it.
        if (window.lbl_mirror_open_mode.caption() == openmode::kReadWrite) {
            modTOOLS::uncheck_active(kCopyJob);
            return;
        }
        paintCopyButton(UiButton::kGreen);
        platform::pumpEvents();
        const std::optional<double> bound = lowerBound();
        if (!bound) {
            paintCopyButton(UiButton::kWhite);
            return;
        }
        modLOG::LOG_DETAIL(QStringLiteral("ENTER: Copy ArchiveFiles"));
        trapStep(kCopyArc, [&] { copyListedArchives(*bound); });
        // The primary answered: the copies of its control files the activation needs, when the
        // program's start could not make them.
        trapStep(kCopyArc, [] { modBACKUP_RESTORE::completeControlFileCopiesNow(); });
        modTOOLS::uncheck_active(kCopyJob);
        paintCopyButton(UiButton::kWhite);
    });
}

QString mirror_last_copied_log() {
    QString result;
    trapStep(kLastCopied, [&] {
        modLOG::LOG_DETAIL(QStringLiteral("Enter Func: mirror_last_copied_log"));
        if (engine::onPrimaryHost()) return;
        if (modTOOLS::check_active(kLastCopyJob)) {
            modLOG::LOG_DETAIL(QStringLiteral("preExit Func: mirror_last_copied_log"));
            return;
        }
        double lca = newestArchiveSequence();
        // Without a sequence on disk the last five applied archives are listed again.
        if (lca == 0)
            trapStep(kLastCopied, [&] {
                lca = textnumber::toNumber(mainState().lbl_mirror_last_arc.caption(),
                                           QStringLiteral("lbl_mirror_last_arc")) -
                      5;
            });
        // What is no sequence (nothing applied yet, or fewer than five) shows nothing: the copy
        // then lists from the last applied one, or from the first.
        result = lca >= 1 ? textnumber::numberText(lca) : QString();
        mainState().lbl_last_copied_log.setCaption(result);
        platform::pumpEvents();
        modTOOLS::uncheck_active(kLastCopyJob);
        platform::pumpEvents();
    });
    return result;
}

}  // namespace mirror
