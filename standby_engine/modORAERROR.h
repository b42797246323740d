#pragma once

#include <QString>

// The alert-log gate in front of the forced log switch, and the archiving of the primary's alert
// log and trace files (mirror host).
namespace modORAERROR {

// Scans the primary's alert log for ORA- codes not on the tolerated list: "0" when clean, the
// code found, or the empty text when the busy marker was held.
QString check_alert_log();
// Zips the primary's alert log away.
void zip_alert_log();
// Zips the primary's trace files (returns at once).
void zip_trace_files();

}  // namespace modORAERROR
