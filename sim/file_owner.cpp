#include "sim/file_owner.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sim/text.h"

namespace sim {

namespace {

std::optional<unsigned long> number(const std::string& text) {
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    auto value = parseInt(text);
    if (!value || *value < 0 || *value > 0x7fffffff) return std::nullopt;
    return static_cast<unsigned long>(*value);
}

std::optional<FileOwner> userNamed(const std::string& name) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    FileOwner owner;
    owner.uid = found->pw_uid;
    owner.gid = found->pw_gid;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count);
    }
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    owner.groups = groups;
    return owner;
}

std::optional<gid_t> groupNamed(const std::string& name) {
    if (auto n = number(name)) return static_cast<gid_t>(*n);
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->gr_gid;
}

bool isBelow(const std::filesystem::path& path, const std::filesystem::path& top) {
    auto p = path.begin();
    for (auto t = top.begin(); t != top.end(); ++t, ++p) {
        if (t->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *t) return false;
    }
    return true;
}

}  // namespace

FileOwner FileOwner::current() {
    FileOwner owner;
    owner.uid = geteuid();
    owner.gid = getegid();
    int count = getgroups(0, nullptr);
    if (count > 0) {
        owner.groups.resize(static_cast<std::size_t>(count));
        count = getgroups(count, owner.groups.data());
        owner.groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    }
    return owner;
}

std::optional<FileOwner> FileOwner::parse(const std::string& text) {
    const std::size_t colon = text.find(':');
    const std::string user = text.substr(0, colon);
    const std::string groupText = colon == std::string::npos ? "" : text.substr(colon + 1);
    std::optional<FileOwner> owner;
    if (auto uid = number(user)) {
        // A numeric user needs its group: it may own no account to take one from.
        auto gid = number(groupText);
        if (!gid) return std::nullopt;
        owner = FileOwner{static_cast<uid_t>(*uid), static_cast<gid_t>(*gid), {}};
        return owner;
    }
    owner = userNamed(user);
    if (!owner || colon == std::string::npos) return owner;
    auto gid = groupNamed(groupText);
    if (!gid) return std::nullopt;
    owner->gid = *gid;
    return owner;
}

std::string FileOwner::text() const { return std::to_string(uid) + ":" + std::to_string(gid); }

bool FileOwner::inGroup(gid_t group) const {
    return group == gid || std::find(groups.begin(), groups.end(), group) != groups.end();
}

FileAccess::FileAccess(FileOwner owner, std::filesystem::path top)
    : owner_(std::move(owner)), top_(std::move(top)) {}

bool FileAccess::allows(const std::filesystem::path& path, int rights) const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // Root reads and writes whatever the bits say, and searches every folder.
    if (owner_.uid == 0) return true;
    mode_t bits = st.st_mode & 07;
    if (st.st_uid == owner_.uid)
        bits = (st.st_mode >> 6) & 07;
    else if (owner_.inGroup(st.st_gid))
        bits = (st.st_mode >> 3) & 07;
    return (bits & static_cast<mode_t>(rights)) == static_cast<mode_t>(rights);
}

FileAccessResult FileAccess::searchable(const std::filesystem::path& folder) const {
    std::filesystem::path walked;
    const bool below = isBelow(folder, top_);
    for (const std::filesystem::path& part : folder) {
        walked /= part;
        // Only the host's own folders count: those above its root belong to the test's tree.
        if (below && (walked == top_ || isBelow(top_, walked))) continue;
        if (!below && walked != folder) continue;
        std::error_code ec;
        if (!std::filesystem::is_directory(walked, ec)) return FileAccessResult::Missing;
        if (!allows(walked, 1)) return FileAccessResult::NoSearch;
    }
    return FileAccessResult::Ok;
}

FileAccessResult FileAccess::open(const std::filesystem::path& file, int rights) const {
    const FileAccessResult way = searchable(file.parent_path());
    if (way != FileAccessResult::Ok) return way;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return FileAccessResult::Missing;
    return allows(file, rights) ? FileAccessResult::Ok : FileAccessResult::Denied;
}

FileAccessResult FileAccess::create(const std::filesystem::path& file) const {
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) return open(file, kWrite);
    const FileAccessResult way = searchable(file.parent_path());
    if (way != FileAccessResult::Ok) return way;
    // A new name in a folder: the folder must take it (write and search).
    return allows(file.parent_path(), 3) ? FileAccessResult::Ok : FileAccessResult::Denied;
}

void FileAccess::adopt(const std::filesystem::path& path, mode_t mode) const {
    // Root gives the file away; anyone else can only keep it (a chown to oneself is no change).
    if (::chown(path.c_str(), owner_.uid, owner_.gid) != 0 && errno != EPERM)
        throw FileError(FileAccessResult::Denied,
                        "cannot give " + path.string() + " to " + owner_.text());
    if (::chmod(path.c_str(), mode) != 0)
        throw FileError(FileAccessResult::Denied, "cannot set the mode of " + path.string());
}

void FileAccess::makeFolders(const std::filesystem::path& folder) const {
    std::filesystem::path walked;
    for (const std::filesystem::path& part : folder) {
        walked /= part;
        std::error_code ec;
        if (std::filesystem::is_directory(walked, ec)) continue;
        if (!std::filesystem::create_directory(walked, ec) && ec)
            throw FileError(FileAccessResult::Missing, "cannot make " + walked.string());
        if (isBelow(walked, top_) && walked != top_) adopt(walked, kDatabaseFolderMode);
    }
}

std::vector<std::string> osErrorLines(FileAccessResult result) {
    switch (result) {
        case FileAccessResult::Missing:
            return {"ORA-27037: unable to obtain file status",
                    "Linux-x86_64 Error: 2: No such file or directory",
                    "Additional information: 3"};
        case FileAccessResult::NoSearch:
            return {"ORA-27037: unable to obtain file status",
                    "Linux-x86_64 Error: 13: Permission denied", "Additional information: 3"};
        case FileAccessResult::Denied:
            return {"ORA-27041: unable to open file", "Linux-x86_64 Error: 13: Permission denied",
                    "Additional information: 3"};
        case FileAccessResult::Ok:
            break;
    }
    return {};
}

}  // namespace sim
