#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

// Files and folders as the file copier works on them: an open file and the calls a copy makes on
// it, an open folder whose entries are acted on by name, and the few calls a copy makes by path.
// Plain C++ without Qt, so the copier can use it. Each call that fails leaves its reason for
// lastErrorText(), in the system's words.
namespace platform {

// What the system tells of a file.
struct FileState {
    std::int64_t size = 0;
    std::timespec accessed{};
    std::timespec modified{};
    unsigned uid = 0;
    unsigned gid = 0;
    unsigned mode = 0;  // the permission bits with the set-id and sticky bits (07777)
    bool regular = false;
    // Together they name the file itself, whatever name it is reached by.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Why the last call of this thread that failed failed, in the system's words.
std::string lastErrorText();

// An open file, closed when it goes out of scope.
class OpenFile {
  public:
    // What copyTo returns when the system cannot move data between these two files itself
    // (a copy through a buffer still can).
    static constexpr std::int64_t kNoKernelCopy = -2;

    OpenFile() = default;
    ~OpenFile();
    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // The file at `path`, for reading. Non-blocking, so that a FIFO cannot hang the caller (no
    // effect on a regular file); never this process's controlling terminal; not inherited by
    // the programs it starts.
    static OpenFile forReading(const std::string& path);
    // A new file under a name no other file has: `path` ends in "XXXXXX", which is replaced by
    // letters and digits that make the name unique. The file is 0600 whatever the umask and is
    // not inherited by the programs this process starts.
    static OpenFile createUnique(std::string& path);

    bool isOpen() const { return fd_ >= 0; }
    bool state(FileState& state) const;

    // The number of bytes read (0 at the end), or -1. An interrupted call is made again.
    std::int64_t read(char* buffer, std::size_t size);
    // The number of bytes written, or -1. An interrupted call is made again.
    std::int64_t write(const char* buffer, std::size_t size);
    // Lets the system move up to `size` bytes from this file's position to `out`'s (or share
    // the filesystem's extents) without a round trip through the program: the number of bytes
    // moved (0 at the end), kNoKernelCopy, or -1. An interrupted call is made again.
    std::int64_t copyTo(OpenFile& out, std::size_t size);
    // Starts writing the bytes [start, end) of the file to the disk, without waiting for them.
    // Only a head start: sync() still makes the data durable, so where the filesystem cannot do
    // this nothing is lost but time.
    void startWriteBack(std::int64_t start, std::int64_t end);

    // Gives the file the owner and group (a process that does not run as root may not).
    bool giveOwner(unsigned uid, unsigned gid);
    // Gives the file the group and keeps its owner.
    bool giveGroup(unsigned gid);
    // Sets the permission bits with the set-id and sticky bits (07777).
    bool setMode(unsigned mode);
    bool setTimes(const std::timespec& accessed, const std::timespec& modified);
    // Flushes the file's data and attributes to the disk.
    bool sync();

    // Takes an exclusive advisory lock of the whole file without waiting for another holder.
    // The lock belongs to this open file: it ends when this and every duplicate are closed.
    bool tryLock();
    // A second descriptor of the same open file (its lock included), not inherited by the
    // programs this process starts; not open when it cannot be made.
    OpenFile duplicate() const;

    // Closes now: on network filesystems a failed close can be the first sign of lost data.
    bool close();

  private:
    explicit OpenFile(int fd) : fd_(fd) {}
    friend class OpenFolder;
    friend bool syncFolder(const std::string& path);

    int fd_ = -1;
};

// A folder open for listing, closed when it goes out of scope. Its entries are reached by their
// names in it, wherever the folder's own path leads meanwhile.
class OpenFolder {
  public:
    // Opens the folder `path`; not open when it cannot be read.
    explicit OpenFolder(const std::string& path);
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool isOpen() const { return listing_ != nullptr; }
    // The next name of the listing ("." and ".." among them), valid until the next call;
    // nullptr at the end.
    const char* nextName();

    // The state of the entry `name` itself: a link is not followed.
    bool entryState(const std::string& name, FileState& state) const;
    // Opens the entry `name` for reading and writing: never through a link, never waiting on
    // anything (non-blocking), never as this process's controlling terminal, not inherited by
    // the programs it starts.
    OpenFile openEntry(const std::string& name) const;
    // Removes the entry `name` (not a folder).
    bool removeEntry(const std::string& name) const;

  private:
    struct Listing;
    struct CloseListing {
        void operator()(Listing* listing) const;
    };
    std::unique_ptr<Listing, CloseListing> listing_;
};

// Gives the file `from` the name `to` at once, replacing a file of that name.
bool renameFile(const std::string& from, const std::string& to);
// Removes the name `path`.
bool removeFile(const std::string& path);
// Flushes the folder `path` (the names it holds) to the disk; false when it cannot be opened or
// flushed.
bool syncFolder(const std::string& path);

}  // namespace platform
