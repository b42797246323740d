/*
 * Tests the backup-set chooser, which lists the subfolders of the backup folder, puts the chosen
 * set's path into g::chosen_backup_folder on OK, and delivers nothing when closed. The fixture
 * builds a temporary backup folder holding two dated set folders plus one empty and one non-empty
 * file. It also presets the chosen folder to "old", so a test can see that opening the window
 * clears it. Each test ends by running the pending deferred deletes, so a closed window is gone
 * before the next test starts.
 */
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include "operator_windows/frm_BackupFolder.h"
#include "standby_engine/BackupChooser.h"
#include "tests/operator_windows/OperatorWindowsTest.h"

namespace {

class BackupChooserTest : public ::testing::Test {
  protected:
    BackupChooserTest() {
        // Created newest first, while the list is expected in ascending order, with
        // 2026-12-01_0100 at index 0.
        for (const char* set : {"2026-12-02_0100", "2026-12-01_0100"})
            QDir().mkpath(root.path() + "/" + set);
        QFile(root.path() + "/empty.txt").open(QIODevice::WriteOnly);
        QFile full(root.path() + "/notes.txt");
        full.open(QIODevice::WriteOnly);
        full.write("x");
        // Set without a trailing slash; the window is expected to add one.
        g::Config.BACKUP_FOLDER = root.path();
        g::chosen_backup_folder = "old";
    }
    ~BackupChooserTest() override {
        g::Config.BACKUP_FOLDER.clear();
        g::chosen_backup_folder.clear();
    }
    QTemporaryDir root;
    FakePrompt prompt;
};

}  // namespace

TEST_F(BackupChooserTest, ListsTheSetsAndDeliversTheChosenOnesPath) {
    frm_BackupFolder* window = frm_BackupFolder::showWindow();
    EXPECT_TRUE(frm_BackupFolder::isOpen());
    // Opening clears the earlier choice "old".
    EXPECT_EQ(g::chosen_backup_folder, "");
    EXPECT_EQ(g::Config.BACKUP_FOLDER, root.path() + "/");
    // Folders only: a file, empty or not, is no backup set.
    ASSERT_EQ(window->cmb_BackupFolder->count(), 2);
    EXPECT_EQ(window->cmb_BackupFolder->itemText(0), "2026-12-01_0100");
    EXPECT_EQ(window->cmb_BackupFolder->model()->columnCount(), 2);
    // No set is preselected, so OK at first has nothing to deliver.
    EXPECT_EQ(window->cmb_BackupFolder->currentText(), "");

    // OK with no choice only prompts; the window stays open and nothing is delivered.
    window->cmd_OK->click();
    EXPECT_EQ(prompt.shown, QStringList({"Duplanexis: No backup selected!"}));
    EXPECT_TRUE(frm_BackupFolder::isOpen());
    EXPECT_EQ(g::chosen_backup_folder, "");

    window->cmb_BackupFolder->setCurrentIndex(1);
    window->cmd_OK->click();
    // Index 1 is 2026-12-02_0100, so the delivered path is the folder, the set name and a closing
    // slash.
    EXPECT_EQ(g::chosen_backup_folder, root.path() + "/2026-12-02_0100/");
    EXPECT_FALSE(frm_BackupFolder::isOpen());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(BackupChooserTest, ClosingWithoutAChoiceDeliversNothing) {
    frm_BackupFolder* window = frm_BackupFolder::showWindow();
    // Choosing an entry without pressing OK delivers nothing.
    window->cmb_BackupFolder->setCurrentIndex(0);
    window->close();
    EXPECT_FALSE(frm_BackupFolder::isOpen());
    EXPECT_EQ(g::chosen_backup_folder, "");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The standby creation reaches the window through the chooser it installs.
TEST_F(BackupChooserTest, CreationShowsTheWindowOnceInstalled) {
    // Once installed, backupChooser().show() opens this window and its isOpen follows the window.
    // After uninstalling with false, show no longer opens it.
    frm_BackupFolder::installAsChooser(true);
    backupChooser().show();
    EXPECT_TRUE(backupChooser().isOpen());
    EXPECT_TRUE(frm_BackupFolder::isOpen());
    frm_BackupFolder::showWindow()->close();
    EXPECT_FALSE(backupChooser().isOpen());

    frm_BackupFolder::installAsChooser(false);
    backupChooser().show();
    EXPECT_FALSE(frm_BackupFolder::isOpen());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
