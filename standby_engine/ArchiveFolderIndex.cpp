#include "standby_engine/ArchiveFolderIndex.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include <QFile>

namespace {

using archive_files::Entry;

// Even where the kernel reports every change, the folder is read whole at least this often: a
// change it cannot see (a write through a hard link in another folder, through a memory map)
// counts in the newest archive after this long at the latest.
constexpr qint64 kWholeReadEveryMs = 10 * 60 * 1000;
// Most bytes of change reports taken in one lookup; with more, the folder is read whole.
constexpr size_t kMostReportBytes = size_t{1} << 20;

// Every way a name of the folder can come or go or get another time, and the folder's own end.
constexpr uint32_t kReported = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                               IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF |
                               IN_ONLYDIR;
// Reports after which the names reported since are not the whole story.
constexpr uint32_t kReportBroken =
    IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

// Filesystems on local disks or in memory: every change of their folders is made by this host's
// kernel, which reports it. On a network filesystem another host's changes go unreported.
bool reportsEveryChange(const QByteArray& folder) {
    struct statfs info {};
    if (::statfs(folder.constData(), &info) != 0) return false;
    switch (static_cast<uint32_t>(info.f_type)) {
        case 0xEF53u:      // ext2, ext3, ext4
        case 0x58465342u:  // xfs
        case 0x9123683Eu:  // btrfs
        case 0x01021994u:  // tmpfs
        case 0xF2F52010u:  // f2fs
        case 0x2FC12FC1u:  // zfs
        case 0x794C7630u:  // overlay (changes made through it)
            return true;
        default:
            return false;
    }
}

qint64 millisecondsOf(const struct timespec& time) {
    return qint64{time.tv_sec} * 1000 + time.tv_nsec / 1000000;
}

// Names that can be archives: not hidden, and no zip left by a zipped transfer.
bool countsAsArchive(const QString& name) {
    return !name.startsWith('.') && !name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

// The files in the order of "newer": by time, and of equal times by archive order.
struct Dated {
    qint64 modified;
    QString name;
};
struct OlderFirst {
    bool operator()(const Dated& a, const Dated& b) const {
        if (a.modified != b.modified) return a.modified < b.modified;
        return archive_files::compareArchiveNames(a.name, b.name) < 0;
    }
};

class UniqueFd {
  public:
    UniqueFd() = default;
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

}  // namespace

// What the index knows of one folder. Only one thread uses it at a time: the bounded worker of
// the current lookup; a lookup that did not answer in time leaves it to that worker for good.
struct ArchiveFolderIndex::Folder {
    explicit Folder(const QString& folder) : path(folder), native(QFile::encodeName(folder)) {}

    const QString path;

    Answer lookup(qint64 after, qint64 now, Reading& reading) {
        struct stat self {};
        if (::stat(native.constData(), &self) != 0 || !S_ISDIR(self.st_mode)) {
            forget();
            return {ENOENT, std::nullopt};
        }
        // The same folder as last time, read whole lately, and every change reported since:
        // only the reported names are read.
        std::set<QString> changed;
        if (known && self.st_dev != device) known = false;
        if (known && self.st_ino != inode) known = false;
        if (known && (now < readWholeAt || now - readWholeAt >= kWholeReadEveryMs)) known = false;
        if (known && takeReport(changed)) {
            for (const QString& name : changed) readAgain(name);
            reading = Reading::Changes;
        } else {
            const int error = readWhole(self, now);
            reading = Reading::Whole;
            if (error != 0) return {error, std::nullopt};
        }
        return {0, newestAfter(after)};
    }

  private:
    void forget() {
        known = false;
        watch.reset();
        times.clear();
        order.clear();
    }

    // Starts the change report anew before the folder is read, so that no change made during
    // the reading goes unreported. Without a report every lookup reads the folder whole.
    void watchFolder() {
        watch.reset();
        if (!reportsEveryChange(native)) return;
        watch.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (watch.get() >= 0 && ::inotify_add_watch(watch.get(), native.constData(), kReported) < 0)
            watch.reset();
    }

    // Every file of the folder in one pass: its names, and the type and time of each.
    int readWhole(const struct stat& self, qint64 now) {
        forget();
        watchFolder();
        const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(native.constData()),
                                                          ::closedir);
        if (!listing) {
            const int error = errno == EACCES ? EACCES : ENOENT;
            watch.reset();
            return error;
        }
        while (const struct dirent* entry = ::readdir(listing.get())) {
            const QString name = QFile::decodeName(entry->d_name);
            if (!countsAsArchive(name)) continue;
            struct stat attributes {};
            if (::fstatat(::dirfd(listing.get()), entry->d_name, &attributes,
                          AT_SYMLINK_NOFOLLOW) == 0)
                remember(name, attributes);
        }
        known = watch.get() >= 0;
        device = self.st_dev;
        inode = self.st_ino;
        readWholeAt = now;
        return 0;
    }

    // The names reported changed since the last lookup; false when the report may be
    // incomplete (there is none, it overflowed, the folder went) or is too long.
    bool takeReport(std::set<QString>& changed) {
        if (watch.get() < 0) return false;
        alignas(struct inotify_event) char buffer[64 * 1024];
        size_t taken = 0;
        for (;;) {
            const ssize_t got = ::read(watch.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return errno == EAGAIN;
            if (got == 0) return true;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                if (event->mask & kReportBroken) return false;
                if (event->len > 0) changed.insert(QFile::decodeName(event->name));
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
            taken += static_cast<size_t>(got);
            if (taken > kMostReportBytes) return false;
        }
    }

    void readAgain(const QString& name) {
        const auto old = times.find(name);
        if (old != times.end()) {
            order.erase({old->second, name});
            times.erase(old);
        }
        if (!countsAsArchive(name)) return;
        struct stat attributes {};
        if (::lstat((native + '/' + QFile::encodeName(name)).constData(), &attributes) == 0)
            remember(name, attributes);
    }

    void remember(const QString& name, const struct stat& attributes) {
        if (!S_ISREG(attributes.st_mode)) return;
        const qint64 modified = millisecondsOf(attributes.st_mtim);
        times[name] = modified;
        order.insert({modified, name});
    }

    std::optional<Entry> newestAfter(qint64 after) const {
        if (order.empty()) return std::nullopt;
        const Dated& newest = *order.rbegin();
        if (newest.modified <= after) return std::nullopt;
        return Entry{newest.name, QDateTime::fromMSecsSinceEpoch(newest.modified), false};
    }

    const QByteArray native;
    bool known = false;  // the files below are the folder's, changes since reported by `watch`
    dev_t device = 0;
    ino_t inode = 0;
    qint64 readWholeAt = 0;
    UniqueFd watch;
    std::map<QString, qint64> times;
    std::set<Dated, OlderFirst> order;
};

ArchiveFolderIndex::ArchiveFolderIndex() = default;
ArchiveFolderIndex::~ArchiveFolderIndex() = default;

std::optional<ArchiveFolderIndex::Answer> ArchiveFolderIndex::newest(const QString& folder,
                                                                     const QDateTime& after,
                                                                     const QDateTime& now,
                                                                     int timeoutMs) {
    if (!folder_ || folder_->path != folder) folder_ = std::make_shared<Folder>(folder);
    const std::shared_ptr<Folder> state = folder_;
    const qint64 afterMs = after.toMSecsSinceEpoch();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    using Result = std::pair<Answer, Reading>;
    const std::optional<Result> result = platform::runBounded<Result>(
        [state, afterMs, nowMs] {
            Result looked{};
            looked.first = state->lookup(afterMs, nowMs, looked.second);
            return looked;
        },
        timeoutMs);
    if (!result) {
        folder_.reset();
        return std::nullopt;
    }
    lastReading_ = result->second;
    return result->first;
}
