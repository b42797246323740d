#pragma once

#include <cstddef>
#include <set>

#include <QString>

// The kernel's report of which names of one folder changed, so that a reader of the folder need
// not read every file again to learn what is new.
namespace platform {

// Whether every change of `folder`'s names is made by this host's kernel, which reports it: a
// filesystem on a local disk or in memory. False on a network filesystem, where another host's
// changes go unreported, and where the filesystem cannot be told.
bool reportsEveryChange(const QString& folder);

// The report of one folder: every way a name of it can come or go or get another time (created,
// removed, renamed, written, re-dated), and the folder's own end.
class FolderWatch {
  public:
    FolderWatch() = default;
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Starts the report of `folder` anew, ending any earlier one. False when no report can be
    // had.
    bool start(const QString& folder);
    // Ends the report.
    void stop();
    bool watching() const { return fd_ >= 0; }

    // Adds the names reported changed since the report started or was last taken to `changed`.
    // False when the report may be incomplete (there is none, it overflowed, the folder was
    // removed, moved or unmounted) or is longer than `mostBytes`.
    bool takeChanges(std::set<QString>& changed, std::size_t mostBytes);

  private:
    int fd_ = -1;
};

}  // namespace platform
