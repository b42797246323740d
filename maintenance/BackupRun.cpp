/*
 * Runs the steps of a backup job that fills one set folder. computeFolder() derives folder_ from
 * the configured root, the SID and the current hour; the other folder and copy steps depend on it.
 * emptyFolder() and makeFolder() prepare the set, makeFolders() builds the subfolders for each
 * database file, and the copy steps bring in the parameter file and the control files.
 * writeManifest() records where each file belongs. Every failing step goes through fail(), which
 * logs the reason and appends it to failures_, and report() then turns those failures into a
 * summary, the last error and a mail.
 */
#include "maintenance/BackupRun.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include <QFile>
#include <QFileInfo>

#include "maintenance/BackupStatement.h"
#include "platform/BoundedCall.h"
#include "platform/Clock.h"
#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/BackupSet.h"
#include "standby_engine/DestructiveGuards.h"
#include "standby_engine/archive_files.h"
#include "standby_engine/primary.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modFileCopy.h"
#include "startup_config/modLOG.h"
#include "statement_services/modSMTP.h"

namespace {

// Longest wait for emptying a set (it may lie on a mounted network share).
constexpr int kEmptyTimeoutMs = 10 * 60 * 1000;
// Failures named in the mail; the error log holds them all.
constexpr int kFailuresMailed = 20;

// Accepts a single path component only: not empty, no '/', and not "." or "..". This keeps the SID
// from leading the set out of the backup root.
bool isPlainName(const QString& name) {
    return !name.isEmpty() && !name.contains('/') && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

// Empty pieces are skipped, so "/a//b" passes, while "/a/../b" and any relative path fail.
bool isFullPathWithoutDots(const QString& path) {
    if (!path.startsWith('/')) return false;
    for (const QString& piece : path.split('/', Qt::SkipEmptyParts))
        if (piece == QLatin1String(".") || piece == QLatin1String("..")) return false;
    return true;
}

// Deletes every entry below `folder` that is not a folder (files and links; a link is removed
// itself, never followed). Returns the number of entries that could not be deleted, -1 when
// the folder is a link or no folder, or could not be read.
int deleteFilesBelow(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status self = fs::symlink_status(folder, error);
    // A set that does not exist yet counts as already empty, with 0 entries left.
    if (!fs::exists(self)) return 0;
    // A set folder that is a link (or no folder) would lead the delete elsewhere.
    if (!fs::is_directory(self)) return -1;
    std::vector<fs::path> doomed;
    // With directory_options::none, links to folders inside the set are listed as entries and are
    // not descended into.
    fs::recursive_directory_iterator entries(folder, fs::directory_options::none, error);
    if (error) return -1;
    // All paths are gathered before any removal, so a failure while walking returns -1 with
    // nothing deleted.
    for (const fs::recursive_directory_iterator end; entries != end; entries.increment(error)) {
        if (error) return -1;
        if (!fs::is_directory(entries->symlink_status(error))) doomed.push_back(entries->path());
    }
    int left = 0;
    // Failures are counted rather than stopping the loop; for example, three files that cannot be
    // removed return 3.
    for (const fs::path& path : doomed)
        if (!fs::remove(path, error)) ++left;
    return left;
}

}  // namespace

BackupRun::BackupRun(const QString& procedure, const QString& job)
    : procedure_(procedure), job_(job) {}

void BackupRun::setTimers(bool enabled) {
    frm_MAIN_State& main = mainState();
    main.T_DBPing.setEnabled(enabled);
    main.T_SWITCH_LOG_TIMER.setEnabled(enabled);
    main.Timer1.setEnabled(enabled);
}

void BackupRun::fail(const QString& why) {
    failures_ << why;
    logError(procedure_, dxerr::kUnexpected, why);
}

// BACKUP_FOLDER is changed in place to end with '/'. For example, root "/bk", SID "ORCL" and a run
// at 14:35 give "/bk/ORCL_1400/", so every run started in the same hour names the same set.
bool BackupRun::computeFolder() {
    QString& root = g::Config.BACKUP_FOLDER;
    if (!isFullPathWithoutDots(root)) {
        fail("BACKUP_FOLDER is no full path: \"" + root + "\"");
        return false;
    }
    if (!isPlainName(g::Config.LOCAL_SID)) {
        fail("LOCAL_SID cannot name a backup set: \"" + g::Config.LOCAL_SID + "\"");
        return false;
    }
    if (!root.endsWith('/')) root += '/';
    const QString hour = platform::clock().now().toString(QStringLiteral("HH"));
    folder_ = root + g::Config.LOCAL_SID + "_" + hour + "00/";
    return true;
}

// The delete runs under runBounded with a ten-minute limit. An empty optional means it did not
// finish in time, and a positive count means some entries stayed; both cases are failures.
bool BackupRun::emptyFolder() {
    // Without its trailing "/": with it, a link named as the set would be looked through.
    const QString named = folder_.endsWith('/') ? folder_.chopped(1) : folder_;
    // QFile::encodeName gives the bytes the filesystem uses for the name.
    const std::filesystem::path set(QFile::encodeName(named).toStdString());
    const std::optional<int> left =
        platform::runBounded<int>([set] { return deleteFilesBelow(set); }, kEmptyTimeoutMs);
    if (!left || *left != 0) {
        fail("The backup set " + folder_ + " could not be emptied" +
             (left ? QString() : QStringLiteral(" in time")));
        return false;
    }
    return true;
}

bool BackupRun::makeFolder() {
    if (!archive_files::makeFolder(folder_).ok()) {
        fail("The backup set " + folder_ + " could not be made");
        return false;
    }
    return true;
}

// Makes the folder that each file's set path lies in. A file that has no set path is recorded as a
// failure and the loop moves on to the next. An empty tracePrefix turns the trace off.
void BackupRun::makeFolders(const QStringList& files, const QString& tracePrefix) {
    for (const QString& file : files) {
        const QString place = backupset::filePath(folder_, file);
        if (place.isEmpty()) {
            fail("Not a database file path: " + file);
            continue;
        }
        const QString sub = QFileInfo(place).path() + "/";
        if (!tracePrefix.isEmpty()) modLOG::LOG_DETAIL(tracePrefix + "md " + sub);
        if (!archive_files::makeFolder(sub).ok()) fail("Cannot make " + sub);
    }
}

// The manifest holds "Destinations", a line of 12 dashes, the extra header lines, and then one
// "name;full path" line per file. A short write or a failed flush counts as a failure.
void BackupRun::writeManifest(const QStringList& extraHeader, const QStringList& files) {
    QStringList lines = {QStringLiteral("Destinations"), QString(12, '-')};
    lines << extraHeader;
    for (const QString& file : files) lines << archive_files::fileNameOf(file) + ";" + file;
    QFile manifest(folder_ + "restore.txt");
    const QByteArray text = (lines.join('\n') + '\n').toUtf8();
    if (!manifest.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        manifest.write(text) != text.size() || !manifest.flush())
        fail("Cannot write " + manifest.fileName() + ": " + manifest.errorString());
}

// Wraps modFileCopy::FileCopy with enter and exit trace lines when copyTrace_ is set, and records
// a failed copy.
bool BackupRun::copy(const QString& source, const QString& target) {
    if (!copyTrace_.isEmpty())
        modLOG::LOG_DETAIL(copyTrace_ + "enter FileCopy " + source + " -> " + target);
    const bool copied = modFileCopy::FileCopy(source, target);
    if (!copyTrace_.isEmpty())
        modLOG::LOG_DETAIL(copyTrace_ + "exit FileCopy " + source + " -> " + target);
    if (!copied) fail("Copy failed: " + source + " -> " + target);
    return copied;
}

// The path is checked before peer_path turns it into the path on the host, and the file is stored
// as init.ora in the set.
void BackupRun::copyParameterFile(const QString& hostIp) {
    modLOG::LOG_FUNC("Copy INIT.ORA: " + g::Config.INIT_ORA);
    if (!isFullPathWithoutDots(g::Config.INIT_ORA)) {
        fail("INIT.ORA is no full path: \"" + g::Config.INIT_ORA + "\"");
        return;
    }
    copy(platform::peer_path(hostIp, g::Config.INIT_ORA), folder_ + "init.ora");
}

// A missing control file list is recorded as a failure but does not stop the step. The log switch
// runs in the same statement, before the backup control file is written.
void BackupRun::placeBackupControlFiles(const QString& side, const QString& hostIp,
                                        const QString& tag) {
    if (primary::control_file_count <= 0) fail(QStringLiteral("No control file list"));
    const QString backup = guards::temporaryBackupControlFile();
    placeOneControlFile("alter system switch logfile;\nalter database backup controlfile to " +
                            guards::sqlLiteral(backup) + " REUSE;",
                        side, hostIp, backup, folder_ + "backup.ctl", QString(), tag);
}

void BackupRun::placeStandbyControlFiles(const QString& side, const QString& hostIp,
                                         const QString& tag) {
    modLOG::LOG_FUNC(QStringLiteral("create standby controlfile"));
    const QString standby = guards::temporaryStandbyControlFile();
    placeOneControlFile(
        "alter database create standby controlfile as " + guards::sqlLiteral(standby) + " REUSE;",
        side, hostIp, standby, folder_ + "standby.ctl", QStringLiteral(".stby"), tag);
}

// The database writes the control file at `temporary` on its host; it passes through the set
// as `working` to the set path of every control file (+ `suffix`). An older temporary file is
// deleted first, so only the one this statement made can be copied.
void BackupRun::placeOneControlFile(const QString& statement, const QString& side,
                                    const QString& hostIp, const QString& temporary,
                                    const QString& working, const QString& suffix,
                                    const QString& tag) {
    // An empty folder here means the temporary control file path could not be derived from
    // INIT.ORA.
    if (guards::temporaryControlFileFolder().isEmpty()) {
        fail("INIT.ORA names no folder for the control file copies: \"" + g::Config.INIT_ORA +
             "\"");
        return;
    }
    const QString fetched = platform::peer_path(hostIp, temporary);
    // The stale file is deleted first, so a file present after the statement can only be the one
    // it wrote.
    archive_files::deleteFile(fetched);
    const backupsql::Outcome made = backupsql::run(statement, side, tag);
    // A failed statement is recorded, but whether the step goes on depends on whether the file now
    // exists.
    if (!made.done()) fail("Control file " + temporary + ": " + made.why());
    if (!archive_files::isOrdinaryFile(fetched).value_or(false)) {
        fail("The control file was not made: " + fetched);
        return;
    }
    if (!copy(fetched, working)) return;
    const std::vector<QString> files = primary::control_files;
    // The count is bounded by the list's size; for example, a count of 3 with two paths in the
    // list copies two.
    const int count = std::min(primary::control_file_count, static_cast<int>(files.size()));
    for (int i = 0; i < count; ++i) {
        const QString place = backupset::filePath(folder_, files[i]);
        if (place.isEmpty())
            fail("Not a control file path: " + files[i]);
        else
            copy(working, place + suffix);
    }
    // The working copy in the set is removed once every control file place has its copy.
    archive_files::deleteFile(working);
}

// The summary counts the failures. g::LastError names only the first failure, and the mail lists
// at most the first kFailuresMailed of them.
void BackupRun::report() {
    if (failures_.isEmpty()) {
        modLOG::LOG_FUNC(QStringLiteral("Backup completed"));
        return;
    }
    const QString summary = "Backup failed: " + QString::number(failures_.size()) +
                            " step(s) failed, the set " + folder_ + " is incomplete";
    modLOG::LOG_FUNC(summary);
    logError(procedure_, dxerr::kUnexpected, summary);
    g::LastError = job_ + " : " + summary + " (" + failures_.first() + ")";
    modSMTP::SendMail(job_ + " : Backup failed",
                      summary + "\n" + failures_.mid(0, kFailuresMailed).join('\n'));
}
