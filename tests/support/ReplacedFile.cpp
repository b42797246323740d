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

// A file that is no database renamed over it, until a good copy is renamed over that.
std::function<void()> garbageRenamedOver(const QString& path) {
    EXPECT_TRUE(QFile::copy(path, path + ".saved"));
    QFile garbage(path + ".new");
    EXPECT_TRUE(garbage.open(QIODevice::WriteOnly));
    QByteArray bytes(5000, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    garbage.write(bytes);
    garbage.close();
    EXPECT_EQ(std::rename(qPrintable(path + ".new"), qPrintable(path)), 0);
    return [path] { EXPECT_EQ(std::rename(qPrintable(path + ".saved"), qPrintable(path)), 0); };
}

// Emptied in place (no table left in it), until a good copy is renamed over it.
std::function<void()> emptiedInPlace(const QString& path) {
    EXPECT_TRUE(QFile::copy(path, path + ".saved"));
    EXPECT_TRUE(QFile::resize(path, 0));
    return [path] { EXPECT_EQ(std::rename(qPrintable(path + ".saved"), qPrintable(path)), 0); };
}

}  // namespace

const std::vector<FileReplacement>& fileReplacements() {
    static const std::vector<FileReplacement> ways = {
        {"RenamedOver", renamedOver},
        {"DeletedAndWrittenAnew", deletedAndWrittenAnew},
        {"MovedAwayUntilMovedBack", movedAwayUntilMovedBack},
        {"DeletedUntilACopyIsPutThere", deletedUntilACopyIsPutThere},
        {"GarbageOverItsStart", garbageOverItsStart},
        {"GarbageRenamedOverUntilAGoodCopyIs", garbageRenamedOver},
        {"EmptiedInPlaceUntilAGoodCopyIsRenamedOver", emptiedInPlace},
    };
    return ways;
}
