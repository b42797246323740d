#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QString>

#include "platform/BoundedCall.h"
#include "standby_engine/archive_files.h"

// The newest archive of an archive folder, found without reading the attributes of every file
// each time. The folder is read whole once; from then on the kernel reports which of its names
// changed (created, removed, renamed, written, re-dated), and only those are read again. The
// folder is read whole again when the report may be incomplete (the report overflowed, the
// folder was removed, replaced or mounted over, or it is another folder), and at the latest ten
// minutes after its last whole reading. On a filesystem whose changes may come from other hosts
// (a network filesystem) or where no report can be had, every lookup reads the folder whole.
class ArchiveFolderIndex {
  public:
    ArchiveFolderIndex();
    ~ArchiveFolderIndex();
    ArchiveFolderIndex(const ArchiveFolderIndex&) = delete;
    ArchiveFolderIndex& operator=(const ArchiveFolderIndex&) = delete;

    struct Answer {
        int error = 0;  // ENOENT when the folder is missing, EACCES when it cannot be read
        // The ordinary file (regular, not a link, not hidden, no ".zip") changed last after
        // `after`; of files changed in the same millisecond, the one whose name comes last in
        // archive order. None when no file was changed after `after`.
        std::optional<archive_files::Entry> newest;
    };

    // Which names count as archives of the lookup (those of one incarnation, say); every name
    // when empty. It runs on the lookup's worker, so it must own what it uses; it is asked only
    // of the newest files, from the newest on, so it may read the file it is given (its header).
    using NameFilter = std::function<bool(const QString& name)>;

    // The newest archive of `folder` whose name `accepted` takes; `now` is the program's time,
    // which says when the folder is due to be read whole again. No value when the folder does
    // not answer within `timeoutMs`; the index then starts afresh with the next lookup.
    std::optional<Answer> newest(const QString& folder, const QDateTime& after,
                                 const QDateTime& now, NameFilter accepted = {},
                                 int timeoutMs = platform::kPeerFileTimeoutMs);

    // How the last lookup learned the folder's files: the whole folder, or the reported changes
    // only. For tests.
    enum class Reading { Whole, Changes };
    Reading lastReading() const { return lastReading_; }

  private:
    struct Folder;
    std::shared_ptr<Folder> folder_;
    Reading lastReading_ = Reading::Whole;
};
