/*
 * Finds this host's block-device mount points in its own mount table and measures each one,
 * directly or through the partner's peer path, inside a time-bounded call. The disk check reaches
 * all this through a replaceable source function, which starts as disksOf.
 */
#include "maintenance/DiskSpace.h"

#include <QFile>
#include <QFileInfo>

#include "platform/BoundedCall.h"
#include "platform/FilesystemSpace.h"
#include "platform/PeerPath.h"

namespace diskspace {
namespace {

// Filesystems on a block device that are no disk to fill: packed read-only images and media.
const QStringList kNotADisk = {QStringLiteral("squashfs"), QStringLiteral("iso9660"),
                               QStringLiteral("udf"), QStringLiteral("erofs")};

// The mount table writes blanks, tabs, newlines and backslashes in a path as "\ooo".
QString unescaped(const QByteArray& field) {
    // Only a backslash followed by three octal digits below 256 becomes one byte: "/mnt/a\040b"
    // gives "/mnt/a b". Any other backslash is kept as text. The bytes are decoded as UTF-8 only
    // at the end.
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && code < 256) {
                out.append(static_cast<char>(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

// A mount point that is not a directory through the peer path is skipped, and one that cannot be
// measured is dropped. The result can therefore be shorter than `mountPoints`.
std::vector<DiskFigure> measureAll(const QStringList& mountPoints, const QString& ip) {
    std::vector<DiskFigure> disks;
    for (const QString& mountPoint : mountPoints) {
        const QString path = platform::peer_path(ip, mountPoint);
        if (!QFileInfo(path).isDir()) continue;
        if (auto figure = measure(path, mountPoint)) disks.push_back(*figure);
    }
    return disks;
}

// The function-local static is set to disksOf on first use.
DiskSource& currentSource() {
    static DiskSource source = disksOf;
    return source;
}

}  // namespace

// A line such as "/dev/sda1 /u01 ext4 rw 0 0" gives "/u01". simplified() folds runs of blanks and
// tabs so that no field comes out empty. The escapes are resolved only after the split, so an
// escaped blank never splits a path. Sources such as "proc" or "tmpfs" fail the "/dev/" test, and
// a point mounted twice is listed once.
QStringList localMountPoints(const QByteArray& mountTable) {
    QStringList points;
    for (const QByteArray& line : mountTable.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3 || !fields[0].startsWith("/dev/")) continue;
        if (kNotADisk.contains(QString::fromLatin1(fields[2]))) continue;
        const QString point = unescaped(fields[1]);
        if (!point.startsWith('/') || points.contains(point)) continue;
        points << point;
    }
    return points;
}

// The byte counts are turned into doubles for the MB arithmetic of the disk check.
std::optional<DiskFigure> measure(const QString& path, const QString& name) {
    const std::optional<platform::FilesystemSpace> space = platform::filesystemSpace(path);
    if (!space) return std::nullopt;
    return DiskFigure{name, static_cast<double>(space->totalBytes),
                      static_cast<double>(space->availableBytes)};
}

// The mount points always come from this host's table, even when `ip` names the partner. They are
// copied into the bounded call, so it needs nothing else from this frame.
std::optional<std::vector<DiskFigure>> disksOf(const QString& ip) {
    QFile table(QStringLiteral("/proc/self/mounts"));
    if (!table.open(QIODevice::ReadOnly)) return std::nullopt;
    // The mount table of a host is a few KiB; more is read as no table at all.
    constexpr qint64 kMaxTable = 1 << 20;
    const QStringList points = localMountPoints(table.read(kMaxTable));
    return platform::runBounded<std::vector<DiskFigure>>(
        [points, ip] { return measureAll(points, ip); });
}

// An empty function falls back to disksOf, so the stored source is always callable.
void setDiskSource(DiskSource source) { currentSource() = source ? std::move(source) : disksOf; }

const DiskSource& diskSource() { return currentSource(); }

}  // namespace diskspace
