#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>

#include <QFile>
#include <QTemporaryDir>

#include "platform/InstanceLock.h"
#include "platform/Processes.h"
#include "tests/support/TestProgramFolder.h"

TEST(InstanceLock, OneHolderAtATimeAndTheOthersKnowWho) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/host1_ORCL.mdb.lock";
    std::optional<platform::InstanceLock> first(path);
    ASSERT_TRUE(first->held());
    EXPECT_EQ(TestProgramFolder::readFile(path), QString::number(getpid()) + "\n");

    const platform::InstanceLock second(path);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.holder(), getpid());
    EXPECT_TRUE(second.error().isEmpty());

    first.reset();
    EXPECT_TRUE(platform::InstanceLock(path).held());
}

// A program started while the lock is held (a service row, sqlplus) must not keep it after
// the holder ends.
TEST(InstanceLock, ChildrenDoNotInheritIt) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/host1_ORCL.mdb.lock";
    std::optional<platform::InstanceLock> lock(path);
    ASSERT_TRUE(lock->held());
    QString error;
    const qint64 child = platform::processes().start({"/bin/sleep", {"30"}}, &error);
    ASSERT_NE(child, 0) << error.toStdString();
    lock.reset();
    EXPECT_TRUE(platform::InstanceLock(path).held());
    platform::processes().kill(child);
}

TEST(InstanceLock, ALinkInItsPlaceIsRefused) {
    QTemporaryDir dir;
    const QString target = dir.path() + "/precious";
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me\n");
    file.close();
    const QString path = dir.path() + "/host1_ORCL.mdb.lock";
    ASSERT_TRUE(QFile::link(target, path));

    const platform::InstanceLock lock(path);
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(lock.error().isEmpty());
    EXPECT_EQ(TestProgramFolder::readFile(target), "keep me\n");
}

// A holder that removes its file at release: the file goes with the lock, and one that keeps it
// leaves it. A taker that opened the file before such a removal and locks it after holds the file
// now at the path instead, or finds it held: never two holders of one name at once.
TEST(InstanceLock, AFileRemovedByItsHolderIsNeverHeldBesideAnotherOfItsName) {
    using File = platform::InstanceLock::File;
    QTemporaryDir dir;
    const QString path = dir.path() + "/dxpair-10.77.1.lock";
    std::optional<platform::InstanceLock> first(std::in_place, path, File::Removed);
    ASSERT_TRUE(first->held());
    first.reset();
    EXPECT_FALSE(QFile::exists(path));
    { const platform::InstanceLock kept(path, File::Kept); }
    EXPECT_TRUE(QFile::exists(path));

    // The first holder releases between the late taker's open and its lock.
    first.emplace(path, File::Removed);
    ASSERT_TRUE(first->held());
    std::optional<platform::InstanceLock> late(std::in_place, path, File::Removed,
                                               [&] { first.reset(); });
    ASSERT_TRUE(late->held());
    EXPECT_FALSE(platform::InstanceLock(path).held());
    late.reset();
    EXPECT_FALSE(QFile::exists(path));

    // There, a third takes the file now at the path before the late taker locks.
    first.emplace(path, File::Removed);
    std::optional<platform::InstanceLock> third;
    const platform::InstanceLock lateAgain(path, File::Removed, [&] {
        first.reset();
        third.emplace(path, File::Removed);
    });
    ASSERT_TRUE(third->held());
    EXPECT_FALSE(lateAgain.held());
    EXPECT_EQ(lateAgain.holder(), getpid());
    EXPECT_TRUE(lateAgain.error().isEmpty());
}
