#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "maintenance/DiskSpace.h"
#include "platform/PeerPath.h"
#include "tests/support/TestProgramFolder.h"

TEST(DiskSpace, KeepsOnlyLocalBlockDeviceFilesystemsOnce) {
    const QByteArray table =
        "/dev/vda / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw 0 0\n"
        "tmpfs /dev/shm tmpfs rw 0 0\n"
        "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
        "/dev/loop3 /snap/core/1 squashfs ro 0 0\n"
        "/dev/mapper/vg-u01 /u01\\040data xfs rw 0 0\n"
        "server:/export /mnt/nfs nfs4 rw 0 0\n"
        "//host/share /mnt/share cifs rw 0 0\n"
        "overlay /var/lib/x overlay rw 0 0\n"
        "/dev/vda / ext4 rw,relatime 0 0\n"
        "/dev/vdb1 /u02 ext4 rw 0 0\n";
    EXPECT_EQ(diskspace::localMountPoints(table), QStringList({"/", "/u01 data", "/u02"}));
}

TEST(DiskSpace, MeasuresAFolderAndThePartnersDisksThroughThePeerRoot) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto figure = diskspace::measure(dir.path(), "/x");
    ASSERT_TRUE(figure);
    EXPECT_EQ(figure->name, "/x");
    EXPECT_GT(figure->sizeBytes, 0);
    EXPECT_LE(figure->freeBytes, figure->sizeBytes);
    EXPECT_FALSE(diskspace::measure(dir.path() + "/missing", "/missing"));

    // The partner's disks are this host's mount points under its peer path: the ones the
    // partner has are measured by their mount point's name, the others are left out.
    QFile mounts("/proc/self/mounts");
    ASSERT_TRUE(mounts.open(QIODevice::ReadOnly));
    const QStringList points = diskspace::localMountPoints(mounts.readAll());
    TestProgramFolder folder;
    ASSERT_TRUE(QDir().mkpath(folder.peerRoot() + "/192.0.2.7"));
    const auto disks = diskspace::disksOf("192.0.2.7");
    ASSERT_TRUE(disks);
    QStringList names;
    for (const auto& disk : *disks) names << disk.name;
    EXPECT_EQ(names, points.contains("/") ? QStringList({"/"}) : QStringList());
    const auto unknown = diskspace::disksOf("192.0.2.8");
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->empty());
}
