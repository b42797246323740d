#pragma once

namespace platform {

// Ends the program at once with `code`: the programs it started and still waits for (sqlplus,
// a copy, a mount) are ended first (SIGTERM, then SIGKILL after a short grace) and reaped, so a
// job that was waiting for one never resumes against a closed program and nothing is left
// running on its behalf. Programs started to live on their own are not its children and stay.
// No destructor and no further event runs.
[[noreturn]] void endProgram(int code);

}  // namespace platform
