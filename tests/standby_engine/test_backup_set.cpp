/*
 * Checks how backupset places a database file's absolute path inside a backup set folder, and how
 * backupChoice lists the sets under the configured backup folder and stores the confirmed one in
 * the shared globals. The chooser test runs in a test program folder, with a prompt that records
 * what it is told.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "standby_engine/BackupChooser.h"
#include "standby_engine/BackupSet.h"
#include "tests/standby_engine/StandbySimTest.h"

// Where a database file lies in a backup set, and what the backup chooser delivers.

TEST(BackupSetTest, PathsInsideTheSet) {
    EXPECT_EQ(backupset::filePath("/backup/ORCL_0800", "/u01/oradata/ORCL/users01.dbf"),
              "/backup/ORCL_0800/u01/oradata/ORCL/users01.dbf");
    // A trailing slash on the set folder yields the same path, with no doubled separator.
    EXPECT_EQ(backupset::filePath("/backup/ORCL_0800/", "/u01/oradata/ORCL/users01.dbf"),
              "/backup/ORCL_0800/u01/oradata/ORCL/users01.dbf");
    // The standby control file gets .stby appended to its path inside the set.
    EXPECT_EQ(backupset::standbyControlFilePath("/b/s/", "/u01/ctl/control01.ctl"),
              "/b/s/u01/ctl/control01.ctl.stby");
    // Relative paths, paths with .., the root and the empty string all give an empty path.
    for (const char* outside : {"relative.dbf", "/u01/../etc/passwd", "/", ""})
        EXPECT_EQ(backupset::filePath("/b/s", outside), "") << outside;
}

TEST(BackupChooserTest, ListsTheSetsAndNeedsAChoice) {
    TestProgramFolder folder;
    AnsweringPrompt prompt;
    QTemporaryDir backupRoot;
    g::Config.BACKUP_FOLDER = backupRoot.path();
    QDir().mkpath(backupRoot.path() + "/set_0800");
    QDir().mkpath(backupRoot.path() + "/set_0900");
    // An earlier choice is set so the test can see load() clear it.
    g::chosen_backup_folder = "old";
    const std::vector<backupChoice::Entry> entries = backupChoice::load();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "set_0800");
    EXPECT_TRUE(entries[1].modified.isValid());
    // load() leaves the configured folder ending in a slash.
    EXPECT_EQ(g::Config.BACKUP_FOLDER, backupRoot.path() + "/");
    EXPECT_TRUE(g::chosen_backup_folder.isEmpty());
    // An empty name is refused with one message and no choice stored.
    EXPECT_FALSE(backupChoice::confirm(""));
    EXPECT_EQ(prompt.informed, QStringList({"No backup selected!"}));
    EXPECT_TRUE(g::chosen_backup_folder.isEmpty());
    EXPECT_TRUE(backupChoice::confirm("set_0900"));
    EXPECT_EQ(g::chosen_backup_folder, backupRoot.path() + "/set_0900/");
}
