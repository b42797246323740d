// The operating-system user a simulated instance runs as: the database's owner. The instance
// opens its files with that user's rights, and the files it creates belong to that user. The
// rights are computed from the permission bits (owner, group, other) and the files' owners, not
// asked of the kernel, so they hold while the simulator itself runs as root.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

struct FileOwner {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups

    // The user running this process, with its groups.
    static FileOwner current();
    // "uid:gid", a user name (its primary and supplementary groups) or "user:group"; nothing
    // when a name is unknown or a number is not one.
    static std::optional<FileOwner> parse(const std::string& text);
    // "uid:gid".
    std::string text() const;
    bool inGroup(gid_t group) const;
};

// The rights an open asks for.
enum FileRight { kRead = 4, kWrite = 2, kReadWrite = 6 };

// How an open or a creation as the owner ends, in the terms Oracle reports: the file (or a
// folder on its way) is missing, a folder on its way cannot be searched (the status call
// fails), or the file or its folder denies the rights asked for (the open fails).
enum class FileAccessResult { Ok, Missing, NoSearch, Denied };

// A file operation that failed for the owner; `result` says how.
class FileError : public std::runtime_error {
  public:
    FileError(FileAccessResult result, const std::string& what)
        : std::runtime_error(what), result(result) {}
    FileAccessResult result;
};

// The files of one instance as its owner reaches them. `top` is the folder that stands for the
// host's root: the folders above it belong to no simulated host and are not looked at.
class FileAccess {
  public:
    FileAccess(FileOwner owner, std::filesystem::path top);

    const FileOwner& owner() const { return owner_; }
    // Opening the existing `file` with `rights`.
    FileAccessResult open(const std::filesystem::path& file, int rights) const;
    // Writing `file`: rewriting it when it exists, else creating it in its folder.
    FileAccessResult create(const std::filesystem::path& file) const;
    // A file or folder just made for the instance becomes its owner's, with `mode`.
    void adopt(const std::filesystem::path& path, mode_t mode) const;
    // Makes `folder` and its missing parents below `top`, each new one the owner's (0755).
    void makeFolders(const std::filesystem::path& folder) const;

  private:
    bool allows(const std::filesystem::path& path, int rights) const;
    // Every folder from below `top` down to `folder` may be searched.
    FileAccessResult searchable(const std::filesystem::path& folder) const;

    FileOwner owner_;
    std::filesystem::path top_;
};

// The files a database creates get the owner's user and group and this mode: read and write
// for the owner, read for its group (the dba group), nothing for others.
constexpr mode_t kDatabaseFileMode = 0640;
constexpr mode_t kDatabaseFolderMode = 0755;

// The operating system's part of an Oracle error stack for a file that could not be used:
// ORA-27037 when its status could not be read, ORA-27041 when it could not be opened, with the
// Linux error and "Additional information: 3".
std::vector<std::string> osErrorLines(FileAccessResult result);

}  // namespace sim
