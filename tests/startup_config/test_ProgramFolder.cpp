#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "platform/ProgramFolder.h"
#include "tests/support/TestProgramFolder.h"

namespace {

int modeOf(const QString& path) {
    struct stat info {};
    if (stat(path.toLocal8Bit().constData(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 07777);
}

}  // namespace

// Whatever made the folders (an installation, an unpacked archive, a copy under another umask),
// the settings, the logs and the work files are the owner's alone after a start; a missing
// folder is made. The program's executables stay runnable.
TEST(ensureProgramFolders, SettingsLogsAndWorkFilesAreTheOwnersAlone) {
    TestProgramFolder folder;
    const QString app = folder.path();
    QFile(app + "/CONFIG/install").copy(app + "/CONFIG/host1_ORCL.mdb");
    for (const char* name : {"CONFIG", "LOG", "FILES"})
        chmod(QString(app + "/" + name).toLocal8Bit(), 0755);
    for (const char* name : {"CONFIG/install", "CONFIG/host1_ORCL.mdb"})
        chmod(QString(app + "/" + name).toLocal8Bit(), 0644);
    ASSERT_TRUE(QDir(app + "/WORK").removeRecursively());

    platform::ensureProgramFolders();

    for (const char* name : {"CONFIG", "LOG", "WORK"})
        EXPECT_EQ(modeOf(app + "/" + name), 0700) << name;
    for (const char* name : {"CONFIG/install", "CONFIG/host1_ORCL.mdb"})
        EXPECT_EQ(modeOf(app + "/" + name), 0600) << name;
    EXPECT_EQ(modeOf(app + "/FILES"), 0755);
}
