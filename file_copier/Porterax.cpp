#include "file_copier/Porterax.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace porterax {
namespace {

// The kernel caps one copy_file_range call itself; this only bounds our request.
constexpr size_t kKernelChunk = size_t{1} << 30;
// Buffer of the read/write fallback: large enough that 64 MiB archives take few system calls.
constexpr size_t kBufferSize = size_t{1} << 20;
// Room left for ".<name>.porterax-XXXXXX" within the file-name limit of common filesystems.
constexpr size_t kMaxTempBaseName = 200;

std::string describe(const std::string& step, const std::string& path) {
    return step + " '" + path + "': " + std::strerror(errno);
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
        const std::string text =
            prefix + "." + base.substr(0, kMaxTempBaseName) + ".porterax-XXXXXX";
        std::vector<char> name(text.begin(), text.end());
        name.push_back('\0');
        return name;
    }

    void armSignalCleanup() {
        if (path_.size() >= sizeof signalTempPath) return;
        std::memcpy(signalTempPath, path_.c_str(), path_.size() + 1);
        signalTempArmed = 1;
    }

    std::string path_;
    UniqueFd fd_;
};

bool copyByBuffer(int in, int out, const std::string& source, std::string& error) {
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
    }
}

// Lets the kernel move the data (or share extents) without a round trip through user space;
// where it cannot between these two files, falls back to a plain buffered copy from the same
// positions.
bool copyData(int in, int out, const std::string& source, std::string& error) {
    for (;;) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, kKernelChunk, 0);
        if (copied > 0) continue;
        if (copied == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL ||
            errno == EBADF)
            return copyByBuffer(in, out, source, error);
        error = describe("cannot copy", source);
        return false;
    }
}

// Gives the copy the source's permission bits and times. The times are read after the data
// was copied, so a source still growing during the copy does not look older than its copy.
bool copyAttributes(int in, int out, mode_t mode, const std::string& source, std::string& error) {
    struct stat after {};
    if (::fstat(in, &after) != 0) {
        error = describe("cannot read the times of", source);
        return false;
    }
    if (::fchmod(out, mode & 0777) != 0) {
        error = describe("cannot set the permissions of the copy of", source);
        return false;
    }
    const struct timespec times[2] = {after.st_atim, after.st_mtim};
    if (::futimens(out, times) != 0) {
        error = describe("cannot set the modification time of the copy of", source);
        return false;
    }
    return true;
}

// Makes the rename itself durable. Some network filesystems refuse fsync on a folder; the copy
// is complete and in place by then, so that is not a failure of the copy.
void syncFolderOf(const std::string& destination) {
    const size_t slash = destination.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : destination.substr(0, slash);
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

std::optional<CopyRequest> parseCommandLine(int argc, const char* const* argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    const size_t first = text.find(';');
    if (first == std::string::npos) return std::nullopt;
    const size_t second = text.find(';', first + 1);
    CopyRequest request{text.substr(0, first),
                        text.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                           : second - first - 1)};
    if (request.source.empty() || request.destination.empty()) return std::nullopt;
    return request;
}

bool copyFile(const std::string& source, const std::string& destination, std::string& error) {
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

    TempFile temp;
    if (!temp.create(destination, error)) return false;
    if (!copyData(in.get(), temp.fd(), source, error)) return false;
    if (!copyAttributes(in.get(), temp.fd(), before.st_mode, source, error)) return false;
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
    if (!temp.renameOver(destination, error)) return false;
    syncFolderOf(destination);
    return true;
}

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
