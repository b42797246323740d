/*
 * Lists and measures the fixed disks of this host and of its partner. fixedDisksOf filters the
 * lines of /proc/self/mounts down to non-removable block devices with a disk filesystem, keeping
 * one mount point per device. LinuxDisks then measures each mount point with filesystemSpace:
 * directly for this host, or through peer_path under runBounded for the partner, reusing this
 * host's mount points. diskSource returns the installed source, which setDiskSource can replace.
 */
#include "operator_windows/DiskSource.h"

#include <set>

#include <QFile>
#include <QFileInfo>

#include "platform/BoundedCall.h"
#include "platform/FilesystemSpace.h"
#include "platform/PeerPath.h"

namespace {

// Filesystems that live on a local disk; pseudo, network, optical and memory filesystems are
// not disks.
const std::set<QString> kDiskFilesystems = {
    QStringLiteral("ext2"),  QStringLiteral("ext3"),     QStringLiteral("ext4"),
    QStringLiteral("xfs"),   QStringLiteral("btrfs"),    QStringLiteral("jfs"),
    QStringLiteral("f2fs"),  QStringLiteral("reiserfs"), QStringLiteral("vfat"),
    QStringLiteral("exfat"), QStringLiteral("ntfs"),     QStringLiteral("ntfs3"),
    QStringLiteral("zfs")};

// /proc/self/mounts writes blanks, tabs, newlines and backslashes in paths as octal escapes.
QString unescaped(const QString& field) {
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A backslash followed by three octal digits becomes one character: "/mnt/my\040disk"
        // turns into "/mnt/my disk", since octal 040 is 32, a blank. The test i + 3 < size makes
        // sure three characters follow. A backslash without them, or followed by characters that
        // are not octal digits, is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool removable(const QString& device) {
    // Symlinks such as by-uuid names are resolved first, so the name looked up under
    // /sys/class/block is the kernel's own, such as "sda1". A flag that cannot be read, either on
    // the device or on its parent, counts as not removable, so the disk is kept.
    const QString name = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
    if (name.isEmpty()) return false;
    QFile flag("/sys/class/block/" + name + "/removable");
    if (!flag.open(QIODevice::ReadOnly)) {
        // A partition's flag is its disk's.
        QFile parent("/sys/class/block/" + name + "/../removable");
        if (!parent.open(QIODevice::ReadOnly)) return false;
        return parent.readAll().trimmed() == "1";
    }
    return flag.readAll().trimmed() == "1";
}

std::optional<Disk> measured(const QString& name, const QString& path) {
    const std::optional<platform::FilesystemSpace> space = platform::filesystemSpace(path);
    if (!space) return std::nullopt;
    Disk disk;
    disk.name = name;
    disk.sizeBytes = space->totalBytes;
    disk.freeBytes = space->availableBytes;
    return disk;
}

std::optional<QString> mountsTable() {
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly)) return std::nullopt;
    // The table is a few KiB; a bound keeps a strange one from filling memory.
    return QString::fromLocal8Bit(mounts.read(1 << 20));
}

class LinuxDisks final : public DiskSource {
  public:
    std::optional<std::vector<Disk>> localDisks() override {
        const std::optional<QString> table = mountsTable();
        if (!table) return std::nullopt;
        // A mount point whose measurement fails is dropped. If none can be measured, the result is
        // an empty list rather than none.
        std::vector<Disk> disks;
        for (const Disk& disk : fixedDisksOf(*table))
            if (const std::optional<Disk> size = measured(disk.name, disk.name))
                disks.push_back(*size);
        return disks;
    }

    std::optional<std::vector<Disk>> remoteDisks(const QString& address) override {
        const std::optional<QString> table = mountsTable();
        if (!table) return std::nullopt;
        std::vector<Disk> disks;
        for (const Disk& disk : fixedDisksOf(*table)) {
            const QString path = platform::peer_path(address, disk.name);
            const QString name = disk.name;
            // The outer optional is empty when the partner gave no answer in time. The inner one
            // is empty when it answered but the filesystem could not be measured.
            const std::optional<std::optional<Disk>> size =
                platform::runBounded<std::optional<Disk>>(
                    [name, path] { return measured(name, path); });
            // A partner that does not answer in time is not asked about its other disks.
            if (!size) return disks.empty() ? std::nullopt : std::optional(disks);
            if (*size) disks.push_back(**size);
        }
        // Unlike localDisks, a partner with no measured disk at all counts as unreachable.
        if (disks.empty()) return std::nullopt;
        return disks;
    }
};

LinuxDisks linuxDisks;
DiskSource* current = &linuxDisks;

}  // namespace

DiskSource& diskSource() { return *current; }
void setDiskSource(DiskSource* replacement) { current = replacement ? replacement : &linuxDisks; }

std::vector<Disk> fixedDisksOf(const QString& mountsTable) {
    std::vector<Disk> disks;
    std::set<QString> devices;
    for (const QString& line : mountsTable.split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        if (fields.size() < 3) continue;
        const QString device = unescaped(fields[0]);
        const QString mountPoint = unescaped(fields[1]);
        if (!device.startsWith(QLatin1String("/dev/"))) continue;
        if (!kDiskFilesystems.count(fields[2])) continue;
        // Duplicates are detected by the device text exactly as written in the table. For
        // "/dev/sda1 / ext4" followed by "/dev/sda1 /srv ext4", only "/" is kept.
        if (devices.count(device) || removable(device)) continue;
        devices.insert(device);
        disks.push_back({mountPoint, 0, 0});
    }
    return disks;
}
