// The backup taken from the mirror opened read only.

#include "maintenance/BackupRun.h"
#include "maintenance/BackupStatement.h"
#include "maintenance/modBACKUP.h"
#include "platform/EventPump.h"
#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/BackupSet.h"
#include "standby_engine/mirror.h"
#include "standby_engine/primary.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"
#include "statement_services/OpenMode.h"

namespace modBACKUP {
namespace {

// kTrace prefixes every detail line and, through traceCopies, the lines around each copy.
const QString kName = QStringLiteral("modBACKUP.mirror_BACKUP()");
const QString kJob = QStringLiteral("mbackup");
const QString kRemote = QStringLiteral("REMOTE");
const QString kTrace = QStringLiteral("mirror_BACKUP - ");

void detail(const QString& text) { modLOG::LOG_DETAIL(kTrace + text); }

// Detail lines around one section of the job.
template <class Step>
void section(const QString& name, Step&& step, const QString& exitWord = QStringLiteral("exit")) {
    detail("enter '" + name + "'");
    step();
    detail(exitWord + " '" + name + "'");
}

// The mirror's open mode as the database reports it now (not as the label last showed it).
QString freshOpenMode() {
    // The question goes to the LOCAL side, the mirror itself. Without a result the mode is the
    // empty text.
    const backupsql::Outcome mode =
        backupsql::run(QStringLiteral("select OPEN_MODE as COL1, 'DUMMY' as COL2 from v$database;"),
                       QStringLiteral("LOCAL"), QStringLiteral("mbackup_open_mode"));
    return mode.rows ? mode.rows->field(QStringLiteral("COL1")) : QString();
}

// Steps 4 to 7: the set emptied and made, its sub-folders and its manifest. False when there is
// no set to fill.
bool prepareSet(BackupRun& run) {
    // Folder computation, emptying and making each end the preparation on failure. The file-list
    // sections only note their failures and still return true, so a missing list does not prevent
    // the copy.
    if (!run.computeFolder()) return false;
    detail("backup_folder: " + run.folder());
    bool ready = false;
    section(QStringLiteral("delete backup_folder"), [&] { ready = run.emptyFolder(); });
    if (!ready) return false;
    section(
        QStringLiteral("create backup_folder"), [&] { ready = run.makeFolder(); },
        QStringLiteral("enxit"));
    if (!ready) return false;
    section(QStringLiteral("create folders"), [&] {
        const backupsql::Outcome files =
            backupsql::run(backupsql::kFileListQuery, kRemote, QStringLiteral("mirror_create"));
        if (!files.rows) run.fail("No file list: " + files.why());
        run.makeFolders(backupsql::column(files.rows, QStringLiteral("COL1")), kTrace);
    });
    section(QStringLiteral("write restore.txt"), [&] {
        // The recovery time comes from lbl_TIME's caption and is followed by a line of 30 hyphens.
        const QStringList header = {
            "MIRROR BACKUP recovered until: " + mainState().lbl_TIME.caption(), QString(30, '-')};
        const backupsql::Outcome files =
            backupsql::run(backupsql::kFileListQuery, kRemote, QStringLiteral("mirror_create2"));
        if (!files.rows) run.fail("No file list for the manifest: " + files.why());
        run.writeManifest(header, backupsql::column(files.rows, QStringLiteral("COL1")));
    });
    return true;
}

// Steps 10 to 14, with the mirror open read only: its datafiles and parameter file, the
// primary's control files.
void copySet(BackupRun& run) {
    // The datafile list is asked of the primary (REMOTE), but each path is read on this host
    // through LOCAL_IP's peer path. No backup mode is set, since the mirror is open read only.
    section(QStringLiteral("begin backup datafiles"), [&] {
        const backupsql::Outcome list =
            backupsql::run(backupsql::kDatafileQuery, kRemote, QStringLiteral("mirror_backup1"));
        if (!list.rows) run.fail("No datafile list: " + list.why());
        const QStringList paths = backupsql::column(list.rows, QStringLiteral("COL2"));
        for (const QString& path : paths) {
            modLOG::LOG_FUNC("Copy DATAFILE: " + path);
            const QString place = backupset::filePath(run.folder(), path);
            if (place.isEmpty())
                run.fail("Not a datafile path: " + path);
            else
                run.copy(platform::peer_path(g::Config.LOCAL_IP, path), place);
            platform::pumpEvents();
        }
    });
    // The parameter file comes from this host, while the control files are made by the primary and
    // fetched from REMOTE_IP.
    section(QStringLiteral("INIT.ORA"), [&] { run.copyParameterFile(g::Config.LOCAL_IP); });
    section(QStringLiteral("create backup controlfile"), [&] {
        run.placeBackupControlFiles(kRemote, g::Config.REMOTE_IP, QStringLiteral("backup_control"));
    });
    section(QStringLiteral("create standby controlfile"), [&] {
        run.placeStandbyControlFiles(kRemote, g::Config.REMOTE_IP,
                                     QStringLiteral("backup_stby_control"));
    });
    // The log switch and archive happen on the primary, after the control files.
    const backupsql::Outcome archived =
        backupsql::run(QStringLiteral("alter system archive log current;"), kRemote,
                       QStringLiteral("mirror_backup2"));
    if (!archived.done()) run.fail("archive log current: " + archived.why());
}

// A PRIMARY host leaves before taking the marker and before stopping any timer.
void backUp() {
    detail(QStringLiteral("enter"));
    if (g::Config.ROLE == QLatin1String("PRIMARY")) {
        detail(QStringLiteral("exit cause PRIMARY"));
        return;
    }
    if (modTOOLS::check_active(kJob)) return;
    BackupRun::setTimers(false);
    BackupRun run(kName, QStringLiteral("mirror_BACKUP"));
    run.traceCopies(kTrace);
    // The primary's control-file list, read afresh under this job's claim.
    trapStep(kName, [] { primary::fillParameterLists(); });
    // The throw turns a false prepareSet into a false trapStep, so `prepared` is false both when
    // preparation returns false and when it throws.
    const bool prepared = trapStep(kName, [&] {
        if (!prepareSet(run)) throw DxError(dxerr::kPathNotFound, "No backup set");
    });
    // The marker is released after preparation whatever its outcome, and before the switch to read
    // only.
    modTOOLS::uncheck_active(kJob);

    if (prepared) {
        section(QStringLiteral("mirror_to_read_only()"), [] { mirror::mirror_to_read_only(); });
        // The copy needs the marker for its whole length, and a mirror that really is open read
        // only: a standby under recovery or a refused open would give datafiles of no use.
        const QString holder = mainState().lbl_PROCESS.caption();
        // If someone else holds the marker, this branch copies nothing and leaves their marker
        // alone.
        if (modTOOLS::check_active(kJob)) {
            run.fail("The busy marker is held by " + holder + ": nothing copied");
        } else {
            const QString mode = freshOpenMode();
            if (mode == openmode::kReadOnly)
                trapStep(kName, [&] { copySet(run); });
            else
                run.fail("The mirror is not open read only (" + mode + "): nothing copied");
            // The marker is released only in the branch that claimed it.
            modTOOLS::uncheck_active(kJob);
        }
    } else {
        run.fail(QStringLiteral("No backup set: nothing copied"));
    }
    // The report and the button reset come before the mirror goes back to standby. The switch back
    // runs only when `prepared` is true, which is exactly when the read-only switch was attempted.
    if (g::Config.ROLE == QLatin1String("MIRROR")) BackupRun::setTimers(true);
    run.report();
    mainState().cmd_HOT_BACKUP.setBackColor(UiButton::kWhite);
    if (prepared)
        section(QStringLiteral("mirror_back_to_standby()"),
                [] { mirror::mirror_back_to_standby(); });
    detail(QStringLiteral("exit"));
}

}  // namespace

// The whole job runs inside one trapped step, so an exception from it is caught here.
void mirror_BACKUP() { trapStep(kName, backUp); }

}  // namespace modBACKUP
