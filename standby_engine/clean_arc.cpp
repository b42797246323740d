#include <cerrno>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include <QFileInfo>
#include <QSet>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "standby_engine/DestructiveGuards.h"
#include "standby_engine/EngineValues.h"
#include "standby_engine/KeptArchives.h"
#include "standby_engine/archive_files.h"
#include "standby_engine/mirror.h"
#include "standby_engine/primary.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/HostGuard.h"
#include "startup_config/LastingState.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/TextNumber.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"
#include "statement_services/DB_FUNC.h"

// The archive clean-up of both hosts: one design, run on the mirror host for either host's
// archive folders, with the points in which the two differ held in a Side.
namespace {

using namespace archive_files;

const QString kCleanJob = QStringLiteral("clean arc");
const QString kMirrorCleanName = QStringLiteral("mirror.mirror_clean_arc()");
// The error of removing a folder that still holds entries, or of a path that cannot be used.
constexpr int kPathFileAccess = 75;

struct Side {
    QString procedure;  // name in the error-log lines
    QString ageDays;    // the age setting: whole days, whatever its name says
    double* lowerBound;
    QString hostIp;  // host whose archives are deleted
    QString startLine, stopLine;
    bool isMirror;
    QString detailName;  // opens its detail-log lines
};

// The platform's error number of a failed file operation, as the error line reports it.
int errorNumberOf(int error) {
    switch (error) {
        case ENOENT:
            return dxerr::kPathNotFound;
        case EPERM:
        case EROFS:
            return dxerr::kPermissionDenied;
        default:
            return kPathFileAccess;
    }
}

// The mirror's standby that names no applied sequence, for as many runs as it stays so.
LastingState& mirrorUnanswered() {
    static LastingState state(kMirrorCleanName);
    return state;
}

class Cleaner {
  public:
    explicit Cleaner(const Side& side) : side_(side) {}

    void run() {
        if (engine::onPrimaryHost()) return;
        if (!hostsDistinct(side_.procedure)) return;
        if (modTOOLS::check_active(kCleanJob)) return;
        if (side_.isMirror) platform::pumpEvents();
        modLOG::LOG_FUNC(side_.startLine);
        try {
            cleanUp();
        } catch (...) {
            logCurrentException(side_.procedure);
        }
        modLOG::LOG_FUNC(side_.stopLine);
        modTOOLS::uncheck_active(kCleanJob);
    }

  private:
    // The mirror logs until its sweep starts removing; the primary never logs error 75.
    void report(int number, const QString& text) {
        if (side_.isMirror && sweepStarted_) return;
        if (!side_.isMirror && number == kPathFileAccess) return;
        logError(side_.procedure, number, text);
    }

    template <class Step>
    void step(Step&& work) {
        try {
            work();
        } catch (const DxError& e) {
            report(e.number(), e.text());
        } catch (const std::exception& e) {
            report(dxerr::kUnexpected, QString::fromLocal8Bit(e.what()));
        }
    }

    void cleanUp() {
        QString cutOff;
        std::optional<QDateTime> cutOffMoment;
        step([&] {
            cutOffMoment = cutOffAt();
            cutOff = cutOffMoment->toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        });
        // The mirror keeps every archive it has not applied: without an applied sequence its
        // standby names in this run (the status label may hold a value of an earlier read, of a
        // standby replaced since) nothing of it is deleted.
        std::optional<double> applied;
        if (side_.isMirror) {
            applied = mirror::lastAppliedNow(
                mirrorUnanswered(), QStringLiteral("none of its archives is deleted"),
                QStringLiteral("its applied archives are deleted again"));
            if (!applied) return;
        }
        const std::shared_ptr<ResultTable> table = listOldArchives(cutOff);
        const bool listed = table && table->recordCount() > 0;
        step([&] { learnIncarnations(table); });
        // The folders that held this run's archives stay: a flat archive folder is where the
        // database writes its next archive, and removing it would stop archiving. Day folders
        // emptied now go with the next run.
        QSet<QString> archiveFolders;
        if (listed) {
            for (table->moveFirst(); !table->eof(); table->moveNext())
                archiveFolders.insert(QFileInfo(table->field("COL1")).path());
            for (table->moveFirst(); !table->eof(); table->moveNext()) {
                if (applied && !appliedOnMirror(table->field("COL3"), *applied)) break;
                step([&] { deleteIfPresent(table->field("COL1"), table->field("COL3")); });
            }
        }
        const QSet<QString> folders = foldersOnHost(archiveFolders);
        if (applied && cutOffMoment)
            step([&] { deleteUnrecordedArchives(folders, *applied, *cutOffMoment); });
        if (cutOffMoment) step([&] { deleteStrayZipCopies(folders, *cutOffMoment, applied); });
        step([&] { raiseUnknownFolders(); });
        if (side_.isMirror) step([] { keptarchives::forgetCopiesGone(); });
        if (!listed) return;
        table->moveFirst();
        const QString sweepSource = table->field("COL1");
        step([&] { sweep(sweepSource, archiveFolders); });
    }

    // One alarm (error log, LastError, mail) for each folder of the host being cleaned that holds
    // files the clean-up kept for want of knowing their incarnation, the first time a run finds
    // them there; a later run that finds none there ends it, so that the next time is told again.
    void raiseUnknownFolders() {
        static QSet<QString> raised;
        for (const QString& folder : lookedAt_) {
            // By the folder's peer path, which names the host's own tree.
            const QString key = platform::peer_path(side_.hostIp, folder);
            // Only what is still there: a later step of the run may have deleted a file.
            QStringList names;
            if (const auto unknown = unknown_.find(folder); unknown != unknown_.end())
                for (const QString& name : unknown->second)
                    if (isOrdinaryFile(key + "/" + name).value_or(true)) names << name;
            if (names.isEmpty()) {
                raised.remove(key);
                continue;
            }
            if (raised.contains(key)) continue;
            raised.insert(key);
            QStringList shown = names.mid(0, kNamesShown);
            for (QString& name : shown) name = printable(name);
            if (names.size() > kNamesShown)
                shown << "and " + QString::number(names.size() - kNamesShown) + " more";
            const QString text =
                "Archives not cleaned in " + printable(folder) + " on " +
                (side_.isMirror ? QStringLiteral("this host")
                                : "the primary host " + side_.hostIp) +
                ": " + QString::number(names.size()) +
                " file(s) whose incarnation neither database's views nor this host's records "
                "tell (" +
                shown.join(QStringLiteral(", ")) +
                "). They are kept, never deleted; every archive this program copies from now on "
                "is cleaned as usual. Delete them by hand once you know them to be applied "
                "archives of the primary's current incarnation, or move them into " +
                keptarchives::folderBeside(folder) +
                (side_.isMirror ? QStringLiteral("; or create the standby again from the running "
                                                 "primary, which records the folder anew")
                                : QString());
            logError(side_.procedure, dxerr::kPermissionDenied, text);
            OperatorAlarm::raise(QStringLiteral("Archives not cleaned !!!"), text);
        }
    }

    // Now by this host's clock minus the age in days; a whole number of days keeps the time of
    // day across a daylight-saving change. The query gets it in the form the session's date
    // format reads.
    QDateTime cutOffAt() const {
        const double days = textnumber::toNumber(side_.ageDays, QStringLiteral("age in days"));
        const double whole = std::trunc(days);
        return platform::clock()
            .now()
            .addDays(-static_cast<qint64>(whole))
            .addMSecs(-static_cast<qint64>(std::llround((days - whole) * 86400000.0)));
    }

    // What tells the incarnation of the files: the primary's archives of its current incarnation
    // (this run's list), and on the mirror what its views and records say. On the primary's host
    // only the list tells: its archiver made each listed file, and never writes over one.
    void learnIncarnations(const std::shared_ptr<ResultTable>& table) {
        std::map<QString, double> current;
        if (table)
            for (table->moveFirst(); !table->eof(); table->moveNext())
                if (const auto sequence = textnumber::numberOf(table->field("COL3")))
                    current[table->field("COL1")] = *sequence;
        // The mirror's newest archive follows the naming of the primary's newest archive of its
        // current incarnation: from 10g on it names that incarnation's archives whose records
        // the primary's control file has reused.
        if (side_.isMirror && !mirror::newest_archive_file.isEmpty()) {
            const std::optional<modTOOLS::LogHeader> newest =
                archiveHeader(mirror::newest_archive_file);
            const QString name = hostPathOf(mirror::newest_archive_file);
            if (newest && newest->sequence > 0 && !name.isEmpty())
                current.emplace(name, newest->sequence);
        }
        facts_ = keptarchives::learnIncarnations(current);
        if (side_.isMirror) return;
        // The primary's host: its archiver made each file of its list, and never writes over
        // one; what this host did and stored tells nothing of that host's files.
        facts_.onListingHost = true;
        facts_.rebuilt.clear();
        facts_.ownArchives.clear();
        facts_.copies.clear();
    }

    // The path on the host being cleaned that its peer path `path` reaches; empty outside its tree.
    QString hostPathOf(const QString& path) const {
        const QString base = platform::peer_path(side_.hostIp, QStringLiteral("/")).chopped(1);
        return path.startsWith(base + "/") ? path.mid(base.size()) : QString();
    }

    // Whether the file `path` of the host being cleaned may be deleted: only one known to be of
    // the current incarnation (sequences start at 1 again in each, and before 10g the names do not
    // tell them apart). On the mirror an earlier incarnation's file is moved into the kept folder;
    // a file whose incarnation nothing tells stays, and the detail log says so.
    bool ofThisIncarnation(const QString& path) {
        const QString name = hostPathOf(path);
        lookedAt_.insert(guards::folderOf(name));
        // A zip copy is of its archive's incarnation when that is known.
        const QString zipped = archiveOfZipCopy(fileNameOf(name));
        if (!zipped.isEmpty() &&
            facts_.of(guards::folderOf(name) + "/" + zipped) == keptarchives::Incarnation::Current)
            return true;
        keptarchives::CleanUp verdict = keptarchives::CleanUp::Unknown;
        if (side_.isMirror) {
            verdict = keptarchives::cleanUpOf(name, facts_, side_.procedure);
        } else if (facts_.of(name) == keptarchives::Incarnation::Current) {
            verdict = keptarchives::CleanUp::Delete;
        } else {
            modLOG::LOG_DETAIL(side_.procedure +
                               ": not deleted, of an incarnation not known: " + printable(path));
        }
        if (verdict == keptarchives::CleanUp::Unknown) noteUnknown(name);
        return verdict == keptarchives::CleanUp::Delete;
    }

    // The archive folders of the host being cleaned that are looked through as a whole: those
    // of this run's list, and on the mirror that of the newest archive.
    QSet<QString> foldersOnHost(const QSet<QString>& listedFolders) const {
        QSet<QString> folders;
        for (const QString& folder : listedFolders)
            if (isUsableArchiveName(folder))
                folders.insert(platform::peer_path(side_.hostIp, folder));
        if (side_.isMirror && !mirror::newest_archive_file.isEmpty())
            folders.insert(QFileInfo(mirror::newest_archive_file).path());
        return folders;
    }

    // Deletes an archive, or a zip copy (".zip") as the one rule for zip copies allows.
    static FileOutcome deleteArchiveOrZipCopy(const QString& path) {
        const QString archive = archiveOfZipCopy(fileNameOf(path));
        if (archive.isEmpty()) return deleteFile(path);
        const ZipCopyRemoval zip = removeZipCopy(path, archive);
        return {zip.answered, zip.error};
    }

    // The primary's control file reuses an archive's record once it is older than
    // CONTROL_FILE_RECORD_KEEP_TIME (7 days by default); such an archive is never listed
    // again, and on the mirror it would stay for ever. So the mirror also deletes, in its
    // archive folders, every ordinary file older than the cut-off whose header names a
    // sequence it has applied, when it is known to be of the current incarnation.
    void deleteUnrecordedArchives(const QSet<QString>& folders, double applied,
                                  const QDateTime& cutOff) {
        for (const QString& folder : folders) {
            const std::optional<Listing> listing = listFolder(folder, true);
            if (!listing) throw DxError(dxerr::kPathNotFound, "No answer from " + folder);
            for (const Entry& entry : listing->entries) {
                if (!entry.modified.isValid() || entry.modified >= cutOff) continue;
                const QString path = folder + "/" + entry.name;
                const std::optional<modTOOLS::LogHeader> header = archiveHeader(path);
                if (!header || header->sequence <= 0 || header->sequence > applied) continue;
                if (!ofThisIncarnation(path)) continue;
                const FileOutcome deleted = deleteArchiveOrZipCopy(path);
                if (!deleted.answered)
                    report(dxerr::kPathNotFound, "No answer from " + printable(path));
                else if (deleted.error != 0)
                    report(errorNumberOf(deleted.error), "Cannot delete " + printable(path));
                else
                    modLOG::LOG_DETAIL(side_.detailName +
                                       ": archive without a record deleted: " + printable(path));
            }
        }
    }

    // A zip copy goes with its archive; one whose archive is gone already (deleted before zip
    // copies went with it, or a zip the primary made after the mirror stopped waiting for it)
    // goes once it is older than the cut-off, from the folders looked through as a whole. On
    // the mirror, as an archive without a record, only when the header of the archive it holds
    // names a sequence it has applied: it may be the mirror's only copy of that archive.
    void deleteStrayZipCopies(const QSet<QString>& folders, const QDateTime& cutOff,
                              const std::optional<double>& applied) {
        for (const QString& folder : folders) {
            const std::optional<Listing> listing = listFolder(folder, true);
            if (!listing) throw DxError(dxerr::kPathNotFound, "No answer from " + folder);
            QSet<QString> names;
            for (const Entry& entry : listing->entries) names.insert(entry.name);
            for (const Entry& entry : listing->entries) {
                const QString archive = archiveOfZipCopy(entry.name);
                if (archive.isEmpty() || names.contains(archive)) continue;
                if (!entry.modified.isValid() || entry.modified >= cutOff) continue;
                const QString path = folder + "/" + entry.name;
                const ZipCopyLook look = lookAtZipCopy(path, archive, modTOOLS::kLogHeaderBytes);
                if (!look.answered) {
                    report(dxerr::kPathNotFound, "No answer from " + printable(path));
                    continue;
                }
                if (!look.head) continue;
                const modTOOLS::LogHeader header = modTOOLS::logHeaderOf(*look.head);
                if (applied && (header.sequence <= 0 || header.sequence > *applied)) continue;
                if (!zipCopyOfThisIncarnation(path, archive)) continue;
                const ZipCopyRemoval zip = removeZipCopy(path, archive);
                reportZipDeletion(path, {zip.answered, zip.error});
            }
        }
    }

    // Whether the zip copy at `zipPath` may go: only one known to hold the current incarnation's
    // archive, as that archive would. True as well when there is no zip copy (the removal then
    // finds nothing).
    bool zipCopyOfThisIncarnation(const QString& zipPath, const QString& archiveFileName) {
        const std::optional<bool> present = isOrdinaryFile(zipPath);
        if (!present || !*present) return true;
        const QString archive = guards::folderOf(zipPath) + "/" + archiveFileName;
        const QString name = hostPathOf(archive);
        if (!side_.isMirror && zipOfListedArchive(zipPath, archive, name)) return true;
        if (side_.isMirror || facts_.namesCarryIncarnation) {
            if (facts_.of(name) == keptarchives::Incarnation::Current) return true;
        }
        if (side_.isMirror) return ofThisIncarnation(zipPath);
        lookedAt_.insert(guards::folderOf(name));
        noteUnknown(name + ".zip");
        modLOG::LOG_DETAIL(side_.procedure +
                           ": not deleted, of an incarnation not known: " + printable(zipPath));
        return false;
    }

    // A file (the host's own path) kept for want of knowing its incarnation, once for each run.
    void noteUnknown(const QString& name) {
        QStringList& names = unknown_[guards::folderOf(name)];
        if (!names.contains(archive_files::fileNameOf(name)))
            names << archive_files::fileNameOf(name);
    }

    // On the primary's host, whether the zip copy at `zipPath` holds the archive `archivePath`
    // (peer paths; `name` the host's own path of the archive) that the primary lists under its
    // current incarnation: the primary's zip service zips a listed archive, which is there, so
    // such a zip is not older than its archive. One older than it, or beside a listed name whose
    // archive is gone, may be an earlier incarnation's under a name the current one took again.
    bool zipOfListedArchive(const QString& zipPath, const QString& archivePath,
                            const QString& name) {
        if (facts_.of(name) != keptarchives::Incarnation::Current) return false;
        const std::optional<keptarchives::FileStamp> archive = keptarchives::stampAt(archivePath);
        const std::optional<keptarchives::FileStamp> zip = keptarchives::stampAt(zipPath);
        return archive && zip && zip->modifiedMs >= archive->modifiedMs;
    }

    void reportZipDeletion(const QString& path, const FileOutcome& deleted) {
        if (!deleted.answered)
            report(dxerr::kPathNotFound, "No answer from " + printable(path));
        else if (deleted.error != 0)
            report(errorNumberOf(deleted.error), "Cannot delete " + printable(path));
        else
            modLOG::LOG_DETAIL(side_.detailName + ": zip copy deleted: " + printable(path));
    }

    std::shared_ptr<ResultTable> listOldArchives(const QString& cutOff) const {
        QString statement =
            "ALTER SESSION SET NLS_DATE_FORMAT='dd.mm.yyyy hh24:mi:ss'; \n"
            "select NAME as COL1, COMPLETION_TIME as COL2, SEQUENCE# as COLn3 from "
            "V$ARCHIVED_LOG where COMPLETION_TIME < TO_DATE('" +
            cutOff + "') and SEQUENCE# >= " + textnumber::numberText(*side_.lowerBound) + " and " +
            engine::currentIncarnation() + " order by SEQUENCE#;";
        return engine::runAsSys(DB_FUNC::DoSelect, statement, QStringLiteral("REMOTE"),
                                QStringLiteral("m_clean_arc"));
    }

    // Rows come in ascending sequence, so the first one above the applied sequence ends the
    // deletions; a sequence that cannot be read is not known to be applied either.
    static bool appliedOnMirror(const QString& sequence, double applied) {
        const std::optional<double> value = textnumber::numberOf(sequence);
        return value && *value <= applied;
    }

    // Deletes the archive when it is there; the bound moves to every archive found. Its zip
    // copy beside it goes too, also when the archive itself is gone already.
    void deleteIfPresent(const QString& name, const QString& sequence) {
        if (!isUsableArchiveName(name))
            throw DxError(kPathFileAccess, "Archive name not usable: " + name);
        const QString path = platform::peer_path(side_.hostIp, name);
        const std::optional<bool> present = isOrdinaryFile(path);
        if (!present) throw DxError(dxerr::kPathNotFound, "No answer from " + path);
        // Decided while the archive is there: on the primary's host a zip copy goes with its
        // archive when it was made from it.
        const bool zipGoes = zipCopyOfThisIncarnation(zipCopyOf(path), fileNameOf(name));
        if (*present) {
            // A file under this name that is not known to be the archive listed stays (on the
            // mirror, an earlier incarnation's goes into the kept folder), and so does the zip
            // copy beside it.
            if (!ofThisIncarnation(path)) return;
            const FileOutcome deleted = deleteFile(path);
            if (!deleted.answered)
                report(dxerr::kPathNotFound, "No answer from " + path);
            else if (deleted.error != 0)
                report(errorNumberOf(deleted.error), "Cannot delete " + path);
            *side_.lowerBound = textnumber::toNumber(sequence, QStringLiteral("SEQUENCE#"));
        }
        if (!zipGoes) return;
        const ZipCopyRemoval zip = removeZipCopy(zipCopyOf(path), fileNameOf(name));
        if (zip.removed || !zip.answered || zip.error != 0)
            reportZipDeletion(zipCopyOf(path), {zip.answered, zip.error});
    }

    // Removes the empty folders in the folder above the archives' own folder. Never on a
    // filesystem root (a flat archive folder on "/" or on a mount point would put empty
    // system folders and mount points within reach).
    void sweep(const QString& archiveName, const QSet<QString>& keep) {
        if (!isUsableArchiveName(archiveName)) return;
        const QString local = QFileInfo(QFileInfo(archiveName).path()).path();
        if (local == QLatin1String("/")) return;
        const QString folder = platform::peer_path(side_.hostIp, local);
        const std::optional<bool> root = isFilesystemRoot(folder);
        if (!root) throw DxError(dxerr::kPathNotFound, "No answer from " + folder);
        if (*root) return;
        const std::optional<Listing> listing = listFolder(folder, false);
        if (!listing) throw DxError(dxerr::kPathNotFound, "No answer from " + folder);
        if (listing->error != 0)
            throw DxError(errorNumberOf(listing->error), "Cannot list " + folder);
        for (const Entry& entry : listing->entries) {
            if (keep.contains(local + "/" + entry.name)) continue;
            sweepStarted_ = true;
            const FileOutcome removed = removeEmptyFolder(folder + "/" + entry.name);
            if (!removed.answered)
                report(dxerr::kPathNotFound,
                       "No answer from " + printable(folder + "/" + entry.name));
            else if (removed.error != 0)
                report(errorNumberOf(removed.error),
                       "Cannot remove " + printable(folder + "/" + entry.name));
        }
    }

    // Most file names one alarm names.
    static constexpr qsizetype kNamesShown = 5;

    const Side& side_;
    bool sweepStarted_ = false;
    keptarchives::IncarnationFacts facts_;
    // The folders (the host's own paths) whose files this run looked at, and of those the files
    // it kept for want of knowing their incarnation, by folder.
    QSet<QString> lookedAt_;
    std::map<QString, QStringList> unknown_;
};

}  // namespace

namespace mirror {

void mirror_clean_arc() {
    const Side side{kMirrorCleanName,
                    g::Config.MIRROR_CLEAN_ARC_MINUTES,
                    &g::mirror_last_cleaned_seq,
                    g::Config.LOCAL_IP,
                    QStringLiteral("mirror_clear_arc : starting"),
                    QStringLiteral("mirror_clear_arc : stopped"),
                    true,
                    QStringLiteral("mirror_clean_arc")};
    Cleaner(side).run();
}

}  // namespace mirror

namespace primary {

void primary_clean_arc() {
    const Side side{QStringLiteral("primary.primary_clean_arc()"),
                    g::Config.PRIMARY_CLEAN_ARC_MINUTES,
                    &g::primary_last_cleaned_seq,
                    g::Config.REMOTE_IP,
                    QStringLiteral("primary_clear_arc : starting"),
                    QStringLiteral("primary_clear_arc : stopped"),
                    false,
                    QStringLiteral("primary_clean_arc")};
    Cleaner(side).run();
}

}  // namespace primary
