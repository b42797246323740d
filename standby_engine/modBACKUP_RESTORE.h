#pragma once

#include <QString>

#include "startup_config/modFileCopy.h"

// Copies of the primary's control files kept on the mirror host, for the activation.
namespace modBACKUP_RESTORE {

// Copies each of the primary's control files (primary::control_files) to the same path on the
// mirror host with "_cpy" appended (mirror host only, busy marker "copy_control").
void copy_controlfiles();
// The same copies without the busy marker, for a job that holds the marker itself (the
// structure change follow-up inside the recovery), each copy ended after `timeoutMs`.
void copyControlFilesNow(int timeoutMs = modFileCopy::kFileCopyTimeoutMs);
// True when the primary's control-file list is known and each file has its copy on this host.
bool controlFileCopiesComplete();
// Reads the list and makes the copies when the program's start skipped them (another job held
// the busy marker then), for a job that holds the marker itself (the archive copy): the
// activation needs them, and once the primary is gone they cannot be made. Nothing when they
// are complete.
void completeControlFileCopiesNow();

}  // namespace modBACKUP_RESTORE
