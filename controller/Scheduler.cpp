#include "controller/Scheduler.h"

#include <functional>
#include <map>

#include "controller/EngineActions.h"
#include "controller/MainController.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorTables.h"
#include "startup_config/PortListening.h"
#include "startup_config/TextNumber.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"

namespace schedule {
namespace {
const QString kDateForm = QStringLiteral("yyyy-MM-dd");
const QString kTimeForm = QStringLiteral("HH:mm:ss");
}  // namespace

std::optional<QDateTime> wallClock(const QString& text) {
    if (text.size() != 19 || text[10] != QLatin1Char(' ')) return std::nullopt;
    const QDate date = QDate::fromString(text.left(10), kDateForm);
    const QTime time = QTime::fromString(text.mid(11), kTimeForm);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

QDateTime wallClock(const QDateTime& local) {
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

QString stored(const QDateTime& moment) {
    return moment.date().toString(kDateForm) + QLatin1Char(' ') + moment.time().toString(kTimeForm);
}

std::optional<QDateTime> advanced(const QDateTime& start, qint64 count, const QString& unit) {
    if (unit == QLatin1String("minute(s)")) return start.addSecs(count * 60);
    if (unit == QLatin1String("hour(s)")) return start.addSecs(count * 3600);
    if (unit == QLatin1String("day(s)")) return start.addDays(count);
    if (unit == QLatin1String("week(s)")) return start.addDays(count * 7);
    // QDate keeps the day number and falls back to the target month's last day.
    if (unit == QLatin1String("month(s)")) return start.addMonths(static_cast<int>(count));
    if (unit == QLatin1String("year(s)")) return start.addYears(static_cast<int>(count));
    return std::nullopt;
}

qint64 hoursLate(const QDateTime& start, const QDateTime& now) {
    const auto hour = [](const QDateTime& t) {
        return QDateTime(t.date(), QTime(t.time().hour(), 0), Qt::UTC);
    };
    return hour(start).secsTo(hour(now)) / 3600;
}

}  // namespace schedule

namespace {

const QString kTickName = QStringLiteral("frm_MAIN.T_SCHED_Timer()");

constexpr unsigned kGreen = 0xFF00;
constexpr unsigned kRed = 255;

// The job of every task keyword, compared exactly; "CfgCompact" only marks the compaction.
bool runTask(const QString& task, bool& compact) {
    EngineActions& e = engineActions();
    static const std::map<QString, std::function<void(EngineActions&)>> jobs = {
        {QStringLiteral("Backup"), [](EngineActions& a) { a.make_BACKUP(); }},
        {QStringLiteral("FileSync"), [](EngineActions& a) { a.FileSync(); }},
        {QStringLiteral("ZipAlert"), [](EngineActions& a) { a.zip_alert_log(); }},
        {QStringLiteral("ZipTrace"), [](EngineActions& a) { a.zip_trace_files(); }},
        {QStringLiteral("PriArc"), [](EngineActions& a) { a.primary_clean_arc(); }},
        {QStringLiteral("MirArc"), [](EngineActions& a) { a.mirror_clean_arc(); }},
        {QStringLiteral("ROon"), [](EngineActions& a) { a.mirror_to_read_only(); }},
        {QStringLiteral("ROoff"), [](EngineActions& a) { a.mirror_back_to_standby(); }},
        {QStringLiteral("DiskSpace"),
         [](EngineActions& a) {
             a.CheckSpace(QStringLiteral("PRIMARY"));
             a.CheckSpace(QStringLiteral("MIRROR"));
         }},
        {QStringLiteral("TableSpace"), [](EngineActions& a) { a.CheckTableSpace(); }},
        {QStringLiteral("MirrorBackup"), [](EngineActions& a) { a.mirror_BACKUP(); }},
        {QStringLiteral("PurgeRecyclebin"),
         [](EngineActions& a) { a.primary_purge_recyclebin(QStringLiteral("clear")); }},
        {QStringLiteral("CleanAppLogs"), [](EngineActions& a) { a.LOG_CLEAN(); }},
    };
    if (task == QLatin1String("CfgCompact")) {
        compact = true;
        return true;
    }
    const auto job = jobs.find(task);
    if (job == jobs.end()) return false;
    job->second(e);
    return true;
}

// One row of the schedule: due, late or not yet. The row's new dates are stored before its job
// runs, so a job that never returns (a crash, an end of the program) does not run again for
// the same start.
void scheduleRow(const AccRecordset& rows, int row, const QDateTime& now, bool& compact) {
    const QString id = rows.value(row, rows.columnIndex(QStringLiteral("ID"))).toString();
    const QString task = rows.value(row, rows.columnIndex(QStringLiteral("TASK"))).toString();
    const auto start = schedule::wallClock(
        rows.value(row, rows.columnIndex(QStringLiteral("STARTDATE"))).toString());
    if (!start || now < *start) return;
    if (schedule::hoursLate(*start, now) > schedule::kLateHours) {
        modACC::ACC_Do(QStringLiteral("update SCHEDULE set STARTDATE = ? where ID = ?"),
                       {schedule::stored(start->addDays(1)), id});
        return;
    }
    const QString& role = g::Config.ROLE;
    modLOG::LOG_FUNC("Scheduler Task: " + task +
                     (role == QLatin1String("MIRROR") ? QString() : QStringLiteral(" -SKIPPED-")));
    QDateTime next = *start;
    trapStep(kTickName, [&] {
        const QVariant count = rows.value(row, rows.columnIndex(QStringLiteral("INTERVAL_CNT")));
        const qint64 units = static_cast<qint64>(
            textnumber::toNumber(count.toString(), QStringLiteral("INTERVAL_CNT")));
        const QString unit =
            rows.value(row, rows.columnIndex(QStringLiteral("INTERVAL_VAL"))).toString();
        next = schedule::advanced(*start, units, unit).value_or(*start);
    });
    modACC::ACC_Do(OperatorTables::kScheduleAdvance,
                   {schedule::stored(next), schedule::stored(now), id});
    modTOOLS::uncheck_active(QString());
    if (role == QLatin1String("PRIMARY")) return;
    runTask(task, compact);
}

}  // namespace

void MainController::T_SCHED_Timer() {
    // A tick that comes while another handler waits would start the due tasks inside that job:
    // they run once the waits are over.
    minuteWork_.run();
}

void MainController::runMinuteWork() {
    // A primary without the cluster address (refused at its load, or lost since) asks again
    // once a minute, while its own database is READ WRITE.
    keepClusterAddress();
    if (modTOOLS::check_active(QStringLiteral("SCHED"))) return;
    modTOOLS::uncheck_active(QStringLiteral("SCHED"));
    if (!state_.lbl_PROCESS.caption().isEmpty()) return;
    trapStep(kTickName, [&] {
        g::SqlText = OperatorTables::kScheduleAll;
        const auto rows = modACC::ACC_RS_FILL(g::SqlText);
        if (rows->recordCount() == 0) return;
        bool compact = false;
        for (int row = 0; row < rows->recordCount(); ++row)
            trapStep(kTickName, [&] {
                scheduleRow(*rows, row, schedule::wallClock(platform::clock().now()), compact);
            });
        if (compact) engineActions().DBCompact();
    });
}

void MainController::T_ROLE_STORE_Timer() {
    trapStep(QStringLiteral("frm_MAIN.T_ROLE_STORE_Timer()"), [] { modACC::retryStoredRows(); });
}

void MainController::T_LISTEN_Timer() {
    trapStep(QStringLiteral("frm_MAIN.T_LISTEN_Timer()"), [] { PortListening::retryWaiting(); });
}

void MainController::Timer1_Timer() {
    if (platform::clock().now().time().second() == 0) state_.T_SCHED.setEnabled(true);
    state_.sh_SWITCH_LOG.setFillColor(state_.T_SWITCH_LOG_TIMER.enabled() ? kGreen : kRed);
    platform::pumpEvents();
}
