#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace porterax {

// What one run copies: the first two pieces of the command line.
struct CopyRequest {
    std::string source;
    std::string destination;
    // Whether the copy first sweeps its folder (see copyFile). A caller that copies many files
    // into one folder sweeps it once itself and tells each copy not to.
    bool sweepFolder = true;
};

// The word that, as the first one on the command line, tells the copy not to sweep its folder.
inline constexpr const char* kNoSweepOption = "--no-sweep";

// The command-line words joined by one blank form one text "source;destination[;...]", split
// at every ";". Nothing is trimmed and no quotes are removed, so paths may hold blanks (a
// caller that split the text at blanks is put back together). A first word that is exactly
// kNoSweepOption is no part of the text but turns the sweep off. No ";" or an empty path: no
// request.
std::optional<CopyRequest> parseCommandLine(int argc, const char* const* argv);

// Copies the request's source over its destination so that the destination is either the old
// file or the whole new one, never a part: the data goes to a temporary file in the
// destination's folder, which gets the source's owner, group, permission bits and modification
// time (as cp -p run as root gives them), is flushed to disk and then renamed over the
// destination. On failure the temporary file is removed, the destination is untouched and
// `error` says which step failed. A source that changed while it was copied is a failure too
// (see sourceChange). Before the copy, unless the request says otherwise, temporary files that
// killed copies left in the destination's folder are removed (see sweepStaleTemporaries). A
// copier that may not give the copy the source's owner (it does not run as root) keeps what it
// may and says so in `note`; the copy is made all the same.
bool copyFile(const CopyRequest& request, std::string& error, std::string* note = nullptr);

// What the copier sees of its source before and after moving the data.
struct SourceState {
    std::int64_t size = 0;
    std::timespec modified{};
};

// Why a copy cannot stand for its source: the size or the modification time changed between
// the start and the end of the copy, or the bytes copied differ from the size at the start (a
// writer truncated and refilled it, or the size the filesystem gave was not the content). Empty
// when the source stood still.
std::string sourceChange(const SourceState& before, const SourceState& after, std::int64_t copied);

// Removes what copies into `folder` left behind when they were killed: regular files named as
// this copier names its temporary files (".<name>.porterax-XXXXXX"), last modified more than a
// day before `now`, and not locked by a copy still working on them. Anything else, and anything
// that cannot be checked, is left alone; a folder that cannot be read is no failure.
void sweepStaleTemporaries(const std::string& folder, const std::timespec& now);

// The points of a copy where a test can hold the copier, to end it there: the temporary file
// exists (empty), each chunk of data is in it, the complete copy is flushed and closed, the copy
// has its final name (the folder is not flushed yet).
enum class Step { Created, Copying, Flushed, Renamed };

// Calls `hook` at every step of every copy from now on; nullptr for none (the default).
void setStepHook(void (*hook)(Step));

// Removes a temporary file left by a copy that a signal ends part-way.
void installSignalCleanup();

}  // namespace porterax
