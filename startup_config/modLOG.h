#pragma once

#include <QDateTime>
#include <QString>

// The application logs: function log (also shown on screen), detail log, SQL trace and error
// log, daily files in the program's LOG folder, and the clean-up of old log files on both hosts.
// The writers never fail towards their callers: whatever goes wrong, the line is lost (an error
// line from here could loop back into the writer). That lines are being lost is told once, on
// standard error and in the main window's state (lbl_LOG_FAILED, which the status page shows),
// and no longer shown once a line gets through again.
namespace modLOG {

// A function-log entry. Lines that come in floods from outside (the partner's status reports,
// the pages served) name their `kind`: of each kind only the first line of a minute is written,
// the others are counted into one summary line once the minute is over (see LogRepeats). An
// entry without a kind is always written.
void LOG_FUNC(const QString& message, const QString& kind = QString());
void LOG_DETAIL(const QString& message);
void LOG_SQL_TRACE(const QString& message);
// An error-log line; one that comes in floods from outside names its `kind`, as for LOG_FUNC,
// and its repeats within a minute go into the error log's own summary line. False when the line
// was held back as such a repeat.
bool LOG_ERROR(const QString& message, const QString& kind = QString());
void LOG_CLEAN();

// Forgets the repeats being counted and the lines being lost, as at the start of the program
// (tests start each case so).
void resetState();
// Counts the calls of resetState: a state kept elsewhere that was begun under another count
// belongs to an earlier start.
quint64 stateGeneration();

// The date text that starts every log file name: the ISO date (2026-12-14), the same on every
// locale, so the names hold no blank or slash and sort by date.
QString dateText(const QDateTime& moment);
// The time stamp of a log line: short date, a blank, the time.
QString timeStamp(const QDateTime& moment);

// Full paths of today's log files.
QString functionLogPath();
QString detailLogPath();
QString sqlTraceLogPath();
QString errorLogPath();

}  // namespace modLOG
