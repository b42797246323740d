// The hot backup of the primary database into a backup set.

#include "maintenance/BackupModeGuard.h"
#include "maintenance/BackupRun.h"
#include "maintenance/BackupStatement.h"
#include "maintenance/modBACKUP.h"
#include "platform/EventPump.h"
#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/BackupSet.h"
#include "standby_engine/primary.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"

namespace modBACKUP {
namespace {

// kName tags every trapped step and error line. kJob is the busy-marker name given to check_active
// and uncheck_active.
const QString kName = QStringLiteral("modBACKUP.make_BACKUP()");
const QString kJob = QStringLiteral("backup");

// The database and its host: on the mirror host the primary, elsewhere this host's own.
struct DatabaseHost {
    QString side;
    QString ip;
};
// Only ROLE "MIRROR" backs up across the network. Every other role value, empty included, takes
// the LOCAL side and LOCAL_IP.
DatabaseHost databaseHost() {
    if (g::Config.ROLE == QLatin1String("MIRROR"))
        return {QStringLiteral("REMOTE"), g::Config.REMOTE_IP};
    return {QStringLiteral("LOCAL"), g::Config.LOCAL_IP};
}

// The control-file list is read afresh under this job's claim where it belongs to the database
// backed up (the primary's, as the engine reads it from either host).
void refreshControlFiles() {
    // Other roles skip the refresh. The refresh runs in its own trapped step and its result is
    // ignored, so a failed refresh does not stop the backup.
    const QString& role = g::Config.ROLE;
    if (role == QLatin1String("MIRROR") || role == QLatin1String("PRIMARY"))
        trapStep(kName, [] { primary::fillParameterLists(); });
}

// Each datafile copied while its tablespace is in backup mode; the guard ends backup mode
// whatever happens to the copy.
void copyDatafiles(BackupRun& run, const DatabaseHost& host) {
    const backupsql::Outcome list =
        backupsql::run(backupsql::kDatafileQuery, host.side, QStringLiteral("hot_backup3"));
    // Without rows, a statement that did run cleanly is reported as "no rows", and any other
    // statement with its own reason.
    if (!list.rows) {
        run.fail("No datafile list: " + (list.done() ? QStringLiteral("no rows") : list.why()));
        return;
    }
    for (list.rows->moveFirst(); !list.rows->eof(); list.rows->moveNext()) {
        const QString tablespace = list.rows->field(QStringLiteral("COL1"));
        const QString path = list.rows->field(QStringLiteral("COL2"));
        // Each datafile gets its own trapped step, so a file that throws is tallied and the loop
        // goes on to the next one.
        const bool stepDone = trapStep(kName, [&] {
            modLOG::LOG_FUNC("begin backup : " + path);
            BackupModeGuard mode(tablespace, host.side,
                                 [&run](const QString& why) { run.fail(why); });
            platform::pumpEvents();
            modLOG::LOG_FUNC("Copy DATAFILE: " + path);
            // An empty place means the path cannot be mapped into the set. The file is then
            // counted as failed, not copied.
            const QString place = backupset::filePath(run.folder(), path);
            if (place.isEmpty())
                run.fail("Not a datafile path: " + path);
            else
                run.copy(platform::peer_path(host.ip, path), place);
            platform::pumpEvents();
            mode.end();
            modLOG::LOG_FUNC("end backup : " + path);
        });
        if (!stepDone) run.fail("Datafile " + path + " not backed up");
    }
}

// The folder steps stop the job at the first failure, each having noted its own failure already.
// The same file-list query runs twice under two tags. A missing list is noted, but makeFolders and
// writeManifest still run on the empty column.
void backUp(BackupRun& run) {
    if (!run.computeFolder() || !run.emptyFolder() || !run.makeFolder()) return;
    const DatabaseHost host = databaseHost();
    refreshControlFiles();

    const backupsql::Outcome folders =
        backupsql::run(backupsql::kFileListQuery, host.side, QStringLiteral("hot_backup"));
    if (!folders.rows) run.fail("No file list: " + folders.why());
    run.makeFolders(backupsql::column(folders.rows, QStringLiteral("COL1")));

    const backupsql::Outcome manifest =
        backupsql::run(backupsql::kFileListQuery, host.side, QStringLiteral("hot_backup2"));
    if (!manifest.rows) run.fail("No file list for the manifest: " + manifest.why());
    run.writeManifest({}, backupsql::column(manifest.rows, QStringLiteral("COL1")));

    // After the datafiles come the parameter file, the backup control files and the standby
    // control files. The current log is archived last of all.
    copyDatafiles(run, host);
    run.copyParameterFile(host.ip);
    run.placeBackupControlFiles(host.side, host.ip, QStringLiteral("hot_backup6"));
    run.placeStandbyControlFiles(host.side, host.ip, QStringLiteral("hot_backup7"));
    const backupsql::Outcome archived =
        backupsql::run(QStringLiteral("alter system archive log current;"), host.side,
                       QStringLiteral("hot_backup8"));
    if (!archived.done()) run.fail("archive log current: " + archived.why());
}

}  // namespace

// The button turns green before the busy check, and the timers stop only once the marker is taken.
void make_BACKUP() {
    trapStep(kName, [] {
        frm_MAIN_State& main = mainState();
        main.cmd_HOT_BACKUP.setBackColor(UiButton::kGreen);
        if (modTOOLS::check_active(kJob)) return;
        BackupRun::setTimers(false);
        BackupRun run(kName, QStringLiteral("make_BACKUP"));
        // An exception escaping backUp is caught here and tallied as "Backup stopped", so the
        // report still states the failure.
        if (!trapStep(kName, [&] { backUp(run); })) run.fail(QStringLiteral("Backup stopped"));
        // The timers are switched back on only when ROLE is MIRROR.
        if (g::Config.ROLE == QLatin1String("MIRROR")) BackupRun::setTimers(true);
        run.report();
        main.cmd_HOT_BACKUP.setBackColor(UiButton::kWhite);
        // The marker is released only after the report.
        modTOOLS::uncheck_active(kJob);
    });
}

}  // namespace modBACKUP
