/*
 * Fills two tables of display cells, one for disks and one for tablespaces, and mails an alert
 * when a free figure is at or below the operator's threshold. Disk figures come from the disk
 * source for this host or the partner. Tablespace figures come from a SYS query on the REMOTE
 * side, taken only off the primary host and only when the recycle-bin check lets it through. Rows
 * and columns are used from 1 up: cell 1 holds the name, cells 2 to 5 the figures in MB and
 * percent, and cell 6 the threshold. Both the disk source and the mail sender can be swapped out.
 */
#include "maintenance/modCheckSpace.h"

#include <cmath>

#include "maintenance/DiskSpace.h"
#include "shared_state/Globals.h"
#include "standby_engine/EngineValues.h"
#include "standby_engine/primary.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorTables.h"
#include "startup_config/TextNumber.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "statement_services/modSMTP.h"

namespace modCheckSpace {

// Both arrays are one larger than their row counts because rows are addressed from 1. Row 0 is
// never written here.
std::array<InfoRow, kDiskRows + 1> hdd_info;
std::array<InfoRow, kTablespaceRows + 1> ts_info;

// The sums go out as text with all their digits: as numbers, 10 GB and more would show in
// the ten places of SQL*Plus's default number width as 1.0737E+10.
const QString kTablespaceQuery = QStringLiteral(
    "Select distinct Z.TABLESPACE_NAME as COL1, to_char(SUM(Z.BYTES)) as COL_n1, (select "
    "to_char(sum(BYTES)) from SYS.DBA_FREE_SPACE where TABLESPACE_NAME = Z.TABLESPACE_NAME)  as "
    "COL_n2 From SYS.DBA_DATA_FILES Z group by Z.TABLESPACE_NAME UNION ALL SELECT "
    "tablespace_name, to_char(SUM(bytes_used) + SUM(bytes_free)), to_char(SUM(bytes_free)) FROM   "
    "SYS.V_$temp_space_header GROUP  BY tablespace_name");

namespace {

const QString kDiskName = QStringLiteral("modCheckSpace.CheckSpace()");
const QString kTablespaceName = QStringLiteral("modCheckSpace.CheckTableSpace()");

constexpr double kMegabyte = 1024.0 * 1024.0;

// The sender starts as modSMTP::SendMail on first use.
MailSender& mailSender() {
    static MailSender sender = modSMTP::SendMail;
    return sender;
}

void sendAlert(const QString& subject, const QString& body) { mailSender()(subject, body); }

// Columns from 1 up to kColumns - 1 of rows 1 to `last` become empty text, and row 0 is left as it
// is.
void clearRows(auto& table, int last) {
    for (int row = 1; row <= last; ++row)
        for (int column = 1; column < kColumns; ++column) table[row][column] = QString();
}

// The ALERT1 of the first row a threshold look-up gives; none without a row.
std::optional<double> threshold(const QString& query, const QVariantList& keys) {
    const auto rows = modACC::ACC_RS_FILL(query, keys);
    if (rows->eof()) return std::nullopt;
    const QVariant alert = rows->field(QStringLiteral("ALERT1"));
    // A threshold cell never written counts as 0, like a new row's.
    return alert.isNull() ? 0.0 : textnumber::toNumber(alert.toString(), QStringLiteral("ALERT1"));
}

// For example, a 51200 MB disk with 4096 MB free gives floor(100 * 4096 / 51200) = 8 in cell 5.
// Against a threshold of 5000 that logs and mails, because an alert fires on equality too. A
// failed look-up is trapped, and the figures below are written anyway. Cell 5 holds free percent
// here but used percent for tablespaces.
void recordDisk(int row, const diskspace::DiskFigure& disk, const QString& machine) {
    const double freeMb = disk.freeBytes / kMegabyte;
    const double sizeMb = disk.sizeBytes / kMegabyte;
    const double freePercent = sizeMb > 0 ? std::floor(100 * freeMb / sizeMb) : 0;
    auto& cells = hdd_info[row];
    trapStep(kDiskName, [&] {
        const auto alert = threshold(OperatorTables::kHddLookup, {machine, disk.name});
        if (!alert) return;
        cells[6] = *alert;
        if (freeMb > *alert) return;
        const QString limit = textnumber::numberText(*alert);
        modLOG::LOG_FUNC("Free diskspace on " + disk.name + " <= " + limit + " MB !!!!!");
        sendAlert("Free diskspace on " + disk.name + " critical",
                  disk.name + " " + textnumber::numberText(freeMb) + " MB free");
    });
    cells[1] = disk.name;
    cells[2] = sizeMb;
    cells[3] = freeMb;
    cells[4] = sizeMb - freeMb;
    cells[5] = freePercent;
}

// Bytes as whole megabytes with two decimals, the rest cut off. An SQL null (a tablespace
// without a free extent) is nothing free: 0.
double truncatedMegabytes(const QString& bytes) {
    if (bytes.trimmed().compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) return 0;
    return std::trunc(textnumber::toNumber(bytes) / kMegabyte * 100) / 100;
}

// Fields are read by position: 1 is the name, 2 the total, 3 the free bytes. A total of 0 gives a
// used percent of 0. The percent is not rounded.
void recordTablespace(int row, const ResultTable& rows) {
    const QString name = rows.field(1);
    const double totalMb = truncatedMegabytes(rows.field(2));
    const double freeMb = truncatedMegabytes(rows.field(3));
    const double usedMb = totalMb - freeMb;
    const double usedPercent = totalMb > 0 ? usedMb / totalMb * 100 : 0;
    const QString freeText = textnumber::numberText(freeMb);
    modLOG::LOG_DETAIL("Checking tablespace : " + name + " " + freeText + " MB free");
    auto& cells = ts_info[row];
    trapStep(kTablespaceName, [&] {
        const auto alert = threshold(OperatorTables::kTsAlert, {name});
        if (!alert) return;
        cells[6] = *alert;
        if (freeMb > *alert) return;
        modLOG::LOG_FUNC("Tablespace " + name + " <= " + textnumber::numberText(*alert) +
                         " MB !!!!!!");
        sendAlert("Tablespace " + name + " critical size",
                  name + " available: " + freeText + " MB");
    });
    cells[1] = name;
    cells[2] = totalMb;
    cells[3] = freeMb;
    cells[4] = usedMb;
    cells[5] = usedPercent;
}

}  // namespace

// An empty function restores modSMTP::SendMail.
void setMailSender(MailSender sender) {
    mailSender() = sender ? std::move(sender) : MailSender(modSMTP::SendMail);
}

// Rows are cleared before the source is called, so unreachable disks leave an empty table. With
// more disks than kDiskRows, each extra disk is logged and skipped, and the loop keeps counting so
// every one is named.
void CheckSpace(const QString& which) {
    // Every disk row is cleared: a disk that is gone leaves no figures behind.
    clearRows(hdd_info, kDiskRows);
    trapStep(kDiskName, [&] {
        // "PRIMARY" means the partner host is measured under the remote machine name. Any other
        // value means this host under the local name.
        const bool partner = which == QLatin1String("PRIMARY");
        const QString ip = partner ? g::Config.REMOTE_IP : g::Config.LOCAL_IP;
        const QString machine =
            partner ? OperatorTables::kMachineRemote : OperatorTables::kMachineLocal;
        const auto disks = diskspace::diskSource()(ip);
        if (!disks) return;
        int row = 0;
        for (const diskspace::DiskFigure& disk : *disks) {
            if (++row > kDiskRows) {
                logError(kDiskName, dxerr::kInvalidArgument,
                         "Subscript out of range: disk " + disk.name);
                continue;
            }
            recordDisk(row, disk, machine);
        }
    });
}

// On the primary host, ts_info is left exactly as it was.
void CheckTableSpace() {
    if (engine::onPrimaryHost()) {
        modLOG::LOG_FUNC(QStringLiteral("Check tablespace only from MIRROR"));
        return;
    }
    trapStep(kTablespaceName, [&] {
        // When the recycle-bin check returns true, only row 1's name cell is overwritten with "-
        // SKIPPED -". The other cells keep their old values.
        if (primary::primary_purge_recyclebin(QStringLiteral("show"))) {
            ts_info[1][1] = QStringLiteral("- SKIPPED -");
            sendAlert(
                QStringLiteral("Clear recyclebin! Run PurgeRecyclebin! Can't check tablespace!"),
                QStringLiteral(" "));
            return;
        }
        const auto rows =
            engine::runAsSys(DB_FUNC::DoSelect, kTablespaceQuery, QStringLiteral("REMOTE"),
                             QStringLiteral("check_tspace"));
        // A query that gave no rows (timed out, refused) keeps the last figures; an answer
        // replaces them all, so a tablespace that is gone leaves no row behind.
        if (!rows) return;
        // Clearing waits until an answer has arrived.
        clearRows(ts_info, kTablespaceRows);
        int row = 0;
        for (rows->moveFirst(); !rows->eof(); rows->moveNext()) {
            if (++row > kTablespaceRows) {
                logError(kTablespaceName, dxerr::kInvalidArgument,
                         "Subscript out of range: tablespace " + rows->field(1));
                continue;
            }
            // Each row has its own trapped step, so a number that cannot be read affects only that
            // row.
            trapStep(kTablespaceName, [&] { recordTablespace(row, *rows); });
        }
    });
}

}  // namespace modCheckSpace
