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
