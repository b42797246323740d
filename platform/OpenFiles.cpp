#include "platform/OpenFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {
namespace {

FileState stateOf(const struct stat& attributes) {
    FileState state;
    state.size = attributes.st_size;
    state.accessed = attributes.st_atim;
    state.modified = attributes.st_mtim;
    state.uid = attributes.st_uid;
    state.gid = attributes.st_gid;
    state.mode = attributes.st_mode & 07777;
    state.regular = S_ISREG(attributes.st_mode);
    state.device = attributes.st_dev;
    state.inode = attributes.st_ino;
    return state;
}

}  // namespace

std::string lastErrorText() { return std::strerror(errno); }

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
}

OpenFile::OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this == &other) return *this;
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    return *this;
}

OpenFile OpenFile::forReading(const std::string& path) {
    return OpenFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

OpenFile OpenFile::createUnique(std::string& path) {
    return OpenFile(::mkostemp(path.data(), O_CLOEXEC));
}

bool OpenFile::state(FileState& state) const {
    struct stat attributes {};
    if (::fstat(fd_, &attributes) != 0) return false;
    state = stateOf(attributes);
    return true;
}

std::int64_t OpenFile::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

std::int64_t OpenFile::write(const char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t put = ::write(fd_, buffer, size);
        if (put >= 0 || errno != EINTR) return put;
    }
}

std::int64_t OpenFile::copyTo(OpenFile& out, std::size_t size) {
    for (;;) {
        const ssize_t moved = ::copy_file_range(fd_, nullptr, out.fd_, nullptr, size, 0);
        if (moved >= 0) return moved;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL ||
            errno == EBADF)
            return kNoKernelCopy;
        return -1;
    }
}

void OpenFile::startWriteBack(std::int64_t start, std::int64_t end) {
    ::sync_file_range(fd_, start, end - start, SYNC_FILE_RANGE_WRITE);
}

bool OpenFile::giveOwner(unsigned uid, unsigned gid) { return ::fchown(fd_, uid, gid) == 0; }

bool OpenFile::giveGroup(unsigned gid) { return ::fchown(fd_, static_cast<uid_t>(-1), gid) == 0; }

bool OpenFile::setMode(unsigned mode) { return ::fchmod(fd_, mode) == 0; }

bool OpenFile::setTimes(const std::timespec& accessed, const std::timespec& modified) {
    const struct timespec times[2] = {accessed, modified};
    return ::futimens(fd_, times) == 0;
}

bool OpenFile::sync() { return ::fsync(fd_) == 0; }

bool OpenFile::tryLock() { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

OpenFile OpenFile::duplicate() const { return OpenFile(::fcntl(fd_, F_DUPFD_CLOEXEC, 0)); }

bool OpenFile::close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
}

bool renameFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool syncFolder(const std::string& path) {
    OpenFile folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.isOpen() && folder.sync();
}

struct OpenFolder::Listing {
    DIR* dir;
};

void OpenFolder::CloseListing::operator()(Listing* listing) const {
    ::closedir(listing->dir);
    delete listing;
}

OpenFolder::OpenFolder(const std::string& path) {
    if (DIR* dir = ::opendir(path.c_str())) listing_.reset(new Listing{dir});
}

OpenFolder::~OpenFolder() = default;

const char* OpenFolder::nextName() {
    const struct dirent* entry = ::readdir(listing_->dir);
    return entry ? entry->d_name : nullptr;
}

bool OpenFolder::entryState(const std::string& name, FileState& state) const {
    struct stat attributes {};
    if (::fstatat(::dirfd(listing_->dir), name.c_str(), &attributes, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    state = stateOf(attributes);
    return true;
}

OpenFile OpenFolder::openEntry(const std::string& name) const {
    return OpenFile(::openat(::dirfd(listing_->dir), name.c_str(),
                             O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

bool OpenFolder::removeEntry(const std::string& name) const {
    return ::unlinkat(::dirfd(listing_->dir), name.c_str(), 0) == 0;
}

}  // namespace platform
