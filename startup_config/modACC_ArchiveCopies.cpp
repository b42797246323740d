// What this host's own copies put into its archive folders. Before 10g an archive's name does not
// tell its incarnation, and Oracle keeps that in the binary part of the file: the program knows a
// file of its archive folders to be its copy of an archive of the primary's current incarnation
// only from what it did itself. Each copy is kept as one row of the table ARCHIVE_COPIES, made
// when first needed (a configuration database from before has none of the rows). Each read and
// write goes to the file at the database's path, which the next start reads: the program's
// connection is made anew when that file was replaced under it.

#include "startup_config/ErrorLine.h"
#include "startup_config/modACC.h"

namespace modACC {
namespace {

const QString kTable = QStringLiteral("ARCHIVE_COPIES");

bool tableExists() {
    QString failure;
    const std::shared_ptr<AccRecordset> rows = ACC_RS_FILL(
        QStringLiteral("select name from sqlite_master where type = 'table' and name = ?"),
        {kTable}, &failure);
    return failure.isEmpty() && rows->recordCount() > 0;
}

// Paths compare as the file system does, with their case.
bool makeTable() {
    if (tableExists()) return true;
    QString failure;
    ACC_Do(
        QStringLiteral("create table if not exists ARCHIVE_COPIES (NAME TEXT PRIMARY KEY, "
                       "RESETLOGS_CHANGE INTEGER, SEQUENCE REAL, BYTES INTEGER, MODIFIED INTEGER, "
                       "SOURCE TEXT)"),
        {}, &failure);
    return failure.isEmpty();
}

}  // namespace

std::map<QString, ArchiveCopy> archiveCopies() {
    std::map<QString, ArchiveCopy> copies;
    reconnectWhenReplaced();
    if (!tableExists()) return copies;
    const std::shared_ptr<AccRecordset> rows = ACC_RS_FILL(QStringLiteral(
        "select NAME, RESETLOGS_CHANGE, SEQUENCE, BYTES, MODIFIED, SOURCE from ARCHIVE_COPIES"));
    for (int row = 0; row < rows->recordCount(); ++row) {
        rows->moveTo(row);
        copies[rows->text(QStringLiteral("NAME"))] =
            ArchiveCopy{rows->field(QStringLiteral("RESETLOGS_CHANGE")).toLongLong(),
                        rows->field(QStringLiteral("SEQUENCE")).toDouble(),
                        rows->field(QStringLiteral("BYTES")).toLongLong(),
                        rows->field(QStringLiteral("MODIFIED")).toLongLong(),
                        rows->text(QStringLiteral("SOURCE"))};
    }
    return copies;
}

bool storeArchiveCopy(const QString& name, const ArchiveCopy& copy) {
    reconnectWhenReplaced();
    if (!makeTable()) return false;
    QString failure;
    ACC_Do(
        QStringLiteral("insert or replace into ARCHIVE_COPIES (NAME, RESETLOGS_CHANGE, SEQUENCE, "
                       "BYTES, MODIFIED, SOURCE) values (?, ?, ?, ?, ?, ?)"),
        {name, copy.resetlogsChange, copy.sequence, copy.bytes, copy.modifiedMs, copy.source},
        &failure);
    return failure.isEmpty();
}

void forgetArchiveCopies(const QStringList& names) {
    if (names.isEmpty()) return;
    reconnectWhenReplaced();
    if (!tableExists()) return;
    for (const QString& name : names)
        ACC_Do(QStringLiteral("delete from ARCHIVE_COPIES where NAME = ?"), {name});
}

}  // namespace modACC
