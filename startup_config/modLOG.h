#pragma once

#include <QDateTime>
#include <QString>

// The application logs: function log (also shown on screen), detail log, SQL trace and error
// log, daily files in the program's LOG folder, and the clean-up of old log files on both hosts.
// The writers never fail towards their callers: whatever goes wrong, the line is lost quietly
// (an error line from here could loop back into the writer).
namespace modLOG {

void LOG_FUNC(const QString& message);
void LOG_DETAIL(const QString& message);
void LOG_SQL_TRACE(const QString& message);
void LOG_ERROR(const QString& message);
void LOG_CLEAN();

// The date text that starts every log file name: the local short date with every character
// that cannot stand in a file name replaced by "-".
QString dateText(const QDateTime& moment);
// The time stamp of a log line: short date, a blank, the time.
QString timeStamp(const QDateTime& moment);

// Full paths of today's log files.
QString functionLogPath();
QString detailLogPath();
QString sqlTraceLogPath();
QString errorLogPath();

}  // namespace modLOG
