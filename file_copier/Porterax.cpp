#include "file_copier/Porterax.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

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
constexpr time_t kStaleSeconds = 24 * 60 * 60;

void (*stepHook)(Step) = nullptr;

void pauseAt(Step step) {
    if (stepHook) stepHook(step);
}

std::string describe(const std::string& step, const std::string& path) {
    return step + " '" + path + "': " + std::strerror(errno);
}

std::string folderOf(const std::string& destination) {
    const size_t slash = destination.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : destination.substr(0, slash);
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

SourceState stateOf(const struct stat& attributes) {
    return {attributes.st_size, attributes.st_mtim};
}

// A file descriptor, closed when it goes out of scope.
class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now: on network filesystems a failed close can be the first sign of lost data.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

// The temporary file a signal handler must remove. A fixed buffer, because the handler may
// only use async-signal-safe calls.
char signalTempPath[4096];
volatile sig_atomic_t signalTempArmed = 0;

// Installed with SA_RESETHAND: after the clean-up the signal ends the process as usual.
void onTerminatingSignal(int signalNumber) {
    if (signalTempArmed) ::unlink(signalTempPath);
    ::raise(signalNumber);
}

// The temporary copy beside the destination. It is removed when it goes out of scope unless
// it was renamed over the destination.
class TempFile {
  public:
    TempFile() = default;
    ~TempFile() {
        if (path_.empty()) return;
        ::unlink(path_.c_str());
        signalTempArmed = 0;
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool create(const std::string& destination, std::string& error) {
        std::vector<char> name = templateFor(destination, error);
        if (name.empty()) return false;
        // The new file is 0600 whatever the umask, so no one reads it before it is complete.
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            error = describe("cannot create a temporary file in the folder of", destination);
            return false;
        }
        path_ = name.data();
        fd_.reset(fd);
        armSignalCleanup();
        holdLock();
        return true;
    }

    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }
    bool close() { return fd_.close(); }

    // Puts the file in the destination's place; from here on it is the destination.
    bool renameOver(const std::string& destination, std::string& error) {
        if (::rename(path_.c_str(), destination.c_str()) != 0) {
            error = describe("cannot replace", destination);
            return false;
        }
        path_.clear();
        signalTempArmed = 0;
        return true;
    }

  private:
    // ".<name>.porterax-XXXXXX" in the destination's folder: a hidden name on the same
    // filesystem, so the final rename is atomic.
    static std::vector<char> templateFor(const std::string& destination, std::string& error) {
        const size_t slash = destination.rfind('/');
        const std::string prefix =
            slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
        const std::string base = destination.substr(prefix.size());
        if (base.empty() || base == "." || base == "..") {
            error = "the destination '" + destination + "' names no file";
            return {};
        }
        const std::string text = prefix + "." + base.substr(0, kMaxTempBaseName) +
                                 std::string(kTempMarker) + std::string(kTempRandom);
        std::vector<char> name(text.begin(), text.end());
        name.push_back('\0');
        return name;
    }

    // Tells the stale-file sweep of other copies that this file is in use, for as long as it
    // exists under its temporary name: the copy gives it the source's (possibly old)
    // modification time before the rename, so its age alone would not protect it then. The
    // lock sits on a second descriptor, so that closing the first (and seeing its error) does
    // not end it; it ends with this object, after the rename or the removal. Where the
    // filesystem has no locks the age rule alone applies.
    void holdLock() {
        lock_.reset(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
        if (lock_.get() >= 0) ::flock(lock_.get(), LOCK_EX | LOCK_NB);
    }

    void armSignalCleanup() {
        if (path_.size() >= sizeof signalTempPath) return;
        std::memcpy(signalTempPath, path_.c_str(), path_.size() + 1);
        signalTempArmed = 1;
    }

    std::string path_;
    UniqueFd fd_;
    UniqueFd lock_;
};

// Starts writing the bytes [start, end) of the copy to the disk, without waiting for them. Only
// a head start: the flush before the rename still makes the copy durable, so where the
// filesystem cannot do this nothing is lost but time.
void startWriteBack(int out, off_t start, off_t end) {
    ::sync_file_range(out, start, end - start, SYNC_FILE_RANGE_WRITE);
}

// Counts the bytes of the copy and sets off the write-back chunk by chunk. It does not wait for
// an earlier chunk's write-back before going on (that ties the copy to the disk's pace chunk by
// chunk and made 512 MiB copies a third slower), nor drop written chunks from the page cache:
// the mirror's recovery reads the archive soon after it arrives.
class WriteBack {
  public:
    WriteBack(int out, off_t& copied) : out_(out), copied_(copied) {}

    void add(off_t bytes) {
        copied_ += bytes;
        if (copied_ - chunkStart_ < static_cast<off_t>(kChunk)) return;
        startWriteBack(out_, chunkStart_, copied_);
        chunkStart_ = copied_;
        pauseAt(Step::Copying);
    }

  private:
    int out_;
    off_t& copied_;
    off_t chunkStart_ = 0;
};

bool copyByBuffer(int in, int out, WriteBack& progress, const std::string& source,
                  std::string& error) {
    std::vector<char> buffer(kBufferSize);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            error = describe("cannot read", source);
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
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
bool copyData(int in, int out, off_t& copied, const std::string& source, std::string& error) {
    WriteBack progress(out, copied);
    for (;;) {
        const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
        if (moved > 0) {
            progress.add(moved);
            continue;
        }
        if (moved == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL ||
            errno == EBADF)
            return copyByBuffer(in, out, progress, source, error);
        error = describe("cannot copy", source);
        return false;
    }
}

// Reads the source's attributes again once the data is copied and refuses a copy of a source
// that changed meanwhile: such a copy may hold a part of the file, or parts of two versions.
bool sourceStoodStill(int in, const struct stat& before, off_t copied, struct stat& after,
                      const std::string& source, std::string& error) {
    if (::fstat(in, &after) != 0) {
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
bool copyOwner(int out, const struct stat& attributes, const std::string& source,
               std::string& note) {
    if (::fchown(out, attributes.st_uid, attributes.st_gid) == 0) return true;
    const std::string why = std::strerror(errno);
    const bool groupGiven = ::fchown(out, static_cast<uid_t>(-1), attributes.st_gid) == 0;
    struct stat copy {};
    const bool seen = ::fstat(out, &copy) == 0;
    std::string missing;
    if (!seen || copy.st_uid != attributes.st_uid)
        missing = "owner " + std::to_string(attributes.st_uid);
    if (!groupGiven && (!seen || copy.st_gid != attributes.st_gid))
        missing += (missing.empty() ? "group " : " and group ") + std::to_string(attributes.st_gid);
    if (missing.empty()) return true;
    note = "the copy of '" + source + "' lacks its source's " + missing + " (" + why + ")";
    return false;
}

// Gives the copy the source's owner, group, permission bits and times. The set-user-ID and
// set-group-ID bits are kept only with the owner and group, as cp -p keeps them.
bool copyAttributes(int out, const struct stat& attributes, const std::string& source,
                    std::string& error, std::string& note) {
    const bool ownerKept = copyOwner(out, attributes, source, note);
    const mode_t mode = attributes.st_mode & (ownerKept ? 07777 : 01777);
    if (::fchmod(out, mode) != 0) {
        error = describe("cannot set the permissions of the copy of", source);
        return false;
    }
    const struct timespec times[2] = {attributes.st_atim, attributes.st_mtim};
    if (::futimens(out, times) != 0) {
        error = describe("cannot set the modification time of the copy of", source);
        return false;
    }
    return true;
}

// Makes the rename itself durable. Some network filesystems refuse fsync on a folder; the copy
// is complete and in place by then, so that is not a failure of the copy.
void syncFolderOf(const std::string& destination) {
    UniqueFd dir(::open(folderOf(destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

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

bool olderThanADay(const struct timespec& modified, const struct timespec& now) {
    const time_t limit = now.tv_sec - kStaleSeconds;
    return modified.tv_sec < limit || (modified.tv_sec == limit && modified.tv_nsec < now.tv_nsec);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes one entry of the folder when it is a stale temporary file no copy holds. Each check
// is made on what the name points at when the check runs, so a name that changes hands
// meanwhile is left alone.
void removeIfStale(int folder, const char* name, const struct timespec& now) {
    struct stat seen {};
    if (::fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
        !olderThanADay(seen.st_mtim, now))
        return;
    // Opened for writing because some network filesystems lock only files open for writing;
    // not followed through a link, not waiting on anything.
    UniqueFd file(::openat(folder, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || !sameFile(seen, opened) ||
        !olderThanADay(opened.st_mtim, now))
        return;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return;
    struct stat still {};
    if (::fstatat(folder, name, &still, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(opened, still))
        return;
    ::unlinkat(folder, name, 0);
}

struct timespec currentTime() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

}  // namespace

std::string sourceChange(const SourceState& before, const SourceState& after, off_t copied) {
    if (after.size != before.size)
        return "its size went from " + std::to_string(before.size) + " to " +
               std::to_string(after.size) + " bytes";
    if (!sameTime(after.modified, before.modified)) return "it was modified";
    if (copied != before.size)
        return std::to_string(copied) + " bytes were copied of " + std::to_string(before.size);
    return {};
}

void sweepStaleTemporaries(const std::string& folder, const struct timespec& now) {
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) return;
    // The names first, then the removals, so the listing never runs over a changing folder.
    std::vector<std::string> candidates;
    while (const struct dirent* entry = ::readdir(listing.get()))
        if (isTemporaryName(entry->d_name)) candidates.emplace_back(entry->d_name);
    for (const std::string& name : candidates)
        removeIfStale(::dirfd(listing.get()), name.c_str(), now);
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
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (in.get() < 0) {
        error = describe("cannot open", source);
        return false;
    }
    struct stat before {};
    if (::fstat(in.get(), &before) != 0) {
        error = describe("cannot read the attributes of", source);
        return false;
    }
    if (!S_ISREG(before.st_mode)) {
        error = "'" + source + "' is not a regular file";
        return false;
    }

    if (request.sweepFolder) sweepStaleTemporaries(folderOf(destination), currentTime());
    TempFile temp;
    if (!temp.create(destination, error)) return false;
    pauseAt(Step::Created);
    off_t copied = 0;
    if (!copyData(in.get(), temp.fd(), copied, source, error)) return false;
    struct stat after {};
    if (!sourceStoodStill(in.get(), before, copied, after, source, error)) return false;
    std::string kept;
    if (!copyAttributes(temp.fd(), after, source, error, kept)) return false;
    if (note) *note = kept;
    // The data must be on disk before the name points at it, or a crash could leave a complete
    // looking destination with missing blocks.
    if (::fsync(temp.fd()) != 0) {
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

void installSignalCleanup() {
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = onTerminatingSignal;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber, &action, nullptr);
    }
}

}  // namespace porterax
