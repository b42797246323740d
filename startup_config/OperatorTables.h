#pragma once

#include <optional>
#include <span>

#include <QDateTime>
#include <QString>
#include <QStringList>

// The operator tables of the configuration database (SCHEDULE, SERVICES, FILE_SYNC, HDD, TS):
// their fixed values and the statements every reader and writer uses, so that the editors, the
// scheduler, the settings loader, the space checks and the status page agree on one format.
// Values from fields, the network or Oracle are bound to the "?" of a statement.
namespace OperatorTables {

// ---------------------------------------------------------------------------------------------
// SCHEDULE

// One task the schedule editor offers: its place in the list (from 1), the list text, the
// keyword stored in TASK and the description the editor shows.
struct ScheduleTask {
    int position;
    const char* listText;
    const char* keyword;
    const char* description;
};

// The 14 tasks in the editor's order.
std::span<const ScheduleTask> scheduleTasks();
// The task at a list position (1 to 14); none for any other position.
const ScheduleTask* taskAtPosition(int position);
// The task a stored keyword names, compared exactly; none for an unknown keyword, whose row the
// scheduler skips.
const ScheduleTask* taskOfKeyword(const QString& keyword);

// The six interval units, in the editor's order, exactly as INTERVAL_VAL holds them.
const QStringList& intervalUnits();
bool isIntervalUnit(const QString& unit);

// How STARTDATE and LASTDATE are stored: "YYYY-MM-DD HH:MM:SS".
QString storedDate(const QDateTime& moment);
// A stored date; none for the empty text, null or anything not in the stored form.
std::optional<QDateTime> dateFromStored(const QString& text);

inline const QString kScheduleAll = QStringLiteral("select * from SCHEDULE");
inline const QString kScheduleByTask = QStringLiteral("select * from SCHEDULE order by TASK");
inline const QString kScheduleById = QStringLiteral("select * from SCHEDULE order by ID");
// Binds TASK, STARTDATE, INTERVAL_CNT, INTERVAL_VAL; the database numbers the row (ID).
inline const QString kScheduleInsert = QStringLiteral(
    "insert into SCHEDULE (TASK, STARTDATE, INTERVAL_CNT, INTERVAL_VAL) values (?, ?, ?, ?)");
// Binds TASK, STARTDATE, INTERVAL_CNT, INTERVAL_VAL, ID.
inline const QString kScheduleUpdate = QStringLiteral(
    "update SCHEDULE set TASK = ?, STARTDATE = ?, INTERVAL_CNT = ?, INTERVAL_VAL = ? "
    "where ID = ?");
// The scheduler's advance of one row: binds STARTDATE, LASTDATE, ID.
inline const QString kScheduleAdvance =
    QStringLiteral("update SCHEDULE set STARTDATE = ?, LASTDATE = ? where ID = ?");
// Binds ID.
inline const QString kScheduleDelete = QStringLiteral("delete from SCHEDULE where ID = ?");

// ---------------------------------------------------------------------------------------------
// SERVICES

// What a row's TYPE says: a system service, a program, or something no reader acts on.
enum class ServiceType { Service, Program, Other };
ServiceType serviceTypeOf(const QString& type);
inline const QString kServiceTypeService = QStringLiteral("S");
inline const QString kServiceTypeProgram = QStringLiteral("P");
// The editor proposes positions in steps of this.
inline constexpr int kServicePositionStep = 10;

// Rows in ascending position, for the start and the stop of the list.
inline const QString kServicesForRole =
    QStringLiteral("select NO, TYPE, CMD_START from SERVICES order by NO");
inline const QString kServicesAll = QStringLiteral("select * from SERVICES order by NO");
// The highest position so far (POS is null for an empty list).
inline const QString kServicesMaxPosition =
    QStringLiteral("select Max(SERVICES.[NO]) as POS from SERVICES");
// By position, without a column list: binds NO, TYPE, CMD_START.
inline const QString kServicesInsert = QStringLiteral("insert into SERVICES values (?, ?, ?)");

// ---------------------------------------------------------------------------------------------
// FILE_SYNC (folder paths: compared with regard to case, as the file system does)

inline const QString kFileSyncFolders = QStringLiteral("select FOLDERNAME from FILE_SYNC");
inline const QString kFileSyncAll = QStringLiteral("select * from FILE_SYNC order by FOLDERNAME");
// Binds FOLDERNAME.
inline const QString kFileSyncInsert = QStringLiteral("insert into FILE_SYNC values (?)");

// ---------------------------------------------------------------------------------------------
// HDD and TS: alert thresholds beside the last measured figures, whole megabytes

// MACHINE1: a disk of the host that owns the configuration database, or of its partner.
inline const QString kMachineLocal = QStringLiteral("LOCAL");
inline const QString kMachineRemote = QStringLiteral("REMOTE");

// Bytes as the tables count them: whole megabytes, the fraction dropped.
inline qint64 wholeMegabytes(quint64 bytes) { return static_cast<qint64>(bytes / 1024 / 1024); }

// A disk row is identified by MACHINE1 and HDD1 (the mount point, compared with regard to
// case: "/u01" and "/U01" are two disks).
inline const QString kHddAll = QStringLiteral("select * from HDD order by MACHINE1, HDD1");
// Binds MACHINE1, HDD1.
inline const QString kHddLookup =
    QStringLiteral("select * from HDD where MACHINE1 = ? and HDD1 = ?");
// A new row starts with the alert threshold 0: binds MACHINE1, HDD1, SIZE1, FREE1.
inline const QString kHddInsert = QStringLiteral("insert into HDD values (?, ?, ?, ?, 0)");
// The refresh never touches ALERT1: binds SIZE1, FREE1, MACHINE1, HDD1.
inline const QString kHddRefresh =
    QStringLiteral("update HDD set SIZE1 = ?, FREE1 = ? where MACHINE1 = ? and HDD1 = ?");

inline const QString kTsAll = QStringLiteral("select * from TS order by TS_NAME");
// Binds TS_NAME.
inline const QString kTsLookup = QStringLiteral("select * from TS where TS_NAME = ?");
// The space check's look-up of a threshold: binds TS_NAME.
inline const QString kTsAlert = QStringLiteral("select ALERT1 from TS where TS_NAME = ?");
// Binds TS_NAME, SIZE1, FREE1.
inline const QString kTsInsert = QStringLiteral("insert into TS values (?, ?, ?, 0)");
// Binds SIZE1, FREE1, TS_NAME.
inline const QString kTsRefresh =
    QStringLiteral("update TS set SIZE1 = ?, FREE1 = ? where TS_NAME = ?");

// Whether a measured free space raises the alert of a row: free at or below the threshold
// (a threshold of 0 alerts only when nothing is free).
inline bool belowAlert(qint64 freeMb, qint64 alertMb) { return freeMb <= alertMb; }

}  // namespace OperatorTables
