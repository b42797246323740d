#include "standby_engine/ArchiveFolderIndex.h"

#include <cerrno>
#include <cstddef>
#include <map>
#include <set>
#include <utility>

#include "platform/FileStatus.h"
#include "platform/FolderListing.h"
#include "platform/FolderWatch.h"

namespace {

using archive_files::Entry;

// Even where the kernel reports every change, the folder is read whole at least this often: a
// change it cannot see (a write through a hard link in another folder, through a memory map)
// counts in the newest archive after this long at the latest.
constexpr qint64 kWholeReadEveryMs = 10 * 60 * 1000;
// Most bytes of change reports taken in one lookup; with more, the folder is read whole.
constexpr std::size_t kMostReportBytes = std::size_t{1} << 20;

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

}  // namespace

// What the index knows of one folder. Only one thread uses it at a time: the bounded worker of
// the current lookup; a lookup that did not answer in time leaves it to that worker for good.
struct ArchiveFolderIndex::Folder {
    explicit Folder(const QString& folder) : path(folder) {}

    const QString path;

    Answer lookup(qint64 after, qint64 now, const NameFilter& accepted, Reading& reading) {
        const platform::FileStatus self = platform::fileStatus(path);
        if (!self.exists() || !self.isFolder) {
            forget();
            return {ENOENT, std::nullopt};
        }
        // The same folder as last time, read whole lately, and every change reported since:
        // only the reported names are read.
        std::set<QString> changed;
        if (known && self.device != device) known = false;
        if (known && self.inode != inode) known = false;
        if (known && (now < readWholeAt || now - readWholeAt >= kWholeReadEveryMs)) known = false;
        if (known && takeReport(changed)) {
            for (const QString& name : changed) readAgain(name);
            reading = Reading::Changes;
        } else {
            const int error = readWhole(self, now);
            reading = Reading::Whole;
            if (error != 0) return {error, std::nullopt};
        }
        return {0, newestAfter(after, accepted)};
    }

  private:
    void forget() {
        known = false;
        watch.stop();
        times.clear();
        order.clear();
    }

    // Starts the change report anew before the folder is read, so that no change made during
    // the reading goes unreported. Without a report every lookup reads the folder whole.
    void watchFolder() {
        watch.stop();
        if (!platform::reportsEveryChange(path)) return;
        watch.start(path);
    }

    // Every file of the folder in one pass: its names, and the type and time of each.
    int readWhole(const platform::FileStatus& self, qint64 now) {
        forget();
        watchFolder();
        const platform::FolderListing listing = platform::readFolder(path, countsAsArchive);
        if (listing.error != 0) {
            const int error = listing.error == EACCES ? EACCES : ENOENT;
            watch.stop();
            return error;
        }
        for (const platform::FolderEntry& entry : listing.entries)
            remember(entry.name, entry.isRegular, entry.modified);
        known = watch.watching();
        device = self.device;
        inode = self.inode;
        readWholeAt = now;
        return 0;
    }

    // The names reported changed since the last lookup; false when the report may be
    // incomplete (there is none, it overflowed, the folder went) or is too long.
    bool takeReport(std::set<QString>& changed) {
        return watch.takeChanges(changed, kMostReportBytes);
    }

    void readAgain(const QString& name) {
        const auto old = times.find(name);
        if (old != times.end()) {
            order.erase({old->second, name});
            times.erase(old);
        }
        if (!countsAsArchive(name)) return;
        const platform::FileStatus attributes =
            platform::fileStatus(path + '/' + name, platform::Links::NotFollowed);
        if (attributes.exists()) remember(name, attributes.isRegular, attributes.modified);
    }

    void remember(const QString& name, bool isRegular, const platform::FileTime& time) {
        if (!isRegular) return;
        const qint64 modified = time.milliseconds();
        times[name] = modified;
        order.insert({modified, name});
    }

    std::optional<Entry> newestAfter(qint64 after, const NameFilter& accepted) const {
        for (auto newest = order.rbegin(); newest != order.rend(); ++newest) {
            if (newest->modified <= after) return std::nullopt;
            if (!accepted || accepted(newest->name))
                return Entry{newest->name, QDateTime::fromMSecsSinceEpoch(newest->modified), false};
        }
        return std::nullopt;
    }

    bool known = false;  // the files below are the folder's, changes since reported by `watch`
    quint64 device = 0;
    quint64 inode = 0;
    qint64 readWholeAt = 0;
    platform::FolderWatch watch;
    std::map<QString, qint64> times;
    std::set<Dated, OlderFirst> order;
};

ArchiveFolderIndex::ArchiveFolderIndex() = default;
ArchiveFolderIndex::~ArchiveFolderIndex() = default;

std::optional<ArchiveFolderIndex::Answer> ArchiveFolderIndex::newest(const QString& folder,
                                                                     const QDateTime& after,
                                                                     const QDateTime& now,
                                                                     NameFilter accepted,
                                                                     int timeoutMs) {
    if (!folder_ || folder_->path != folder) folder_ = std::make_shared<Folder>(folder);
    const std::shared_ptr<Folder> state = folder_;
    const qint64 afterMs = after.toMSecsSinceEpoch();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    using Result = std::pair<Answer, Reading>;
    const std::optional<Result> result = platform::runBounded<Result>(
        [state, afterMs, nowMs, accepted = std::move(accepted)] {
            Result looked{};
            looked.first = state->lookup(afterMs, nowMs, accepted, looked.second);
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
