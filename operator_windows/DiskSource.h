#pragma once

#include <optional>
#include <vector>

#include <QString>

// The fixed disks of a host, as the space-alert tables list them: one entry per local
// block-device filesystem, named by its mount point.
struct Disk {
    QString name;
    quint64 sizeBytes = 0;
    quint64 freeBytes = 0;
};

class DiskSource {
  public:
    virtual ~DiskSource() = default;
    // This host's fixed disks; none when they cannot be read.
    virtual std::optional<std::vector<Disk>> localDisks() = 0;
    // The partner's disks at `address`: this host's mount points measured through the peer
    // path, each within the bound for another host's files; none when the partner cannot be
    // reached at all.
    virtual std::optional<std::vector<Disk>> remoteDisks(const QString& address) = 0;
};

// The process-wide source: the Linux one unless a test installed another (nullptr restores
// it). The caller keeps ownership.
DiskSource& diskSource();
void setDiskSource(DiskSource* replacement);

// The fixed disks named in a mounts table (the text of /proc/self/mounts): block devices with
// a disk filesystem, each device once (bind mounts repeat it), in table order. Sizes are not
// filled.
std::vector<Disk> fixedDisksOf(const QString& mountsTable);
