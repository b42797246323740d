#pragma once

#include <optional>
#include <string>

namespace porterax {

// What one run copies: the first two pieces of the command line.
struct CopyRequest {
    std::string source;
    std::string destination;
};

// The command-line words joined by one blank form one text "source;destination[;...]", split
// at every ";". Nothing is trimmed and no quotes are removed, so paths may hold blanks (a
// caller that split the text at blanks is put back together). No ";" or an empty path: no
// request.
std::optional<CopyRequest> parseCommandLine(int argc, const char* const* argv);

// Copies `source` over `destination` so that the destination is either the old file or the
// whole new one, never a part: the data goes to a temporary file in the destination's folder,
// which gets the source's modification time and permission bits, is flushed to disk and then
// renamed over the destination. On failure the temporary file is removed, the destination is
// untouched and `error` says which step failed.
bool copyFile(const std::string& source, const std::string& destination, std::string& error);

// Removes a temporary file left by a copy that a signal ends part-way.
void installSignalCleanup();

}  // namespace porterax
