/*
 * Fills the HDD and TS tables of the configuration database from live measurements. HDDSpace takes
 * one host's disk list from diskSource, and TSSpace runs tablespaceQuery on the primary through
 * DB_FUNC::DoSelect. Both then upsert each disk or tablespace: a lookup decides between an insert
 * and an update. Each measurement and each row runs in its own trapStep under the frm_CONFIG
 * procedure names, so one failing disk or tablespace leaves the rest to be refreshed.
 */
#include "operator_windows/SpaceAlert.h"

#include <memory>

#include "controller/EngineActions.h"
#include "operator_windows/DiskSource.h"
#include "platform/OperatorPrompt.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorTables.h"
#include "startup_config/TextNumber.h"
#include "startup_config/modACC.h"
#include "statement_services/DB_FUNC.h"

namespace ot = OperatorTables;

namespace SpaceAlert {
namespace {

const QString kHddName = QStringLiteral("frm_CONFIG.HDDSpace()");
const QString kTsName = QStringLiteral("frm_CONFIG.TSSpace()");

// A byte count from a result field as whole megabytes; "null" (nothing free) is 0.
qint64 megabytesOf(const QString& field) {
    // Case and surrounding blanks are ignored, so " NULL " also counts as 0.
    if (field.trimmed().compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) return 0;
    const double bytes = textnumber::toNumber(field);
    // A negative figure is raised as error 6 with its text, so that tablespace is logged and
    // skipped instead of being cast to a huge unsigned count.
    if (bytes < 0) throw DxError(6, "Overflow: " + field);
    return ot::wholeMegabytes(static_cast<quint64>(bytes));
}

void refreshDisk(const QString& which, const Disk& disk) {
    // Both figures are converted before the lookup, so the insert and the update write the same
    // values.
    const qint64 size = ot::wholeMegabytes(disk.sizeBytes);
    const qint64 free = ot::wholeMegabytes(disk.freeBytes);
    g::SqlText = ot::kHddLookup;
    const auto row = modACC::ACC_RS_FILL(g::SqlText, {which, disk.name});
    // The lookup is keyed by host and disk name. Any match, even more than one, takes the update
    // path, whose parameters put the figures before the keys.
    if (row->recordCount() == 0)
        modACC::ACC_Do(ot::kHddInsert, {which, disk.name, size, free});
    else
        modACC::ACC_Do(ot::kHddRefresh, {size, free, which, disk.name});
}

void refreshTablespace(const ResultTable& rows) {
    // Fields 1 to 3 carry the query's name, total-bytes and free-bytes columns.
    const QString name = rows.field(1);
    const qint64 size = megabytesOf(rows.field(2));
    const qint64 free = megabytesOf(rows.field(3));
    // The key is the tablespace name alone, so a name met twice in the union is inserted once and
    // then updated by the later row.
    const auto row = modACC::ACC_RS_FILL(ot::kTsLookup, {name});
    if (row->recordCount() == 0)
        modACC::ACC_Do(ot::kTsInsert, {name, size, free});
    else
        modACC::ACC_Do(ot::kTsRefresh, {size, free, name});
}

}  // namespace

QString tablespaceQuery() {
    // The sums go out as text with all their digits: as numbers, 10 GB and more would show
    // in the ten places of SQL*Plus's default number width as 1.0737E+10.
    return QStringLiteral(
        "Select distinct Z.TABLESPACE_NAME as COL1, "
        "to_char(SUM(Z.BYTES)) as COL_n1, "
        "(select to_char(sum(BYTES)) from SYS.DBA_FREE_SPACE where TABLESPACE_NAME = "
        "Z.TABLESPACE_NAME)  as COL_n2 "
        "From "
        "SYS.DBA_DATA_FILES Z "
        "group by Z.TABLESPACE_NAME "
        "UNION ALL "
        "SELECT tablespace_name, to_char(SUM(bytes_used) + SUM(bytes_free)), "
        "to_char(SUM(bytes_free)) "
        "FROM   SYS.V_$temp_space_header "
        "GROUP  BY tablespace_name");
}

void HDDSpace(const QString& which) {
    std::optional<std::vector<Disk>> disks;
    trapStep(kHddName, [&] {
        // Remote disks are measured at g::Config.REMOTE_IP; any other `which` measures this host.
        disks = which == ot::kMachineRemote ? diskSource().remoteDisks(g::Config.REMOTE_IP)
                                            : diskSource().localDisks();
    });
    // A host with no disk list, or an empty one, writes nothing, so its rows keep their figures.
    if (!disks || disks->empty()) return;
    for (const Disk& disk : *disks) trapStep(kHddName, [&] { refreshDisk(which, disk); });
}

void TSSpace() {
    trapStep(kTsName, [] {
        // When the "show" call returns false, the question is skipped. "clear" is sent only after
        // the operator agrees.
        if (!engineActions().primary_purge_recyclebin(QStringLiteral("show"))) return;
        if (platform::operatorPrompt().ask(QStringLiteral("To much objects in recyclebin! Clear?"),
                                           QStringLiteral("Duplanexis"), false))
            engineActions().primary_purge_recyclebin(QStringLiteral("clear"));
    });
    std::shared_ptr<ResultTable> rows;
    trapStep(kTsName, [&] {
        g::SqlText = tablespaceQuery();
        // This host is the primary when ROLE is PRIMARY, otherwise the partner is, so the query
        // goes to the primary's side either way.
        const QString side = g::Config.ROLE == QLatin1String("PRIMARY") ? QStringLiteral("LOCAL")
                                                                        : QStringLiteral("REMOTE");
        std::shared_ptr<ResultTable> table;
        rows = DB_FUNC::DoSelect(g::SqlText, side, QStringLiteral("SYS"), table,
                                 QStringLiteral("tspace1"));
    });
    // Without a result table nothing is written and TS keeps its rows.
    if (!rows) return;
    // The loop walks the result's cursor. Each row's refresh is trapped on its own, so a bad
    // figure skips only that tablespace.
    for (rows->moveFirst(); !rows->eof(); rows->moveNext())
        trapStep(kTsName, [&] { refreshTablespace(*rows); });
}

}  // namespace SpaceAlert
