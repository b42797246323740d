#include <sqlite3.h>

#include <QFile>

#include "platform/Clock.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modACC.h"
#include "startup_config/modFileCopy.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"

namespace modACC {
namespace {

const QString kName = QStringLiteral("modACC.DBCompact()");

// Copies the live database page by page into `target` under SQLite's own locking: a
// consistent picture of the file as it was, while the live file keeps its place.
void backupTo(const QString& live, const QString& target) {
    SqliteDb source;
    source.open(live);
    sqlite3* copy = nullptr;
    if (sqlite3_open_v2(target.toUtf8().constData(), &copy,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const QString text = QString::fromUtf8(copy ? sqlite3_errmsg(copy) : "out of memory");
        sqlite3_close(copy);
        throw DxError(dxerr::kPermissionDenied, text);
    }
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source.handle(), "main");
    int rc = SQLITE_ERROR;
    if (backup) {
        rc = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
    }
    const QString text = QString::fromUtf8(sqlite3_errmsg(copy));
    sqlite3_close(copy);
    if (rc != SQLITE_DONE) {
        QFile::remove(target);
        throw DxError(rc, text);
    }
}

// Rebuilds the live file in place. Another program's connection to the same file (the role
// tool) keeps working throughout, and its writes are ordered by the file lock, so none is lost;
// and the file never leaves its place, so a failure cannot leave the host without it.
void compactInPlace(const QString& live) {
    SqliteDb db;
    db.open(live);
    db.exec(QStringLiteral("vacuum"));
}

}  // namespace

bool DBCompact(QString& path, const QString& password) {
    if (modTOOLS::check_active(QStringLiteral("CfgCompact"))) return false;
    bool compacted = false;
    trapStep(kName, [&] {
        modLOG::LOG_FUNC(QStringLiteral("CfgCompact Started"));
        ACC_Disconnect();
        platform::clock().sleep(5000);
        path = activeDatabasePath();
        const QString bak = path + ".bak";
        const QString tmp = path + ".tmp";

        modLOG::LOG_FUNC(QStringLiteral("delete old backup"));
        modFileCopy::TryKill(bak);
        // A compacted copy left by an interrupted run is only ever our own intermediate file.
        if (QFile::exists(tmp)) QFile::remove(tmp);

        const bool saved = trapStep(kName, [&] { backupTo(path, bak); });
        platform::clock().sleep(2000);
        if (saved) {
            if (password.isEmpty()) modLOG::LOG_FUNC(QStringLiteral("Compact config..."));
            compacted = trapStep(kName, [&] { compactInPlace(path); });
            platform::clock().sleep(3000);
        }
    });
    ACC_Connect();
    modLOG::LOG_FUNC(QStringLiteral("ReConnect DB..."));
    modLOG::LOG_FUNC(QStringLiteral("CfgCompact done"));
    modTOOLS::uncheck_active(QStringLiteral("CfgCompact"));
    return compacted;
}

}  // namespace modACC
