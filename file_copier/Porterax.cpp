#include "file_copier/Porterax.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/OpenFiles.h"
#include "platform/SignalCleanup.h"

namespace porterax {
namespace {

// The data moves in chunks of this size, and each chunk's write-back to the disk starts as soon
// as it is in the copy: the disk works while the copy goes on, and the flush before the rename
// finds little left to do.
constexpr size_t kChunk = size_t{8} << 20;
// Buffer of the read/write fallback: large enough that 64 MiB archives take few system calls.
constexpr size_t kBufferSize = size_t{1} << 20;
// Room left for ".<name>.porterax-XXXXXX" within the file-name limit of common filesystems.
constexpr size_t kMaxTempBaseName = 200;
// The end of every temporary name: this marker and the characters mkostemp fills in.
constexpr std::string_view kTempMarker = ".porterax-";
constexpr std::string_view kTempRandom = "XXXXXX";
// A temporary file untouched for longer belongs to a copy that was killed.
constexpr std::time_t kStaleSeconds = 24 * 60 * 60;

void (*stepHook)(Step) = nullptr;

void pauseAt(Step step) {
    if (stepHook) stepHook(step);
}

std::string describe(const std::string& step, const std::string& path) {
    return step + " '" + path + "': " + platform::lastErrorText();
}

std::string folderOf(const std::string& destination) {
    const size_t slash = destination.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : destination.substr(0, slash);
}

bool sameTime(const std::timespec& a, const std::timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

SourceState stateOf(const platform::FileState& attributes) {
    return {attributes.size, attributes.modified};
}

// The temporary copy beside the destination. It is removed when it goes out of scope unless
// it was renamed over the destination.
class TempFile {
  public:
    TempFile() = default;
    ~TempFile() {
        if (path_.empty()) return;
        platform::removeFile(path_);
        platform::disarmSignalCleanup();
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool create(const std::string& destination, std::string& error) {
        std::string name = templateFor(destination, error);
        if (name.empty()) return false;
        // The new file is 0600 whatever the umask, so no one reads it before it is complete.
        platform::OpenFile file = platform::OpenFile::createUnique(name);
        if (!file.isOpen()) {
            error = describe("cannot create a temporary file in the folder of", destination);
            return false;
        }
        path_ = name;
        file_ = std::move(file);
        platform::armSignalCleanup(path_);
        holdLock();
        return true;
    }

    platform::OpenFile& file() { return file_; }
    const std::string& path() const { return path_; }
    bool close() { return file_.close(); }

    // Puts the file in the destination's place; from here on it is the destination.
    bool renameOver(const std::string& destination, std::string& error) {
        if (!platform::renameFile(path_, destination)) {
            error = describe("cannot replace", destination);
            return false;
        }
        path_.clear();
        platform::disarmSignalCleanup();
        return true;
    }

  private:
    // ".<name>.porterax-XXXXXX" in the destination's folder: a hidden name on the same
    // filesystem, so the final rename is atomic.
    static std::string templateFor(const std::string& destination, std::string& error) {
        const size_t slash = destination.rfind('/');
        const std::string prefix =
            slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
        const std::string base = destination.substr(prefix.size());
        if (base.empty() || base == "." || base == "..") {
            error = "the destination '" + destination + "' names no file";
            return {};
        }
        return prefix + "." + base.substr(0, kMaxTempBaseName) + std::string(kTempMarker) +
               std::string(kTempRandom);
    }

    // Tells the stale-file sweep of other copies that this file is in use, for as long as it
    // exists under its temporary name: the copy gives it the source's (possibly old)
    // modification time before the rename, so its age alone would not protect it then. The
    // lock sits on a second descriptor, so that closing the first (and seeing its error) does
    // not end it; it ends with this object, after the rename or the removal. Where the
    // filesystem has no locks the age rule alone applies.
    void holdLock() {
        lock_ = file_.duplicate();
        if (lock_.isOpen()) lock_.tryLock();
    }

    std::string path_;
    platform::OpenFile file_;
    platform::OpenFile lock_;
};

// Counts the bytes of the copy and sets off the write-back chunk by chunk. It does not wait for
// an earlier chunk's write-back before going on (that ties the copy to the disk's pace chunk by
// chunk and made 512 MiB copies a third slower), nor drop written chunks from the page cache:
// the mirror's recovery reads the archive soon after it arrives.
class WriteBack {
  public:
    WriteBack(platform::OpenFile& out, std::int64_t& copied) : out_(out), copied_(copied) {}

    void add(std::int64_t bytes) {
        copied_ += bytes;
        if (copied_ - chunkStart_ < static_cast<std::int64_t>(kChunk)) return;
        // Only a head start: the flush before the rename still makes the copy durable.
        out_.startWriteBack(chunkStart_, copied_);
        chunkStart_ = copied_;
        pauseAt(Step::Copying);
    }

  private:
    platform::OpenFile& out_;
    std::int64_t& copied_;
    std::int64_t chunkStart_ = 0;
};

bool copyByBuffer(platform::OpenFile& in, platform::OpenFile& out, WriteBack& progress,
                  const std::string& source, std::string& error) {
    std::vector<char> buffer(kBufferSize);
    for (;;) {
        const std::int64_t got = in.read(buffer.data(), buffer.size());
        if (got == 0) return true;
        if (got < 0) {
            error = describe("cannot read", source);
            return false;
        }
        for (std::int64_t done = 0; done < got;) {
            const std::int64_t put =
                out.write(buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                error = describe("cannot write the copy of", source);
                return false;
            }
            done += put;
        }
        progress.add(got);
    }
}

// Lets the kernel move the data (or share extents) without a round trip through user space;
// where it cannot between these two files, falls back to a plain buffered copy from the same
// positions. `copied` counts the bytes written to the copy.
bool copyData(platform::OpenFile& in, platform::OpenFile& out, std::int64_t& copied,
              const std::string& source, std::string& error) {
    WriteBack progress(out, copied);
    for (;;) {
        const std::int64_t moved = in.copyTo(out, kChunk);
        if (moved > 0) {
            progress.add(moved);
            continue;
        }
        if (moved == 0) return true;
        if (moved == platform::OpenFile::kNoKernelCopy)
            return copyByBuffer(in, out, progress, source, error);
        error = describe("cannot copy", source);
        return false;
    }
}

// Reads the source's attributes again once the data is copied and refuses a copy of a source
// that changed meanwhile: such a copy may hold a part of the file, or parts of two versions.
bool sourceStoodStill(const platform::OpenFile& in, const platform::FileState& before,
                      std::int64_t copied, platform::FileState& after, const std::string& source,
                      std::string& error) {
    if (!in.state(after)) {
        error = describe("cannot read the attributes of", source);
        return false;
    }
    const std::string change = sourceChange(stateOf(before), stateOf(after), copied);
    if (change.empty()) return true;
    error = "'" + source + "' changed during the copy: " + change;
    return false;
}

// Gives the copy the source's owner and group, as cp -p run as root does: the database's files
// must stay readable by the instance's owner, whoever runs the copier. A copier that may not
// give files away (it does not run as root) keeps the source's group where it is one of its own,
// and tells in `note` what it could not keep. True when both were kept.
bool copyOwner(platform::OpenFile& out, const platform::FileState& attributes,
               const std::string& source, std::string& note) {
    if (out.giveOwner(attributes.uid, attributes.gid)) return true;
    const std::string why = platform::lastErrorText();
    const bool groupGiven = out.giveGroup(attributes.gid);
    platform::FileState copy;
    const bool seen = out.state(copy);
    std::string missing;
    if (!seen || copy.uid != attributes.uid) missing = "owner " + std::to_string(attributes.uid);
    if (!groupGiven && (!seen || copy.gid != attributes.gid))
        missing += (missing.empty() ? "group " : " and group ") + std::to_string(attributes.gid);
    if (missing.empty()) return true;
    note = "the copy of '" + source + "' lacks its source's " + missing + " (" + why + ")";
    return false;
}

// Gives the copy the source's owner, group, permission bits and times. The set-user-ID and
// set-group-ID bits are kept only with the owner and group, as cp -p keeps them.
bool copyAttributes(platform::OpenFile& out, const platform::FileState& attributes,
                    const std::string& source, std::string& error, std::string& note) {
    const bool ownerKept = copyOwner(out, attributes, source, note);
    const unsigned mode = attributes.mode & (ownerKept ? 07777u : 01777u);
    if (!out.setMode(mode)) {
        error = describe("cannot set the permissions of the copy of", source);
        return false;
    }
    if (!out.setTimes(attributes.accessed, attributes.modified)) {
        error = describe("cannot set the modification time of the copy of", source);
        return false;
    }
    return true;
}

// Makes the rename itself durable. Some network filesystems refuse fsync on a folder; the copy
// is complete and in place by then, so that is not a failure of the copy.
void syncFolderOf(const std::string& destination) { platform::syncFolder(folderOf(destination)); }

// ".<name>.porterax-" and six letters or digits, as TempFile names its files.
bool isTemporaryName(std::string_view name) {
    const size_t tail = kTempMarker.size() + kTempRandom.size();
    if (name.size() < 2 + tail || name.front() != '.') return false;
    if (name.substr(name.size() - tail, kTempMarker.size()) != kTempMarker) return false;
    const std::string_view random = name.substr(name.size() - kTempRandom.size());
    return std::all_of(random.begin(), random.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

bool olderThanADay(const std::timespec& modified, const std::timespec& now) {
    const std::time_t limit = now.tv_sec - kStaleSeconds;
    return modified.tv_sec < limit || (modified.tv_sec == limit && modified.tv_nsec < now.tv_nsec);
}

bool sameFile(const platform::FileState& a, const platform::FileState& b) {
    return a.device == b.device && a.inode == b.inode;
}

// Removes one entry of the folder when it is a stale temporary file no copy holds. Each check
// is made on what the name points at when the check runs, so a name that changes hands
// meanwhile is left alone.
void removeIfStale(const platform::OpenFolder& folder, const std::string& name,
                   const std::timespec& now) {
    platform::FileState seen;
    if (!folder.entryState(name, seen) || !seen.regular || !olderThanADay(seen.modified, now))
        return;
    // Opened for writing because some network filesystems lock only files open for writing;
    // not followed through a link, not waiting on anything.
    platform::OpenFile file = folder.openEntry(name);
    platform::FileState opened;
    if (!file.isOpen() || !file.state(opened) || !sameFile(seen, opened) ||
        !olderThanADay(opened.modified, now))
        return;
    if (!file.tryLock()) return;
    platform::FileState still;
    if (!folder.entryState(name, still) || !sameFile(opened, still)) return;
    folder.removeEntry(name);
}

// The system's clock, against which the filesystem dates files.
std::timespec currentTime() {
    std::timespec now{};
    std::timespec_get(&now, TIME_UTC);
    return now;
}

}  // namespace

std::string sourceChange(const SourceState& before, const SourceState& after, std::int64_t copied) {
    if (after.size != before.size)
        return "its size went from " + std::to_string(before.size) + " to " +
               std::to_string(after.size) + " bytes";
    if (!sameTime(after.modified, before.modified)) return "it was modified";
    if (copied != before.size)
        return std::to_string(copied) + " bytes were copied of " + std::to_string(before.size);
    return {};
}

void sweepStaleTemporaries(const std::string& folder, const std::timespec& now) {
    platform::OpenFolder listing(folder);
    if (!listing.isOpen()) return;
    // The names first, then the removals, so the listing never runs over a changing folder.
    std::vector<std::string> candidates;
    while (const char* name = listing.nextName())
        if (isTemporaryName(name)) candidates.emplace_back(name);
    for (const std::string& name : candidates) removeIfStale(listing, name, now);
}

std::optional<CopyRequest> parseCommandLine(int argc, const char* const* argv) {
    const bool sweepFolder = argc < 2 || std::strcmp(argv[1], kNoSweepOption) != 0;
    const int firstWord = sweepFolder ? 1 : 2;
    std::string text;
    for (int i = firstWord; i < argc; ++i) {
        if (i > firstWord) text += ' ';
        text += argv[i];
    }
    const size_t first = text.find(';');
    if (first == std::string::npos) return std::nullopt;
    const size_t second = text.find(';', first + 1);
    CopyRequest request{text.substr(0, first),
                        text.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                           : second - first - 1)};
    if (request.source.empty() || request.destination.empty()) return std::nullopt;
    request.sweepFolder = sweepFolder;
    return request;
}

bool copyFile(const CopyRequest& request, std::string& error, std::string* note) {
    const std::string& source = request.source;
    const std::string& destination = request.destination;
    // Non-blocking, so that a FIFO named as the source cannot hang the caller's wait; it has
    // no effect on a regular file.
    platform::OpenFile in = platform::OpenFile::forReading(source);
    if (!in.isOpen()) {
        error = describe("cannot open", source);
        return false;
    }
    platform::FileState before;
    if (!in.state(before)) {
        error = describe("cannot read the attributes of", source);
        return false;
    }
    if (!before.regular) {
        error = "'" + source + "' is not a regular file";
        return false;
    }

    if (request.sweepFolder) sweepStaleTemporaries(folderOf(destination), currentTime());
    TempFile temp;
    if (!temp.create(destination, error)) return false;
    pauseAt(Step::Created);
    std::int64_t copied = 0;
    if (!copyData(in, temp.file(), copied, source, error)) return false;
    platform::FileState after;
    if (!sourceStoodStill(in, before, copied, after, source, error)) return false;
    std::string kept;
    if (!copyAttributes(temp.file(), after, source, error, kept)) return false;
    if (note) *note = kept;
    // The data must be on disk before the name points at it, or a crash could leave a complete
    // looking destination with missing blocks.
    if (!temp.file().sync()) {
        error = describe("cannot flush", temp.path());
        return false;
    }
    if (!temp.close()) {
        error = describe("cannot close", temp.path());
        return false;
    }
    pauseAt(Step::Flushed);
    if (!temp.renameOver(destination, error)) return false;
    pauseAt(Step::Renamed);
    syncFolderOf(destination);
    return true;
}

void setStepHook(void (*hook)(Step)) { stepHook = hook; }

void installSignalCleanup() { platform::installSignalCleanup(); }

}  // namespace porterax
