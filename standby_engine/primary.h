#pragma once

#include <QString>

// The primary side of the standby engine: what the mirror host reads of the primary database
// and drives on it, and what the primary host does for itself.
namespace primary {

// Writes the primary's Oracle version into the function log (mirror host only).
void primary_version();
// Reads the primary's open mode into lbl_primary_open_mode (both hosts).
QString primary_open_mode();
// Reads the primary's last archived sequence and runs the mirroring cycle (mirror host only).
QString primary_last_arc();

// Deletes the primary's archives older than PRIMARY_CLEAN_ARC_MINUTES days.
void primary_clean_arc();

// Forces a log switch on the primary behind the alert-log gate (modORAERROR), waits for the
// archive and runs the mirroring cycle.
void primary_switch_log();

}  // namespace primary
