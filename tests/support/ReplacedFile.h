#pragma once

#include <functional>
#include <vector>

#include <QString>

// The ways a file the program keeps open (its configuration database) is replaced or spoilt
// behind its back, as an operator or a restore does it.
struct FileReplacement {
    // The way's name, usable as a test's parameter name.
    const char* name;
    // Replaces or spoils the file at `path`; returns how to make it good again, or nothing when
    // the file now at the path is good.
    std::function<std::function<void()>(const QString& path)> replace;
};

// Every way: a copy renamed over it, deleted and written anew (both good at once), moved away
// until moved back, deleted until a copy is put there, garbage over its first pages until they
// are written back, a file that is no database renamed over it and emptied in place (each until
// a good copy is renamed over it).
const std::vector<FileReplacement>& fileReplacements();
