#pragma once

#include <QString>

// Copies of the primary's control files kept on the mirror host, for the activation.
namespace modBACKUP_RESTORE {

// Copies each of the primary's control files (primary::control_files) to the same path on the
// mirror host with "_cpy" appended (mirror host only, busy marker "copy_control").
void copy_controlfiles();
// The same copies without the busy marker, for a job that holds the marker itself (the
// structure change follow-up inside the recovery).
void copyControlFilesNow();

}  // namespace modBACKUP_RESTORE
