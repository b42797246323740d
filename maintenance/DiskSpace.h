#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

// The disks of a host as the space checks see them: the mount points of this host's local
// block-device filesystems, measured with statvfs, on this host directly and on the partner
// through its peer path (the same mount points under the peer root).
namespace diskspace {

struct DiskFigure {
    QString name;  // the mount point ("/", "/u01")
    double sizeBytes = 0;
    double freeBytes = 0;  // what an unprivileged user (the database's owner) can still write
};

// The mount points of a mount table in /proc/self/mounts form whose filesystem lives on a
// block device (source under /dev/), read-only images and optical media left out; each mount
// point once, in the table's order, octal escapes ("\040") resolved.
QStringList localMountPoints(const QByteArray& mountTable);

// One filesystem's figures at `path`; none when it cannot be measured.
std::optional<DiskFigure> measure(const QString& path, const QString& name);

// The disks of the host at `ip`: this host's mount points measured through peer_path(ip, ...),
// skipping those the host does not have; the whole measurement bounded in time (a hung network
// mount gives no disks). None when the host cannot be reached at all.
using DiskSource = std::function<std::optional<std::vector<DiskFigure>>(const QString& ip)>;
std::optional<std::vector<DiskFigure>> disksOf(const QString& ip);

// The source the disk check uses (disksOf unless a test replaced it); an empty function
// restores disksOf.
void setDiskSource(DiskSource source);
const DiskSource& diskSource();

}  // namespace diskspace
