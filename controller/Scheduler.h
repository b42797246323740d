#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

// The schedule's date rules. Dates are wall-clock times as the SCHEDULE table stores them
// ("YYYY-MM-DD HH:MM:SS"), counted without time zone: a daily task at 02:00 stays at 02:00
// across a daylight-saving change, and no stored date ever carries a zone or another form.
namespace schedule {

// A stored date as a zone-less wall-clock time; none for anything not in the stored form.
std::optional<QDateTime> wallClock(const QString& stored);
// A local time as a zone-less wall-clock time.
QDateTime wallClock(const QDateTime& local);
// The stored form of a wall-clock time.
QString stored(const QDateTime& wallClock);

// STARTDATE moved on by `count` units of `unit` (minute(s) ... year(s)); months and years keep
// the day number, falling back to the month's last day. None for an unknown unit.
std::optional<QDateTime> advanced(const QDateTime& start, qint64 count, const QString& unit);

// Hour boundaries between a start and now: both cut to the full hour.
qint64 hoursLate(const QDateTime& start, const QDateTime& now);

// A due row more than this many hour boundaries late is moved on by a day without running.
inline constexpr qint64 kLateHours = 2;

}  // namespace schedule
