// The structure change follow-up: datafiles the primary gained are copied to the stopped
// standby, which gets a fresh standby control file and is mounted again.

#include "platform/EventPump.h"
#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "standby_engine/DatabaseFiles.h"
#include "standby_engine/DestructiveGuards.h"
#include "standby_engine/EngineValues.h"
#include "standby_engine/archive_files.h"
#include "standby_engine/mirror.h"
#include "standby_engine/modBACKUP_RESTORE.h"
#include "standby_engine/primary.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modFileCopy.h"
#include "startup_config/modLOG.h"
#include "statement_services/DB_FUNC.h"
#include "statement_services/modSMTP.h"

namespace mirror {
namespace {

const QString kName = QStringLiteral("mirror.mirror_change_structure()");
const QString kRemote = QStringLiteral("REMOTE");
const QString kLocal = QStringLiteral("LOCAL");

QString onMirror(const QString& path) { return platform::peer_path(g::Config.LOCAL_IP, path); }
QString onPrimary(const QString& path) { return platform::peer_path(g::Config.REMOTE_IP, path); }

std::shared_ptr<ResultTable> runSql(const QString& statement, const QString& side,
                                    const QString& tag) {
    return engine::runAsSys(DB_FUNC::DoSelect, statement, side, tag);
}

// Step 4 for one datafile the mirror lacks: its folder, the copy inside backup mode, the mail.
void copyMissing(const QString& tablespaceName, const QString& path) {
    const QString tablespace = guards::tablespaceName(tablespaceName);
    modLOG::LOG_FUNC(onMirror(guards::folderOf(path)) + "/");
    dbfiles::makeFolder(guards::folderOf(path), kName);
    runSql("alter tablespace " + tablespace + " begin backup", kRemote,
           QStringLiteral("begin_backup"));
    platform::pumpEvents();
    modLOG::LOG_FUNC("Copy DATAFILE: " + path);
    trapStep(kName, [&] { modFileCopy::FileCopy(onPrimary(path), onMirror(path)); });
    platform::pumpEvents();
    runSql("alter tablespace " + tablespace + " end backup", kRemote, QStringLiteral("end_backup"));
    modSMTP::SendMail(QStringLiteral("structure changed"),
                      "Tablespace: " + tablespaceName + " Datafile: " + path);
}

// Steps 5 and 6: a fresh standby control file of the primary in place of every control file.
// The temporary file is deleted before the statement makes it, so an older one is never copied.
void replaceControlFiles(const guards::ActivationWatch& watch) {
    if (primary::control_file_count == 0) trapStep(kName, [] { primary::fillParameterLists(); });
    if (primary::control_file_count == 0) {
        logError(kName, dxerr::kFileNotFound, QStringLiteral("The primary names no control file"));
        g::LastError = QStringLiteral("mirror_change_structure : no control file list");
    }
    modLOG::LOG_FUNC(QStringLiteral("create standby controlfile"));
    const QString temporary = guards::temporaryStandbyControlFile();
    const QString fetched = onPrimary(temporary);
    archive_files::deleteFile(fetched);
    runSql(
        "alter database create standby controlfile as " + guards::sqlLiteral(temporary) + " REUSE",
        kRemote, QStringLiteral("create_control"));
    if (!archive_files::isOrdinaryFile(fetched).value_or(false)) {
        logError(kName, dxerr::kFileNotFound, "The standby control file was not made: " + fetched);
        return;
    }
    const std::vector<QString> files = primary::control_files;
    for (int i = 0; i < std::min<int>(primary::control_file_count, files.size()); ++i) {
        modLOG::LOG_FUNC("CTL: " + files[i]);
        if (watch.interrupted(QStringLiteral("mirror_change_structure"))) return;
        if (guards::sameFileOnBothHosts(files[i])) {
            logError(kName, dxerr::kInvalidArgument,
                     "Refused: " + files[i] + " is the primary's own file");
            continue;
        }
        modFileCopy::FileCopy(fetched, onMirror(files[i]));
    }
}

void follow() {
    if (engine::onPrimaryHost()) return;
    const guards::ActivationWatch watch;
    if (guards::refuseSameHost(kName)) return;
    const auto rows =
        runSql(QStringLiteral("select T.NAME COL1, F.NAME COL2, F.BYTES as COLn3 ") +
                   "from v$datafile F, v$tablespace T " + "where F.TS# = T.TS# order by T.NAME",
               kRemote, QStringLiteral("mirror_change_structure"));
    if (watch.interrupted(QStringLiteral("mirror_change_structure"))) return;
    runSql(QStringLiteral("shutdown immediate;"), kLocal, QStringLiteral("mirror_shutdown"));
    // Nothing of the mirror is copied over while its instance may still hold the files.
    if (!guards::proveLocalInstanceDown(kName)) {
        g::LastError = "mirror_change_structure : " + g::LastError;
        return;
    }
    if (rows) {
        for (rows->moveFirst(); !rows->eof(); rows->moveNext()) {
            const QString path = rows->field(QStringLiteral("COL2"));
            if (watch.interrupted(QStringLiteral("mirror_change_structure"))) return;
            trapStep(kName, [&] {
                if (!archive_files::isUsableArchiveName(path))
                    throw DxError(dxerr::kInvalidArgument, "Not a datafile path: " + path);
                if (archive_files::isOrdinaryFile(onMirror(path)).value_or(true)) return;
                copyMissing(rows->field(QStringLiteral("COL1")), path);
            });
        }
    }
    replaceControlFiles(watch);
    // The activation puts the "_cpy" copies in place: they must know the new datafiles too.
    modBACKUP_RESTORE::copyControlFilesNow();
    if (watch.interrupted(QStringLiteral("mirror_change_structure"))) return;
    engine::runAsSys(DB_FUNC::DoSelect2,
                     "startup nomount pfile=" + guards::sqlLiteral(onMirror(g::Config.INIT_ORA)) +
                         ";\nalter database mount standby database;",
                     kLocal, QStringLiteral("startup_mirror"));
}

}  // namespace

void mirror_change_structure() { trapStep(kName, follow); }

}  // namespace mirror
