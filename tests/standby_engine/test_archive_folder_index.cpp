#include <gtest/gtest.h>

#include <functional>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "standby_engine/ArchiveFolderIndex.h"

// The newest archive of a folder that changes between lookups: each answer of the index that
// kept the folder is the answer of a fresh reading of the whole folder, and came from the
// reported changes alone.

namespace {

using Reading = ArchiveFolderIndex::Reading;

// The program's time of every lookup; the files are dated relative to it.
const QDateTime kNow = QDateTime::currentDateTime().addSecs(-3600);
const QDateTime kYearAgo = kNow.addDays(-365);

class Folder {
  public:
    QString path(const QString& name) const { return dir_.path() + "/" + name; }
    const QString& root() const { return root_; }

    // Writes `name` dated `secondsAgo` before kNow.
    void write(const QString& name, int secondsAgo) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("redo"), 4);
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(kNow.addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    }
    void date(const QString& name, int secondsAgo) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(kNow.addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    }

  private:
    QTemporaryDir dir_;
    QString root_ = dir_.path();
};

std::string newestOf(ArchiveFolderIndex& index, const QString& folder,
                     const QDateTime& now = kNow) {
    const std::optional<ArchiveFolderIndex::Answer> answer = index.newest(folder, kYearAgo, now);
    if (!answer) return "<no answer>";
    if (answer->error != 0) return "<error>";
    return answer->newest ? answer->newest->name.toStdString() : "<none>";
}

}  // namespace

TEST(ArchiveFolderIndex, FollowsEveryChangeOfTheFolder) {
    Folder folder;
    folder.write("1_5_6.dbf", 500);
    folder.write("1_6_6.dbf", 400);
    folder.write("1_7_6.dbf", 300);
    ArchiveFolderIndex index;
    ASSERT_EQ(newestOf(index, folder.root()), "1_7_6.dbf");
    EXPECT_EQ(index.lastReading(), Reading::Whole);

    struct Step {
        const char* what;
        std::function<void()> change;
        const char* newest;
    };
    const Step steps[] = {
        {"an archive added", [&] { folder.write("1_8_6.dbf", 200); }, "1_8_6.dbf"},
        {"an older name added later with a later time", [&] { folder.write("1_4_6.dbf", 100); },
         "1_4_6.dbf"},
        {"an older file added", [&] { folder.write("1_3_6.dbf", 900); }, "1_4_6.dbf"},
        {"the newest removed", [&] { QFile::remove(folder.path("1_4_6.dbf")); }, "1_8_6.dbf"},
        {"the same time, a higher sequence", [&] { folder.write("1_9_6.dbf", 200); }, "1_9_6.dbf"},
        {"the same time, a longer sequence", [&] { folder.write("1_10_6.dbf", 200); },
         "1_10_6.dbf"},
        {"the newest renamed hidden",
         [&] { QFile::rename(folder.path("1_10_6.dbf"), folder.path(".1_10_6.dbf")); },
         "1_9_6.dbf"},
        {"an old file dated anew in place", [&] { folder.date("1_5_6.dbf", 50); }, "1_5_6.dbf"},
        {"an old file written in place",
         [&] {
             QFile file(folder.path("1_6_6.dbf"));
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("more");  // dated now, later than every other file
         },
         "1_6_6.dbf"},
        {"a zip and a folder are no archives",
         [&] {
             folder.write("1_11_6.dbf.ZIP", 0);
             QDir().mkpath(folder.path("1_12_6.dbf"));
         },
         "1_6_6.dbf"},
        {"renamed over an archive, as a copy ends",
         [&] {
             folder.write(".1_7_6.dbf.porterax-Ab12Cd", -100);
             QFile::remove(folder.path("1_6_6.dbf"));
             ::rename(QFile::encodeName(folder.path(".1_7_6.dbf.porterax-Ab12Cd")).constData(),
                      QFile::encodeName(folder.path("1_7_6.dbf")).constData());
         },
         "1_7_6.dbf"},
        {"a link is no archive",
         [&] { QFile::link(folder.path("1_7_6.dbf"), folder.path("1_13_6.dbf")); }, "1_7_6.dbf"},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(newestOf(index, folder.root()), step.newest) << step.what;
        EXPECT_EQ(index.lastReading(), Reading::Changes) << step.what;
        ArchiveFolderIndex fresh;
        EXPECT_EQ(newestOf(fresh, folder.root()), step.newest) << step.what;
    }

    // Ten minutes on, the folder is read whole again all the same.
    EXPECT_EQ(newestOf(index, folder.root(), kNow.addSecs(600)), "1_7_6.dbf");
    EXPECT_EQ(index.lastReading(), Reading::Whole);
}

// A folder removed and made again, or another folder: read whole, nothing of the old one kept.
TEST(ArchiveFolderIndex, AFolderMadeAnewIsReadAnew) {
    Folder folder;
    folder.write("1_7_6.dbf", 300);
    Folder other;
    other.write("1_2_6.dbf", 300);
    ArchiveFolderIndex index;
    ASSERT_EQ(newestOf(index, folder.root()), "1_7_6.dbf");

    ASSERT_TRUE(QDir(folder.root()).removeRecursively());
    EXPECT_EQ(newestOf(index, folder.root()), "<error>");
    ASSERT_TRUE(QDir().mkpath(folder.root()));
    EXPECT_EQ(newestOf(index, folder.root()), "<none>");
    folder.write("1_1_6.dbf", 300);
    EXPECT_EQ(newestOf(index, folder.root()), "1_1_6.dbf");

    // The folder's name now leads to another folder.
    ASSERT_TRUE(QDir(folder.root()).removeRecursively());
    ASSERT_TRUE(QFile::link(other.root(), folder.root()));
    EXPECT_EQ(newestOf(index, folder.root()), "1_2_6.dbf");
    EXPECT_EQ(index.lastReading(), Reading::Whole);
}
