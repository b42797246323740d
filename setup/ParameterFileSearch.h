#pragma once

#include <QString>
#include <QStringList>

// The search for Oracle parameter files below a folder: every file whose full path, upper
// case, holds "INIT.ORA" or "INIT" + SID + ".ORA" (a folder name holding either makes every file
// inside it match). Depth first, a folder's files before its sub-folders, each in name order.
namespace ParameterFileSearch {

// Bounds of one search: a home on "/" must not walk the whole machine for ever.
struct Limits {
    int maxDepth = 32;
    int maxEntries = 200000;
};

// Searches `hostFolder` as this host sees it through `viewFolder` (the same folder, reached
// through the peer root in tests). Returns the matches as host paths. Symbolic links to folders
// are not followed and other file systems (/proc, /sys, mounts) are not entered, so the walk
// always ends; unreadable folders give nothing.
QStringList search(const QString& hostFolder, const QString& viewFolder, const QString& sid,
                   const Limits& limits = Limits());

// Whether a full path names a parameter file of the SID by the rule above.
bool matches(const QString& fullPath, const QString& sid);

}  // namespace ParameterFileSearch
