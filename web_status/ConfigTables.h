#pragma once

#include <QString>

// The status page's tables of the configuration database: the schedule, the services and
// folders, the settings. Every field value is HTML-escaped; a failed query reads as no rows.
namespace configtables {

// "select * from SCHEDULE order by TASK": a heading row and one row per task, or "No task
// configured" when there is none.
QString scheduleTable();

// "select * from SERVICES order by NO" rows under their heading, a separator row, the folder
// heading row and "select * from FILE_SYNC order by FOLDERNAME" rows.
QString serviceTable();

// "select * from CONFIG where VAR not like '%PASS' order by VAR": one row per setting; no key
// ending in PASS (in any case) ever reaches the page.
QString parameterRows();

inline const QString kNoTask = QStringLiteral("No task configured");
inline const QString kSettingsQuery =
    QStringLiteral("select * from CONFIG where VAR not like '%PASS' order by VAR");

}  // namespace configtables
