#pragma once

#include <string>

// The clean-up of a short-lived plain program that a signal ends part-way: the file it was
// writing under a temporary name is removed before the signal ends it. Plain C++ without Qt, so
// the file copier can use it. (Programs with a main loop watch their stop signals with
// StopSignals instead.)
namespace platform {

// Installs the handlers of SIGTERM, SIGINT and SIGHUP: each removes the armed file, if any, and
// then lets the signal end the process as usual.
void installSignalCleanup();

// The file the handlers remove from now on. A path too long for the handlers' fixed buffer is
// not armed (the handlers may use no memory of their own).
void armSignalCleanup(const std::string& path);
// The handlers remove no file any more.
void disarmSignalCleanup();

// Stops this process, as SIGSTOP does, until it is continued or killed (tests that end a
// process at a given point).
void stopThisProcess();

}  // namespace platform
