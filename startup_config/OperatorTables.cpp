#include "startup_config/OperatorTables.h"

#include <array>

namespace OperatorTables {
namespace {

constexpr std::array<ScheduleTask, 14> kTasks = {{
    {1, "FileSync", "FileSync", "FileSynchronisation: PRIMARY to MIRROR"},
    {2, "Backup", "Backup", "HotBackup of PRIMARY"},
    {3, "zip alert", "ZipAlert", "zip alert-log-file on PRIMARY"},
    {4, "zip trace", "ZipTrace", "zip trace-files on PRIMARY"},
    {5, "primary arc", "PriArc", "clear old archives on PRIMARY"},
    {6, "mirror arc", "MirArc", "clear old archives on MIRROR"},
    {7, "readonly on", "ROon", "MIRROR read-only on"},
    {8, "readonly off", "ROoff", "MIRROR read-only off"},
    {9, "check space", "DiskSpace", "Check diskspace on MIRROR and PRIMARY"},
    {10, "TableSpace", "TableSpace", "Check tablespace on PRIMARY"},
    {11, "MirrorBackup", "MirrorBackup", "Do a backup of mirror"},
    {12, "CfgCompact", "CfgCompact", "Compact ConfigFile"},
    {13, "PurgeRecyclebin", "PurgeRecyclebin", "Clear Oracle Recyclebin"},
    {14, "CleanAppLogs", "CleanAppLogs", "Clear old application logs"},
}};

const QString kStoredDateForm = QStringLiteral("yyyy-MM-dd HH:mm:ss");

}  // namespace

std::span<const ScheduleTask> scheduleTasks() { return kTasks; }

const ScheduleTask* taskAtPosition(int position) {
    if (position < 1 || position > static_cast<int>(kTasks.size())) return nullptr;
    return &kTasks[static_cast<size_t>(position - 1)];
}

const ScheduleTask* taskOfKeyword(const QString& keyword) {
    for (const ScheduleTask& task : kTasks)
        if (keyword == QLatin1String(task.keyword)) return &task;
    return nullptr;
}

const QStringList& intervalUnits() {
    static const QStringList units = {QStringLiteral("minute(s)"), QStringLiteral("hour(s)"),
                                      QStringLiteral("day(s)"),    QStringLiteral("week(s)"),
                                      QStringLiteral("month(s)"),  QStringLiteral("year(s)")};
    return units;
}

bool isIntervalUnit(const QString& unit) { return intervalUnits().contains(unit); }

QString storedDate(const QDateTime& moment) { return moment.toString(kStoredDateForm); }

std::optional<QDateTime> dateFromStored(const QString& text) {
    const QDateTime moment = QDateTime::fromString(text, kStoredDateForm);
    if (!moment.isValid()) return std::nullopt;
    return moment;
}

ServiceType serviceTypeOf(const QString& type) {
    if (type == kServiceTypeService) return ServiceType::Service;
    if (type == kServiceTypeProgram) return ServiceType::Program;
    return ServiceType::Other;
}

}  // namespace OperatorTables
