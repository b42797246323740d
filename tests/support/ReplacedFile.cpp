#include "tests/support/ReplacedFile.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <QByteArray>
#include <QFile>

namespace {

std::function<void()> renamedOver(const QString& path) {
    EXPECT_TRUE(QFile::copy(path, path + ".new"));
    EXPECT_EQ(std::rename(qPrintable(path + ".new"), qPrintable(path)), 0);
    return nullptr;
}

std::function<void()> deletedAndWrittenAnew(const QString& path) {
    EXPECT_TRUE(QFile::copy(path, path + ".saved"));
    EXPECT_TRUE(QFile::remove(path));
    EXPECT_TRUE(QFile::copy(path + ".saved", path));
    EXPECT_TRUE(QFile::remove(path + ".saved"));
    return nullptr;
}

std::function<void()> movedAwayUntilMovedBack(const QString& path) {
    EXPECT_TRUE(QFile::rename(path, path + ".away"));
    return [path] { EXPECT_TRUE(QFile::rename(path + ".away", path)); };
}

std::function<void()> deletedUntilACopyIsPutThere(const QString& path) {
    EXPECT_TRUE(QFile::copy(path, path + ".saved"));
    EXPECT_TRUE(QFile::remove(path));
    return [path] { EXPECT_TRUE(QFile::rename(path + ".saved", path)); };
}

// No longer a database until its first pages are written back.
std::function<void()> garbageOverItsStart(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray start = file.read(16 * 1024);
    file.seek(0);
    file.write(QByteArray(start.size(), '\xA5'));
    file.close();
    return [path, start] {
        QFile good(path);
        ASSERT_TRUE(good.open(QIODevice::ReadWrite));
        good.write(start);
    };
}

}  // namespace

const std::vector<FileReplacement>& fileReplacements() {
    static const std::vector<FileReplacement> ways = {
        {"RenamedOver", renamedOver},
        {"DeletedAndWrittenAnew", deletedAndWrittenAnew},
        {"MovedAwayUntilMovedBack", movedAwayUntilMovedBack},
        {"DeletedUntilACopyIsPutThere", deletedUntilACopyIsPutThere},
        {"GarbageOverItsStart", garbageOverItsStart},
    };
    return ways;
}
