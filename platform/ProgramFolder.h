#pragma once

#include <QString>

namespace platform {

// The folder the program runs from (its executable's folder), without a trailing "/".
// Tests point it at a temporary copy of the staged program folder.
QString programFolder();
void setProgramFolder(const QString& folder);

// A sub-folder of the program folder, with a trailing "/": subFolder("CONFIG") is
// "<program folder>/CONFIG/".
QString subFolder(const QString& name);

// Makes the program's own folders (CONFIG, LOG, WORK, FILES, IP-SWITCH, web) that are
// missing, mode 0700, so a damaged installation still starts and reports. CONFIG, LOG and WORK
// become 0700 and the files in CONFIG 0600 even when they were already there.
void ensureProgramFolders();

}  // namespace platform
