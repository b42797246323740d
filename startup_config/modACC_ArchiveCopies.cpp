// What this host's own copies put into its archive folders. Before 10g an archive's name does not
// tell its incarnation, and Oracle keeps that in the binary part of the file: the program knows a
// file of its archive folders to be its copy of an archive of the primary's current incarnation
// only from what it did itself. Each copy is kept as one row of the table ARCHIVE_COPIES, made
// when first needed (a configuration database from before has none of the rows). Each read and
// write goes to the file at the database's path, which the next start reads: the program's
// connection is made anew when that file was replaced under it.
//
// A copy the file at the path cannot take (no file there, no database, no CONFIG table, not
// writable) is held in memory, read with the stored ones, and written with the next record, read
// or minute's retry that finds a configuration database there again: a copy made meanwhile is
// still known for the clean-up, and known again after a restart. Each failure is logged at most
// once a minute for each kind.

#include "startup_config/ErrorLine.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"

namespace modACC {
namespace {

const QString kTable = QStringLiteral("ARCHIVE_COPIES");

// The copies recorded but not stored yet, by name.
std::map<QString, ArchiveCopy>& held() {
    static std::map<QString, ArchiveCopy> copies;
    return copies;
}

// Whether copies waited to be stored since the last time all were.
bool& waitedBefore() {
    static bool waited = false;
    return waited;
}

bool hasTable(const SqliteDb& db, const QString& table) {
    SqliteStatement row(
        db, QStringLiteral("select 1 from sqlite_master where type = 'table' and name = ?"));
    row.bind({table});
    return row.step();
}

// The program's connection on the configuration database at the path (made anew when the file
// there was replaced). DxError when there is none, or when the file holds no CONFIG table (a file
// emptied in place): copies recorded there would be lost with it.
SqliteDb& configurationDatabase() {
    reconnectWhenReplaced();
    SqliteDb& db = *CfgConnection;
    if (!db.isOpen()) db.fail();
    if (!hasTable(db, QStringLiteral("CONFIG")))
        throw DxError(dxerr::kNotReadable,
                      QStringLiteral("no CONFIG table: it is no configuration database"));
    return db;
}

void logFailure(const QString& procedure, const DxError& error, const QString& what,
                const QString& after = QString()) {
    logRepeatedError(procedure, error.number(),
                     what + " " + activeDatabasePath() + ": " + printable(error.text()) + after,
                     QString::number(error.number()));
}

// Writes the copies held, all or none. Paths compare as the file system does, with their case.
void writeHeld() {
    SqliteDb& db = configurationDatabase();
    SqliteTransaction transaction(db);
    db.exec(
        QStringLiteral("create table if not exists ARCHIVE_COPIES (NAME TEXT PRIMARY KEY, "
                       "RESETLOGS_CHANGE INTEGER, SEQUENCE REAL, BYTES INTEGER, MODIFIED INTEGER, "
                       "SOURCE TEXT)"));
    for (const auto& [name, copy] : held())
        db.exec(
            QStringLiteral("insert or replace into ARCHIVE_COPIES (NAME, RESETLOGS_CHANGE, "
                           "SEQUENCE, BYTES, MODIFIED, SOURCE) values (?, ?, ?, ?, ?, ?)"),
            {name, copy.resetlogsChange, copy.sequence, copy.bytes, copy.modifiedMs, copy.source});
    transaction.commit();
}

}  // namespace

bool storeHeldArchiveCopies() {
    if (held().empty()) return true;
    try {
        writeHeld();
    } catch (const DxError& error) {
        waitedBefore() = true;
        logFailure(QStringLiteral("modACC.storeArchiveCopy()"), error,
                   QString::number(held().size()) +
                       " record(s) of this host's archive copies not stored in",
                   QStringLiteral(". They are held in memory and stored once a configuration "
                                  "database at the path takes them"));
        return false;
    }
    if (waitedBefore())
        modLOG::LOG_FUNC(QString::number(held().size()) +
                         " record(s) of this host's archive copies held in memory stored in " +
                         activeDatabasePath());
    waitedBefore() = false;
    held().clear();
    return true;
}

void forgetHeldArchiveCopies() {
    held().clear();
    waitedBefore() = false;
}

std::map<QString, ArchiveCopy> archiveCopies() {
    storeHeldArchiveCopies();
    std::map<QString, ArchiveCopy> copies;
    try {
        const SqliteDb& db = configurationDatabase();
        if (hasTable(db, kTable)) {
            SqliteStatement rows(db, QStringLiteral("select NAME, RESETLOGS_CHANGE, SEQUENCE, "
                                                    "BYTES, MODIFIED, SOURCE from ARCHIVE_COPIES"));
            while (rows.step())
                copies[rows.value(0).toString()] =
                    ArchiveCopy{rows.value(1).toLongLong(), rows.value(2).toDouble(),
                                rows.value(3).toLongLong(), rows.value(4).toLongLong(),
                                rows.value(5).toString()};
        }
    } catch (const DxError& error) {
        copies.clear();
        logFailure(QStringLiteral("modACC.archiveCopies()"), error,
                   QStringLiteral("The records of this host's archive copies cannot be read from"));
    }
    for (const auto& [name, copy] : held()) copies[name] = copy;
    return copies;
}

bool storeArchiveCopy(const QString& name, const ArchiveCopy& copy) {
    held()[name] = copy;
    return storeHeldArchiveCopies();
}

void forgetArchiveCopies(const QStringList& names) {
    if (names.isEmpty()) return;
    for (const QString& name : names) held().erase(name);
    try {
        SqliteDb& db = configurationDatabase();
        if (!hasTable(db, kTable)) return;
        SqliteTransaction transaction(db);
        for (const QString& name : names)
            db.exec(QStringLiteral("delete from ARCHIVE_COPIES where NAME = ?"), {name});
        transaction.commit();
    } catch (const DxError& error) {
        // A record left behind names a file that is gone or changed, which each clean-up
        // looks at again.
        logFailure(QStringLiteral("modACC.forgetArchiveCopies()"), error,
                   QStringLiteral("The records of copies gone are not forgotten in"),
                   QStringLiteral(". The next clean-up forgets them"));
    }
}

}  // namespace modACC
